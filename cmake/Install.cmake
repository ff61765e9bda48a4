# What `cmake --install` puts where, each file in the component of the Debian package that holds
# it (cmake/Package.cmake):
#   tools   tessaro-cli and tessaro-sim, their man pages, the dissector with its field reference,
#           bash completion for tessaro-cli
#   window  the window with its man page, desktop entry, metainfo and icon
include(GNUInstallDirs)

# Plain 0755 folders whatever the umask, as a package expects them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TESSARO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
find_program(GZIP gzip REQUIRED)

install(TARGETS tessaro-cli tessaro-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TESSARO_BUILD_UI)
  install(TARGETS tessaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
endif()

# Man pages: roff written by hand in packaging/man, given the project's version and compressed
# as Debian ships them.
function(tessaro_man_page name section component)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.${section})
  configure_file(${TESSARO_PACKAGING_DIR}/man/${name}.${section}.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${GZIP} -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY tessaro_man_pages ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
tessaro_man_page(tessaro-cli 1 tools)
tessaro_man_page(tessaro-sim 1 tools)
tessaro_man_page(tessaro-dissector 7 tools)
if(TESSARO_BUILD_UI)
  tessaro_man_page(tessaro 1 window)
endif()
get_property(tessaro_man_pages GLOBAL PROPERTY tessaro_man_pages)
add_custom_target(tessaro_man_pages ALL DEPENDS ${tessaro_man_pages})

if(TESSARO_BUILD_UI)
  install(FILES ${TESSARO_PACKAGING_DIR}/org.example.tessaro.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${TESSARO_PACKAGING_DIR}/org.example.tessaro.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  install(FILES ${TESSARO_PACKAGING_DIR}/tessaro.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
endif()

install(FILES ${TESSARO_PACKAGING_DIR}/tessaro-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tessaro-cli
        COMPONENT tools)

# Wireshark loads Lua plugins from its global plugin folder and the folders below it. Its
# pkg-config file names the folder when the development files are installed.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(tessaro_wireshark_default "lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins/4.0")
else()
  set(tessaro_wireshark_default "${CMAKE_INSTALL_LIBDIR}/wireshark/plugins/4.0")
endif()
pkg_get_variable(tessaro_ws_plugindir wireshark plugindir)
pkg_get_variable(tessaro_ws_prefix wireshark prefix)
if(tessaro_ws_plugindir AND tessaro_ws_prefix)
  cmake_path(IS_PREFIX tessaro_ws_prefix "${tessaro_ws_plugindir}" NORMALIZE tessaro_ws_under_prefix)
  if(tessaro_ws_under_prefix)
    # Relative to the prefix, so that a staged install (a package) keeps it inside.
    cmake_path(RELATIVE_PATH tessaro_ws_plugindir BASE_DIRECTORY "${tessaro_ws_prefix}"
               OUTPUT_VARIABLE tessaro_wireshark_default)
  else()
    set(tessaro_wireshark_default "${tessaro_ws_plugindir}")
  endif()
endif()
set(TESSARO_WIRESHARK_PLUGIN_DIR "${tessaro_wireshark_default}" CACHE STRING
    "Where the Wireshark dissector is installed: relative to the install prefix or absolute; empty for nowhere")
if(TESSARO_WIRESHARK_PLUGIN_DIR)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/tessaro.lua
          DESTINATION ${TESSARO_WIRESHARK_PLUGIN_DIR} COMPONENT tools)
endif()
