// Entry of the main window tests: a QApplication on the X server when there is one (the video
// area is an OpenGL widget), else on the offscreen platform, where the tests that show the
// window skip.
#include <QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The X platform's session-bus connection and the font cache keep allocations that are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Leaks are looked for while the platform is still up: what the tests lost is unreachable
  // then, while the software OpenGL driver's own allocations, which it drops with its unloaded
  // code at exit, are not yet reported against an unknown module.
  __lsan_do_leak_check();
#endif
  return result;
}
