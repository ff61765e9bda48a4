# Debian's hardening flags for release and package builds, taken from dpkg-buildflags as a
# Debian package build gets them: fortified calls, stack protector, format checks, full RELRO
# with immediate binding (and PIE, which Debian's compilers make by default).
set(tessaro_hardening_default OFF)
if(TESSARO_SANITIZE STREQUAL "" AND NOT TESSARO_BUILD_FUZZ AND
   CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(tessaro_hardening_default ON)
endif()
option(TESSARO_HARDENING "Build with Debian's hardening flags (needs dpkg-buildflags)"
       ${tessaro_hardening_default})

if(TESSARO_HARDENING)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev (scripts/install-deps.sh) "
                        "or configure with -DTESSARO_HARDENING=OFF")
  endif()
  # The build type keeps its own optimisation and debug information: only "-g -O2" is left out.
  # -Wdate-time goes too: the window shows the time it was built, as it always has, and a
  # reproducible build sets SOURCE_DATE_EPOCH for that.
  set(tessaro_buildflags_env
      DEB_BUILD_MAINT_OPTIONS=hardening=+all
      "DEB_CFLAGS_MAINT_STRIP=-g -O2"
      "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
      DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # Run in the source tree: the file prefix map it gives is relative to where it runs.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${tessaro_buildflags_env} ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE tessaro_flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE tessaro_flags_result)
    if(NOT tessaro_flags_result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(tessaro_flags UNIX_COMMAND "${tessaro_flags}")
    set(TESSARO_HARDENING_${kind} ${tessaro_flags})
  endforeach()
  message(STATUS "Hardening flags: ${TESSARO_HARDENING_CPPFLAGS} ${TESSARO_HARDENING_CXXFLAGS} "
                 "${TESSARO_HARDENING_LDFLAGS}")
endif()

# Gives the hardening flags to every target made in `folder` and the folders below it: what is
# shipped (src, and the Python module's folder). Tests and benchmarks keep the plain flags, so
# fortify's warnings about their own shortcuts (a shell command's status left unread) do not
# stop a release build.
function(tessaro_harden folder)
  if(NOT TESSARO_HARDENING)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${TESSARO_HARDENING_CPPFLAGS}
                             "$<$<COMPILE_LANGUAGE:C>:${TESSARO_HARDENING_CFLAGS}>"
                             "$<$<COMPILE_LANGUAGE:CXX>:${TESSARO_HARDENING_CXXFLAGS}>")
    endif()
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_link_options(${target} PRIVATE ${TESSARO_HARDENING_LDFLAGS})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below IN LISTS folders)
    tessaro_harden(${below})
  endforeach()
endfunction()

# Installed programs (`cmake --install --strip`, and the package) are stripped as Debian's
# packaging strips them: no symbols, no .comment and .note sections, and a shared object (the
# Python module) without its unneeded symbols too. Set before the targets are made: each takes
# the strip program of its own folder.
if(CMAKE_STRIP AND NOT CMAKE_STRIP MATCHES "strip-as-debian$")
  set(TESSARO_STRIP ${CMAKE_STRIP})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/strip-as-debian.in ${PROJECT_BINARY_DIR}/strip-as-debian
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_STRIP ${PROJECT_BINARY_DIR}/strip-as-debian)
endif()
