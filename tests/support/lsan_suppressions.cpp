// Leak suppressions for system libraries that keep process-lifetime allocations (the session
// bus, the font cache, the software OpenGL driver, GLib's pool made when it loads, which
// GStreamer's threads take over when a video file is written in-process); nothing of the project is
// suppressed.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libglib-2.0.so\n";
}
#endif
