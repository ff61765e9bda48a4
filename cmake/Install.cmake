# What `cmake --install` puts where: the programs with their man pages, the window's desktop entry,
# metainfo and icon, bash completion for tessaro-cli and the Wireshark dissector.
include(GNUInstallDirs)

# Plain 0755 folders whatever the umask, as a package expects them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TESSARO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
find_program(GZIP gzip REQUIRED)

set(tessaro_programs tessaro-cli tessaro-sim)
if(TESSARO_BUILD_UI)
  list(PREPEND tessaro_programs tessaro)
endif()
install(TARGETS ${tessaro_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages are made from each program's --help at build time, so they say what it accepts.
set(tessaro_man_default ON)
if(NOT TESSARO_SANITIZE STREQUAL "" OR TESSARO_BUILD_FUZZ OR CMAKE_CROSSCOMPILING)
  # Test builds install nothing, and a cross-built program cannot run here to print its help.
  set(tessaro_man_default OFF)
endif()
option(TESSARO_BUILD_MAN "Generate the man pages from the programs' --help (needs help2man)"
       ${tessaro_man_default})

if(TESSARO_BUILD_MAN)
  find_program(HELP2MAN help2man)
  if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man not found: install it (scripts/install-deps.sh) "
                        "or configure with -DTESSARO_BUILD_MAN=OFF")
  endif()

  set(tessaro_man_name_tessaro "bench window for a camera board on a raw-Ethernet link")
  set(tessaro_man_name_tessaro-cli "the camera board's bench actions from a shell")
  set(tessaro_man_name_tessaro-sim "a simulated camera board on a network interface")
  set(tessaro_man_pages)
  foreach(program IN LISTS tessaro_programs)
    set(include ${TESSARO_PACKAGING_DIR}/man/${program}.h2m)
    set(help ${CMAKE_CURRENT_BINARY_DIR}/man/${program}-help)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(PROGRAM ${program})
    configure_file(${TESSARO_PACKAGING_DIR}/man/help-for-man.sh.in ${help}.in @ONLY)
    file(GENERATE OUTPUT ${help} INPUT ${help}.in FILE_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    # The version string names the program, so the page is titled after it and not the script.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${HELP2MAN} --no-info --section=1 "--version-string=${program} ${PROJECT_VERSION}"
              "--name=${tessaro_man_name_${program}}" --include=${include} --output=${page}
              ${help}
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} ${help} ${include}
      COMMENT "Generating the man page of ${program}"
      VERBATIM)
    list(APPEND tessaro_man_pages ${page}.gz)
  endforeach()
  add_custom_target(tessaro_man_pages ALL DEPENDS ${tessaro_man_pages})
  install(FILES ${tessaro_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TESSARO_BUILD_UI)
  install(FILES ${TESSARO_PACKAGING_DIR}/org.example.tessaro.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${TESSARO_PACKAGING_DIR}/org.example.tessaro.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${TESSARO_PACKAGING_DIR}/tessaro.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(FILES ${TESSARO_PACKAGING_DIR}/tessaro-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tessaro-cli)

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
          DESTINATION ${TESSARO_WIRESHARK_PLUGIN_DIR})
endif()

install(FILES ${TESSARO_PACKAGING_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaro)
