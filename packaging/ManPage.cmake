# orv_package_man_page(TARGET NAME COMPONENT DESCRIPTION [VERSION_STRING])
# makes the manual page of a program from its English --help with help2man, compressed as
# Debian's policy wants, and installs it into section 1 of COMPONENT's package. The build's own
# settings folder is empty, so a language a developer chose does not reach the page; with
# SOURCE_DATE_EPOCH set, help2man dates the page by it. VERSION_STRING stands in for the output of
# a --version that the program lacks.
find_program(ORV_HELP2MAN help2man)
find_program(ORV_GZIP gzip)

function(orv_package_man_page target)
  cmake_parse_arguments(ARG "" "COMPONENT;DESCRIPTION;VERSION_STRING" "" ${ARGN})
  if(NOT ORV_HELP2MAN OR NOT ORV_GZIP)
    message(STATUS "help2man or gzip is missing: no manual page for ${target}")
    return()
  endif()
  set(folder "${PROJECT_BINARY_DIR}/man")
  set(page "${folder}/${target}.1")
  set(version_options "")
  if(ARG_VERSION_STRING)
    set(version_options "--version-string=${ARG_VERSION_STRING}")
  endif()
  add_custom_command(
    OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/no-settings"
    # help2man runs the program in the locale it is given; the tool reads English from its name
    # even where that locale is not installed.
    COMMAND ${CMAKE_COMMAND} -E env "XDG_CONFIG_HOME=${folder}/no-settings" --unset=DISPLAY
            --unset=WAYLAND_DISPLAY
            "${ORV_HELP2MAN}" --no-info --locale=en_US.UTF-8 --section=1 "--name=${ARG_DESCRIPTION}"
            ${version_options} --output "${page}" "$<TARGET_FILE:${target}>"
    COMMAND "${ORV_GZIP}" -9 -n -f "${page}"
    DEPENDS ${target}
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT ${ARG_COMPONENT})
endfunction()
