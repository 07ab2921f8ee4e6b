# The Debian package of the desktop program, the local RA service and tqcrypt, made by
# scripts/package.sh with CPack. The programs' own CMakeLists install them and their resources.

# The metainfo's release carries the project's version; scripts/package.sh validates the file made
# here.
configure_file("${CMAKE_CURRENT_LIST_DIR}/tw.orv.certtool.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/tw.orv.certtool.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
include("${CMAKE_CURRENT_LIST_DIR}/ExpiryReminder.cmake")

# PKCS#12 files with the old algorithms open only through OpenSSL's legacy provider, a module that
# no program links, so dpkg-shlibdeps cannot find the package that ships it.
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
  execute_process(COMMAND "${ORV_DPKG_QUERY}" -S "${module}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE status ERROR_QUIET)
  # "libssl3:amd64: /usr/lib/x86_64-linux-gnu/ossl-modules/legacy.so"
  if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

orv_legacy_provider_package(ORV_LEGACY_PROVIDER_PACKAGE)
# The window icon is an SVG file, which Qt draws only with its SVG plugins.
set(orv_depends "libqt6svg6")
if(ORV_LEGACY_PROVIDER_PACKAGE)
  string(PREPEND orv_depends "${ORV_LEGACY_PROVIDER_PACKAGE}, ")
else()
  message(STATUS "No Debian package found for OpenSSL's legacy provider; the package will not name it")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orv-certtool)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR ORV)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Certificate tool for ORV brokerage customers")
set(CPACK_PACKAGE_DESCRIPTION
    "Applies for, renews, repairs, checks and uploads the customer's signing certificate
at the brokerage's registration-authority service, and changes the password of its
PFX file. Includes orv-rasim, a local RA service to try the tool with, and tqcrypt,
the command-line front end of the tool's crypto library.")
set(CPACK_PACKAGE_CONTACT "ORV Cert Tool maintainers <maintainers@orv-certtool.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${orv_depends}")
# Without its CJK fonts the Traditional Chinese texts show as boxes; without Qt's Wayland platform
# the window would need XWayland in a Wayland session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-wayland")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
include(CPack)
