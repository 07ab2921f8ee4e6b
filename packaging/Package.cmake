# SPDX-License-Identifier: Apache-2.0
# The Debian packages, made by scripts/package.sh with CPack, one per install component:
#   certtool  orv-certtool: the tool, tqcrypt, their resources, manual pages, desktop entry,
#             D-Bus service, AppStream metainfo and the expiry reminder's starters
#   web       orv-certtool-web: the web view module, which alone brings in the web engine; the
#             tool degrades gracefully without it
#   rasim     orv-rasim: the local RA service to try the tool with
# The programs' own CMakeLists install them; the top CMakeLists names each folder's component.

set(ORV_PROJECT_URL "https://example.org/orv-certtool"
    CACHE STRING "The project's home page, named by the package and the AppStream metainfo")
set(ORV_SCREENSHOT_URL "${ORV_PROJECT_URL}/raw/HEAD/docs/images"
    CACHE STRING "Where the pictures of docs/images/ are published, for the AppStream screenshots")
# A build tree configured while the pictures lay in docs/ itself keeps that default in its cache.
if(ORV_SCREENSHOT_URL STREQUAL "${ORV_PROJECT_URL}/raw/HEAD/docs")
  set_property(CACHE ORV_SCREENSHOT_URL PROPERTY VALUE "${ORV_PROJECT_URL}/raw/HEAD/docs/images")
endif()

