# SPDX-License-Identifier: Apache-2.0
# Warnings, sanitizers and compiler caching shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_compile_options(-Wall -Wextra)

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer watches the worker threads beside the UI thread. It cannot be combined with
# AddressSanitizer; -O1 keeps the instrumented tests fast enough to run them all.
if(ORV_TSAN)
  if(ORV_SANITIZE)
    message(FATAL_ERROR "ORV_TSAN and ORV_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# orv_add_gtest(NAME LABEL SOURCES... LIBS ...) builds one GoogleTest program and registers its
# tests with CTest under the given label, so a developer can run one area with `ctest -L LABEL`.
# GoogleTest is needed only with the tests: a packager builds the programs without it.
if(ORV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  function(orv_add_gtest name)
    # TEST_PREFIX tells apart the tests of a second program built from the same sources.
    cmake_parse_arguments(ARG "" "LABEL;TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} TEST_PREFIX "${ARG_TEST_PREFIX}"
                         PROPERTIES LABELS "${ARG_LABEL}" DISCOVERY_TIMEOUT 30)
  endfunction()
endif()

# Fuzz builds instrument every library for coverage; the fuzz targets add libFuzzer's main.
if(ORV_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
