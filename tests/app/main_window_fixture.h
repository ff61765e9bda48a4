// The main window's test fixture: the window on the simulated board over the in-process link,
// with the renderer's memory backend, a fake sound output, recorded prompts and questions, and a
// probe on the capture handle that records what still ran when it was closed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/image_settings_panel.h"
#include "app/main_window.h"
#include "audio/fake_sound_buffer.h"
#include "camera/nt99141_driver.h"
#include "maint/fake_prompts.h"
#include "support/recording_link.h"
#include "video/memory_surface_backend.h"

namespace tessaro {

namespace fs = std::filesystem;
using testing::FakePrompts;

// The window can be shown only where its OpenGL video area can be: on an X server.
#define SKIP_WITHOUT_DISPLAY()                        \
  if (QGuiApplication::platformName() == "offscreen") \
  GTEST_SKIP() << "the OpenGL video area needs an X server (run under xvfb-run)"

inline QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// What the capture handle saw when it was closed.
struct CloseProbe {
  bool closed = false;
  bool videoRunningAtClose = true;
  bool upgradeRunningAtClose = true;
  bool dialogOpenAtClose = true;  // a modal dialog (which borrows the handle) was still up
};

// Forwards to the real host end and records, when destroyed, whether anything still used it.
class ProbeHandle : public CaptureHandle {
 public:
  ProbeHandle(std::unique_ptr<CaptureHandle> inner, std::function<bool()> videoRunning,
              std::function<bool()> upgradeRunning, CloseProbe& probe)
      : inner_(std::move(inner)),
        videoRunning_(std::move(videoRunning)),
        upgradeRunning_(std::move(upgradeRunning)),
        probe_(probe) {}
  ~ProbeHandle() override {
    probe_.videoRunningAtClose = videoRunning_();
    probe_.upgradeRunningAtClose = upgradeRunning_();
    probe_.dialogOpenAtClose = QApplication::activeModalWidget() != nullptr;
    probe_.closed = true;
  }
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    return inner_->Send(frame);
  }
  int Next(CapturedFrame& frame) override { return inner_->Next(frame); }
  void BreakLoop() override { inner_->BreakLoop(); }
  std::string Name() const override { return inner_->Name(); }

 private:
  std::unique_ptr<CaptureHandle> inner_;
  std::function<bool()> videoRunning_;
  std::function<bool()> upgradeRunning_;
  CloseProbe& probe_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaro-window-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    sound_ = std::make_shared<FakeSoundState>();
    window_ = std::make_unique<MainWindow>(MakeOptions());
  }

  // The window's parts for tests: memory renderer backend, fake sound output, only the
  // simulated board listed, recorded prompts.
  MainWindowOptions MakeOptions() {
    MainWindowOptions options;
    options.rendererBackend = [this](VideoWidget&) {
      auto backend = std::make_unique<MemorySurfaceBackend>();
      backend_ = backend.get();
      return backend;
    };
    options.soundDevice = FakeSoundDeviceFactory(clock_, sound_);
    options.audioDumpPath = (dir_ / "test2.pcm").string();
    options.devices = std::vector<DeviceInfo>{};
    options.prompts = &prompts_;
    options.profileFolder = (dir_ / "profiles").string();
    options.confirm = [this](std::string_view question) {
      questions_.emplace_back(question);
      if (answers_.empty()) return false;
      const bool yes = answers_.front();
      answers_.pop_front();
      return yes;
    };
    return options;
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(dir_);
  }

  QString Text(int id) const { return window_->ControlText(id); }
  QSlider* Slider(int id) const { return qobject_cast<QSlider*>(window_->Control(id)); }
  BoardSimulator* Sim() const { return window_->Session().Simulator(); }

  // OpenDev on the simulated board, Video, and a status tick once the camera has been seen.
  void OpenAndIdentify() {
    ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
    window_->ToggleDevice();
    ASSERT_TRUE(window_->Session().IsOpen());
    window_->StartVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Session().Camera().known; }, 5000));
    window_->HandleTimer(kStatusTimerId);
    ASSERT_TRUE(window_->Session().HasDriver());
  }

  // A new window on the simulated board whose handle `probe` watches: the link open, the video
  // running, and an upgrade of a large image started on the link. With `acknowledged` false the
  // board takes the frames but never answers, so the upgrade waits at its first frame (for ten
  // minutes). Null when the board is not listed. With `questionBox` the window asks with its
  // own question box instead of the recorder.
  std::shared_ptr<UpgradeJob> OpenWithUpgrade(CloseProbe& probe, bool acknowledged,
                                              bool questionBox = false) {
    const fs::path image = dir_ / "image.bin";
    { std::ofstream(image, std::ios::binary) << std::string(4 * 1024 * 1024 - 64, 'Z'); }
    MainWindowOptions options = MakeOptions();
    if (questionBox) options.confirm = nullptr;
    options.simConfig.faults.noAck = !acknowledged;
    options.sessionOptions = [this, &probe](SessionOptions& session) {
      session.ackTimeout = std::chrono::minutes(10);
      session.open = [this, &probe, sim = session.simConfig](const std::string& name) {
        OpenedAdapter opened = OpenAdapterByName(name, sim);
        // The session itself: the window lets go of it before its teardown has ended.
        opened.captureHandle = std::make_unique<ProbeHandle>(
            std::move(opened.captureHandle), [this] { return probedSession_->Video().Started(); },
            [this] { return probedSession_->UpgradeRunning(); }, probe);
        return opened;
      };
    };
    window_ = std::make_unique<MainWindow>(std::move(options));
    probed_ = window_.get();
    probedSession_ = &window_->Session();
    if (!window_->SelectAdapter(kSimulatedAdapterName)) return nullptr;
    window_->ToggleDevice();
    window_->StartVideo();
    auto started = window_->Session().StartUpgrade((dir_ / "image.bin").string());
    if (!started.Ok()) return nullptr;
    auto job = *started;
    // Answered, give the worker time to get into the data blocks. The board answers each frame
    // in one packet, which the in-process link drops when a loaded host falls behind; the
    // worker then waits (ten minutes), and is still a running upgrade to end.
    if (acknowledged) (void)QTest::qWaitFor([&] { return job->Progress() > 0; }, 5000);
    return job;
  }

  // Register writes the board has taken so far.
  std::vector<RegisterWrite> BoardWrites() const { return Sim()->Commands().RegisterWrites(); }

  // Waits until the board has taken `count` writes in all, then a little for strays.
  bool WaitForWrites(std::size_t count) {
    const bool reached = QTest::qWaitFor([&] { return BoardWrites().size() >= count; }, 5000);
    QTest::qWait(50);
    return reached;
  }

  // What one call of a driver operation writes, taken from the same driver on a recording link.
  template <typename Call>
  static std::vector<RegisterWrite> ExpectedWrites(Call call) {
    testing::RecordingLink link;
    Nt99141Driver driver(&link, DriverContext{&link, nullptr});
    call(driver);
    return link.Writes();
  }

  fs::path dir_;
  FakeClock clock_;
  std::shared_ptr<FakeSoundState> sound_;
  MemorySurfaceBackend* backend_ = nullptr;
  FakePrompts prompts_;
  std::vector<std::string> questions_;  // confirmations asked, in order
  std::deque<bool> answers_;            // their answers; none left is "no"
  std::unique_ptr<MainWindow> window_;
  MainWindow* probed_ = nullptr;  // the window whose handle a probe watches
  BenchSession* probedSession_ = nullptr;
};

}  // namespace tessaro
