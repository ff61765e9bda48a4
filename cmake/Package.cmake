# The Debian packages (`cpack -G DEB` in the build folder): one binary package per install
# component of cmake/Install.cmake, each under /usr with the files Debian wants beside it and its
# library dependencies read from its own binaries.
#
#   tessaro-tools   tessaro-cli, tessaro-sim, the Wireshark dissector: no Qt, SDL or ALSA
#   tessaro         the window; it recommends the tools
#
#   python3-tessaro the Python module (when it is built)
#   gstreamer1.0-tessaro  the GStreamer plugin, tessarosrc (when it is built)
#
# Another package is one tessaro_deb_package() call below and install() rules of its files with
# COMPONENT set to its component; then add it to `packages` in scripts/check-package.sh.
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VENDOR "Tessaro developers")
set(CPACK_PACKAGE_CONTACT "Tessaro developers <tessaro@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

# The Debian revision of this version: 2 since the one package was split.
set(CPACK_DEBIAN_PACKAGE_RELEASE 2)
set(tessaro_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL)

# Debian's own files of every package go only into the package, not into a plain
# `cmake --install` (the copyright goes into both).
set(tessaro_deb_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${tessaro_deb_changelog}
  COMMAND ${GZIP} -9nc ${TESSARO_PACKAGING_DIR}/debian/changelog > ${tessaro_deb_changelog}
  DEPENDS ${TESSARO_PACKAGING_DIR}/debian/changelog
  VERBATIM)
add_custom_target(tessaro_deb_changelog ALL DEPENDS ${tessaro_deb_changelog})

# One binary package: the install component, the package's name and section, and its
# description (the first line is the summary).
macro(tessaro_deb_package component name section description_file)
  string(TOUPPER ${component} tessaro_deb_upper)
  file(READ ${description_file} CPACK_DEBIAN_${tessaro_deb_upper}_DESCRIPTION)
  set(CPACK_DEBIAN_${tessaro_deb_upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${tessaro_deb_upper}_PACKAGE_SECTION ${section})
  # Library dependencies come from this package's binaries (dpkg-shlibdeps).
  set(CPACK_DEBIAN_${tessaro_deb_upper}_PACKAGE_SHLIBDEPS ON)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  install(FILES ${TESSARO_PACKAGING_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
  install(FILES ${tessaro_deb_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(EXISTS ${TESSARO_PACKAGING_DIR}/debian/${name}.lintian-overrides)
    install(FILES ${TESSARO_PACKAGING_DIR}/debian/${name}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${name}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endmacro()

tessaro_deb_package(tools tessaro-tools electronics
                    ${TESSARO_PACKAGING_DIR}/debian/tessaro-tools.description)
# Until 1.0-1 the tools were in the one tessaro package.
set(CPACK_DEBIAN_TOOLS_PACKAGE_BREAKS "tessaro (<< 1.0-2)")
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES "tessaro (<< 1.0-2)")
# The muxers and the H.264 encoder of tessaro-cli record's video files.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS
    "libcap2-bin, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark | wireshark")

if(TESSARO_BUILD_UI)
  tessaro_deb_package(window tessaro electronics
                      ${TESSARO_PACKAGING_DIR}/debian/tessaro.description)
  # The window's X11 and Wayland platform plugins are not linked, so shlibdeps cannot see them.
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # The window runs without the tools; users of the one package before 1.0-2 had them.
  set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "tessaro-tools (= ${tessaro_deb_version}), libcap2-bin")
endif()

if(TARGET tessaro_python)
  tessaro_deb_package(python python3-tessaro python
                      ${TESSARO_PACKAGING_DIR}/debian/python3-tessaro.description)
  # Built for the one interpreter version of the release; shlibdeps adds the libraries.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11~), python3 (<< 3.12), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-tessaro/examples COMPONENT python)
endif()

if(TARGET gsttessaro)
  tessaro_deb_package(gst gstreamer1.0-tessaro video
                      ${TESSARO_PACKAGING_DIR}/debian/gstreamer1.0-tessaro.description)
  # videoconvert and the like, which every pipeline of the description uses.
  set(CPACK_DEBIAN_GST_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, gstreamer1.0-tools")
  set(CPACK_DEBIAN_GST_PACKAGE_SUGGESTS "gstreamer1.0-plugins-good")
endif()

include(CPack)
