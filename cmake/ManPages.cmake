# SPDX-License-Identifier: Apache-2.0
# Manual pages made at build time with help2man from a program's --help and --version.
#
#   orv_add_man_page(TARGET tqcrypt
#                    DESCRIPTION "the command-line front end of TQCryptoLib"
#                    [NAME tqcrypt] [SECTION 1] [COMPONENT component]
#                    [INCLUDE extra.h2m] [ENVIRONMENT VAR=VALUE ...] [OPTIONS help2man-option ...])
#
# writes NAME.SECTION and NAME.SECTION.gz (NAME defaults to the target's name) into the current
# binary folder each time the target is linked, and installs the compressed page to
# share/man/manSECTION, in COMPONENT when given.
# INCLUDE is a help2man include file with sections of its own (see help2man's --include; a change
# to it shows once the program is linked again);
# ENVIRONMENT is set while the program runs (for example QT_QPA_PLATFORM=offscreen for a Qt
# program that needs no display to print its help). The date on the page follows
# SOURCE_DATE_EPOCH when it is set. OPTIONS are passed on to help2man (for example --locale).
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(HELP2MAN_PROGRAM help2man REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)

function(orv_add_man_page)
  cmake_parse_arguments(ARG "" "TARGET;NAME;SECTION;DESCRIPTION;COMPONENT;INCLUDE"
                        "ENVIRONMENT;OPTIONS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "orv_add_man_page needs TARGET and DESCRIPTION")
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME "${ARG_TARGET}")
  endif()
  if(NOT ARG_SECTION)
    set(ARG_SECTION 1)
  endif()
  set(page "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.${ARG_SECTION}")
  set(include_args "")
  if(ARG_INCLUDE)
    get_filename_component(include_file "${ARG_INCLUDE}" ABSOLUTE)
    set(include_args "--include=${include_file}")
  endif()
  # Made each time the program is linked, as a step of its own target, so that building only the
  # program (as the package script does) also makes its page.
  add_custom_command(
    TARGET "${ARG_TARGET}" POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E env ${ARG_ENVIRONMENT}
            "${HELP2MAN_PROGRAM}" --no-info "--section=${ARG_SECTION}" "--name=${ARG_DESCRIPTION}"
            ${include_args} ${ARG_OPTIONS} "--output=${page}" "$<TARGET_FILE:${ARG_TARGET}>"
    # Installed compressed, as Debian's policy has it; -n keeps name and time out of the file.
    COMMAND "${GZIP_PROGRAM}" -9nkf "${page}"
    BYPRODUCTS "${page}" "${page}.gz"
    COMMENT "Making the manual page ${ARG_NAME}.${ARG_SECTION}"
    VERBATIM)
  set(component_args "")
  if(ARG_COMPONENT)
    set(component_args COMPONENT "${ARG_COMPONENT}")
  endif()
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${ARG_SECTION}" ${component_args})
endfunction()
