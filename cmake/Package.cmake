# The Debian package (`cpack -G DEB` in the build folder): what Install.cmake installs, under /usr,
# with the files Debian wants beside it.
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VENDOR "Tessaro developers")
set(CPACK_PACKAGE_CONTACT "Tessaro developers <tessaro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench tool for a camera board on a raw-Ethernet link")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${TESSARO_PACKAGING_DIR}/debian/description)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Library dependencies come from the binaries (dpkg-shlibdeps); the rest are what they run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TESSARO_BUILD_UI)
  # The window's X11 and Wayland platform plugins are not linked, so shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark")

# Debian's own files go only into the package, not into a plain `cmake --install`.
set(tessaro_deb_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${tessaro_deb_changelog}
  COMMAND ${GZIP} -9nc ${TESSARO_PACKAGING_DIR}/debian/changelog > ${tessaro_deb_changelog}
  DEPENDS ${TESSARO_PACKAGING_DIR}/debian/changelog
  VERBATIM)
add_custom_target(tessaro_deb_changelog ALL DEPENDS ${tessaro_deb_changelog})
install(FILES ${tessaro_deb_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaro
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${TESSARO_PACKAGING_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tessaro
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)

include(CPack)
