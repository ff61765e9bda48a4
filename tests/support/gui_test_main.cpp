// Entry of the widget tests: a QApplication on the X server when there is one (the video area is
// an OpenGL widget), else on the offscreen platform, where the tests that need GL skip.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// An X server started without -noreset (xvfb-run's default) resets itself each time its last
// client leaves, and refuses connections while it does; two tests that end together leave the
// next ones to meet that. A connection taken with retries, checked by a round trip and held
// until Qt has its own keeps the server from resetting under Qt, which would abort the test.
xcb_connection_t* HoldDisplay() {
  constexpr int kAttempts = 100;
  constexpr useconds_t kPauseUs = 100'000;  // 10 s in all, far beyond a reset's few ms
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
      std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
      if (xcb_connection_has_error(connection) == 0) return connection;
    }
    xcb_disconnect(connection);
    ::usleep(kPauseUs);
  }
  return nullptr;  // Qt then says why it cannot connect
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  xcb_connection_t* heldDisplay =
      !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform == "xcb")
          ? HoldDisplay()
          : nullptr;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // the platform's own start-up allocations are not ours
#endif
  QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  if (heldDisplay != nullptr) xcb_disconnect(heldDisplay);  // Qt's own connection holds it now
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
