// A bench session whose adapter "eth9" is a link the test owns (a RecordingLink, the simulated
// board's host end): what the window's dialogs drive, with what went out kept by the test.
#pragma once

#include <memory>
#include <string>

#include "base/prompts.h"
#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "session/bench_session.h"
#include "support/borrowed_handle.h"

namespace tessaro::testing {

inline SessionOptions LinkSessionOptions(CaptureHandle& link, Pacer* pacer, Prompts* prompts) {
  SessionOptions options;
  options.open = [&link](const std::string&) {
    OpenedAdapter opened;
    opened.captureHandle = std::make_unique<BorrowedHandle>(link);
    return opened;
  };
  options.interfaceFacts = [](const std::string&) { return InterfaceFacts{}; };
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  options.pacer = pacer;
  options.prompts = prompts;
  return options;
}

// Opened on "eth9" when `open`; the link is borrowed for the session's life.
struct LinkSession {
  LinkSession(CaptureHandle& link, Pacer* pacer, Prompts* prompts = nullptr, bool open = true)
      : session(LinkSessionOptions(link, pacer, prompts)) {
    if (open) opened = session.Open("eth9").Ok();
  }
  BenchSession session;
  bool opened = false;
};

}  // namespace tessaro::testing
