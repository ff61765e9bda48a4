// Entry of the widget tests: a QApplication on the X server when there is one (the video area is
// an OpenGL widget), else on the offscreen platform, where the tests that need GL skip.
#include <QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // the platform's own start-up allocations are not ours
#endif
  QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Leaks are looked for while the platform is still up: what the tests lost is unreachable
  // then, while the software OpenGL driver's allocations, dropped with its unloaded code at
  // exit, are not yet reported against an unknown module.
  __lsan_do_leak_check();
#endif
  return result;
}
