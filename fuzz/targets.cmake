# SPDX-License-Identifier: Apache-2.0
# The fuzz targets and what each links. fuzz/CMakeLists.txt builds them with libFuzzer (clang);
# tests/crypto/CMakeLists.txt builds the same target functions with a plain replay main, so the
# normal test run replays every corpus with any compiler.
set(ORV_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}")

# orv_fuzz_targets sets |out| to the targets whose libraries are part of this build.
function(orv_fuzz_targets out)
  set(names base64 pem_key pkcs12_import pkcs12_bags cert_fields subject envelope)
  if(TARGET orv_service)
    list(APPEND names service_reply)
  endif()
  if(TARGET orv_rasim_core)
    list(APPEND names rasim_form rasim_request)
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# orv_link_fuzz_target links |target|, built from the source of fuzz target |name|.
function(orv_link_fuzz_target target name)
  target_link_libraries(${target} PRIVATE TQCryptoLib)
  if(name MATCHES "^service_")
    target_link_libraries(${target} PRIVATE orv_service)
  elseif(name MATCHES "^rasim_")
    target_link_libraries(${target} PRIVATE orv_rasim_core)
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/crypto")
endfunction()

# fuzz_seeds OUTDIR writes the seed corpora, with keys made afresh.
function(orv_add_fuzz_seeds)
  add_executable(fuzz_seeds "${ORV_FUZZ_DIR}/make_seeds.cpp")
  target_link_libraries(fuzz_seeds PRIVATE TQCryptoLib)
endfunction()

# orv_add_fuzz_replays registers, for every target, a test that replays its seeds and the
# committed inputs of fuzz/regressions/<target> (inputs that once found a fault).
function(orv_add_fuzz_replays)
  orv_add_fuzz_seeds()
  set(seeds "${CMAKE_BINARY_DIR}/fuzz-seeds")
  add_test(NAME fuzz_seeds COMMAND fuzz_seeds "${seeds}")
  set_tests_properties(fuzz_seeds PROPERTIES FIXTURES_SETUP fuzz_seeds LABELS fuzz)
  orv_fuzz_targets(names)
  foreach(name ${names})
    add_executable(${name}_replay "${ORV_FUZZ_DIR}/${name}_fuzz.cpp"
                                  "${ORV_FUZZ_DIR}/replay_main.cpp")
    orv_link_fuzz_target(${name}_replay ${name})
    add_test(NAME fuzz_replay_${name}
             COMMAND ${name}_replay "${seeds}/${name}" "${ORV_FUZZ_DIR}/regressions/${name}")
    set_tests_properties(fuzz_replay_${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz)
  endforeach()
endfunction()
