# GStreamer for the plugin (tessarosrc) and the video files. Decides the default of
# TESSARO_BUILD_GST: on in the plain builds, off in the sanitizer and fuzzing builds (see
# gst/CMakeLists.txt for why).
set(tessaro_gst_default OFF)
if(TESSARO_SANITIZE STREQUAL "" AND NOT TESSARO_BUILD_FUZZ)
  pkg_check_modules(GST IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0)
  if(GST_FOUND)
    set(tessaro_gst_default ON)
  else()
    message(STATUS "The GStreamer plugin is left out: libgstreamer1.0-dev and "
                   "libgstreamer-plugins-base1.0-dev are needed (scripts/install-deps.sh)")
  endif()
endif()
option(TESSARO_BUILD_GST "Build the GStreamer plugin (tessarosrc) and its tests" ${tessaro_gst_default})
if(TESSARO_BUILD_GST)
  pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0)
  pkg_check_modules(GST_CHECK IMPORTED_TARGET gstreamer-check-1.0)
endif()
# tessaro-cli's video files (appsrc into an encoder and a muxer), in every build.
pkg_check_modules(GST_APP REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
# tessaro-cli serve: Debian's RTSP server library.
pkg_check_modules(GST_RTSP REQUIRED IMPORTED_TARGET gstreamer-rtsp-server-1.0 gstreamer-rtsp-1.0)