# orv_changelog_releases(changelog xml_out version_out) reads a Debian changelog: the AppStream
# <release> elements of its entries, newest first, and the newest entry's version.
function(orv_changelog_releases changelog xml_out version_out)
  file(STRINGS "${changelog}" lines ENCODING UTF-8)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(xml "")
  set(newest "")
  set(version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
      set(version "${CMAKE_MATCH_1}")
      if(newest STREQUAL "")
        set(newest "${version}")
      endif()
    elseif(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(year "${CMAKE_MATCH_3}")
      list(FIND months "${CMAKE_MATCH_2}" month)
      math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
      set(day "${CMAKE_MATCH_1}")
      string(LENGTH "${month}" length)
      if(length EQUAL 1)
        set(month "0${month}")
      endif()
      string(LENGTH "${day}" length)
      if(length EQUAL 1)
        set(day "0${day}")
      endif()
      string(APPEND xml "    <release version=\"${version}\" date=\"${year}-${month}-${day}\"/>\n")
    endif()
  endforeach()
  set(${xml_out} "${xml}" PARENT_SCOPE)
  set(${version_out} "${newest}" PARENT_SCOPE)
endfunction()

set(orv_changelog "${CMAKE_CURRENT_LIST_DIR}/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${orv_changelog}")
orv_changelog_releases("${orv_changelog}" ORV_METAINFO_RELEASES orv_changelog_version)
if(NOT orv_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${orv_changelog_version}, the project "
                      "is ${PROJECT_VERSION}: add an entry for this version")
endif()
string(STRIP "${ORV_METAINFO_RELEASES}" ORV_METAINFO_RELEASES)

configure_file("${CMAKE_CURRENT_LIST_DIR}/tw.orv.certtool.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT certtool)
# The session bus starts the tool by this name when a launcher or the reminder activates it.
set(ORV_CERTTOOL_PATH "${CMAKE_INSTALL_FULL_BINDIR}/orv-certtool")
configure_file("${CMAKE_CURRENT_LIST_DIR}/tw.orv.certtool.service.in"
               "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.service" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.service"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/dbus-1/services" COMPONENT certtool)
include("${CMAKE_CURRENT_LIST_DIR}/ExpiryReminder.cmake")

# Each package carries the licence and the changelog, compressed without a name or a time in the
# gzip header, so that two builds give the same bytes.
find_program(ORV_GZIP gzip REQUIRED)
execute_process(COMMAND "${ORV_GZIP}" -9 -n -c "${orv_changelog}"
                OUTPUT_FILE "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress packaging/changelog")
endif()
set(orv_components certtool web rasim)
set(orv_package_names orv-certtool orv-certtool-web orv-rasim)
foreach(component package IN ZIP_LISTS orv_components orv_package_names)
  install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright"
                "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT ${component})
  string(TOUPPER "${component}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME "${package}")
endforeach()

# PKCS#12 files with the old algorithms open only through OpenSSL's legacy provider, a module that
# no program links, so dpkg-shlibdeps cannot find the package that ships it. Nothing when that is
# the package of libcrypto itself, which dpkg-shlibdeps names anyway.
function(orv_legacy_provider_package out)
  set(${out} "" PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  find_program(ORV_DPKG_QUERY dpkg-query)
  if(NOT PKG_CONFIG_FOUND OR NOT ORV_DPKG_QUERY)
    return()
  endif()
  pkg_get_variable(modules_dir libcrypto modulesdir)
  set(module "${modules_dir}/legacy.so")
  if(NOT modules_dir OR NOT EXISTS "${module}")
    return()
  endif()
  get_filename_component(libcrypto "${OPENSSL_CRYPTO_LIBRARY}" REALPATH)
  set(owners "")
  foreach(file IN ITEMS "${module}" "${libcrypto}")
    execute_process(COMMAND "${ORV_DPKG_QUERY}" -S "${file}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE status ERROR_QUIET)
    # "libssl3:amd64: /usr/lib/x86_64-linux-gnu/ossl-modules/legacy.so"
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)")
      return()
    endif()
    list(APPEND owners "${CMAKE_MATCH_1}")
  endforeach()
  list(GET owners 0 module_owner)
  list(GET owners 1 libcrypto_owner)
  if(NOT module_owner STREQUAL libcrypto_owner)
    set(${out} "${module_owner}" PARENT_SCOPE)
  endif()
endfunction()
orv_legacy_provider_package(ORV_LEGACY_PROVIDER_PACKAGE)

# What the tool cannot do without: the CA bundle that verifies the production service, a font
# with the Traditional Chinese glyphs (else every text is boxes) and Qt's SVG plugins for the
# window icon; dpkg-shlibdeps adds the linked libraries.
set(orv_depends "ca-certificates, libqt6svg6, "
                "fonts-noto-cjk | fonts-arphic-uming | fonts-arphic-ukai | fonts-wqy-zenhei | "
                "fonts-wqy-microhei")
string(JOIN "" orv_depends ${orv_depends})
if(ORV_LEGACY_PROVIDER_PACKAGE)
  string(APPEND orv_depends ", ${ORV_LEGACY_PROVIDER_PACKAGE}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL certtool web rasim)
set(CPACK_PACKAGE_NAME orv-certtool)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR ORV)
set(CPACK_PACKAGE_CONTACT "ORV Cert Tool maintainers <maintainers@orv-certtool.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORV_PROJECT_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts and conffiles get the modes Debian's policy asks for.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The first line of a description is the package's synopsis; no line is wider than 80 columns.
set(CPACK_DEBIAN_CERTTOOL_DESCRIPTION
    "certificate tool for ORV brokerage customers
Applies for, renews, repairs, checks and uploads the customer's signing
certificate at the brokerage's registration-authority service, and changes
the password of its PFX file. Reminds the customer before the certificate
runs out. Includes tqcrypt, the command-line front end of the tool's crypto
library.")
set(CPACK_DEBIAN_CERTTOOL_PACKAGE_DEPENDS "${orv_depends}")
# A customer wants links that open (xdg-open), Qt's own texts in Chinese, the native Wayland
# window, NSS's token for the key store and the web panes.
set(CPACK_DEBIAN_CERTTOOL_PACKAGE_RECOMMENDS
    "orv-certtool-web, xdg-utils, qt6-translations-l10n, qt6-wayland, libnss3")
set(CPACK_DEBIAN_CERTTOOL_PACKAGE_SUGGESTS "orv-rasim, softhsm2")
set(CPACK_DEBIAN_CERTTOOL_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/conffiles" "${CMAKE_CURRENT_LIST_DIR}/postinst"
    "${CMAKE_CURRENT_LIST_DIR}/postrm")

set(CPACK_DEBIAN_WEB_DESCRIPTION
    "web views of ORV Cert Tool
The application agreement, the frequently asked questions and the environment
check of ORV Cert Tool, shown with Qt's web engine. Without this package the
tool shows a notice in their place.")
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "orv-certtool (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RASIM_DESCRIPTION
    "local registration-authority service for ORV Cert Tool
Serves the registration-authority protocol of ORV Cert Tool over HTTPS on the
local machine, with its own CA, demo accounts and scenario commands, to try
the tool with and to test it.")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
include(CPack)
