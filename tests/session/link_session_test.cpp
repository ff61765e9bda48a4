// The main window's link session against the simulated board: OpenDev both ways, failed opens,
// camera identification and the driver per type code, Init, and the teardown order.
#include "session/link_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "base/prompts.h"
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/sony138_driver.h"
#include "maint/upgrade_owner.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

class RecordingPrompts : public Prompts {
 public:
  void Message(std::string_view text, std::string_view detail) override {
    messages.emplace_back(text);
    details.emplace_back(detail);
  }
  std::optional<std::string> OpenFileName(std::string_view) override { return std::nullopt; }
  std::optional<std::string> SaveFileName(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::vector<std::string> messages;
  std::vector<std::string> details;
};

class RecordingDisplay : public StatusDisplay {
 public:
  void SetText(int controlId, std::string_view text) override { texts[controlId] = text; }
  void BeginInit() override { events.push_back("begin"); }
  void EndInit() override { events.push_back("end"); }
  std::map<int, std::string> texts;
  std::vector<std::string> events;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A session with only the simulated board listed.
struct SimSession {
  explicit SimSession(SimConfig config = {}, LinkSessionHooks hooks = {})
      : session(video, Complete(std::move(hooks), config)) {
    session.Adapters().Fill({}, true);
  }
  static LinkSessionHooks Complete(LinkSessionHooks hooks, SimConfig config) {
    LinkSessionHooks defaults = DefaultLinkSessionHooks({}, config);
    if (!hooks.open) hooks.open = defaults.open;
    if (!hooks.createDriver) hooks.createDriver = defaults.createDriver;
    if (!hooks.stopUpgrade) hooks.stopUpgrade = defaults.stopUpgrade;
    return hooks;
  }
  VideoPath video{nullptr, nullptr};
  LinkSession session;
  RecordingDisplay display;
  RecordingPrompts prompts;
};

// With nothing listed, OpenDev must neither open nor fail.
TEST(LinkSession, OpenDevWithoutAdaptersDoesNothing) {
  VideoPath video(nullptr, nullptr);
  int opens = 0;
  LinkSessionHooks hooks;
  hooks.open = [&](const AdapterEntry&) {
    ++opens;
    return OpenedAdapter{};
  };
  LinkSession session(video, hooks);
  EXPECT_EQ(session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Nothing);
  EXPECT_EQ(opens, 0);
  EXPECT_FALSE(session.DeviceOpen());
}

// A failed open keeps the link closed, carries the library's reason (with the privilege fix
// when that is the reason) and lets the next press try again.
TEST(LinkSession, FailedOpenGivesReasonAndStaysClosed) {
  VideoPath video(nullptr, nullptr);
  int opens = 0;
  LinkSessionHooks hooks;
  hooks.open = [&](const AdapterEntry&) {
    ++opens;
    OpenedAdapter failed;
    failed.error = "eth9: You don't have permission to perform this capture on that device";
    failed.permissionDenied = true;
    return failed;
  };
  LinkSession session(video, hooks);
  session.Adapters().Fill({DeviceInfo{"eth9", "", false}}, false);
  for (int press = 1; press <= 2; ++press) {
    const DeviceToggleOutcome outcome = session.ToggleDevice(0);
    EXPECT_EQ(outcome.kind, DeviceToggleOutcome::Kind::OpenFailed);
    EXPECT_NE(outcome.detail.find("You don't have permission"), std::string::npos);
    EXPECT_NE(outcome.detail.find("setcap cap_net_raw"), std::string::npos);
    EXPECT_NE(outcome.detail.find(CurrentBinaryPath()), std::string::npos);
    EXPECT_FALSE(session.DeviceOpen());
    EXPECT_FALSE(session.StatusTimerRunning());
    EXPECT_EQ(session.Handle(), nullptr);
    EXPECT_EQ(opens, press);
  }
}

// A reason that is not about privilege gets no privilege hint; a real missing device fails.
TEST(LinkSession, OtherReasonsHaveNoPrivilegeHint) {
  const std::string detail = OpenFailureDetail("eth9: No such device exists", false, "/bin/x");
  EXPECT_EQ(detail, "eth9: No such device exists");
  EXPECT_NE(OpenFailureDetail("", false, "").find("could not be opened"), std::string::npos);

  VideoPath video(nullptr, nullptr);
  LinkSession session(video, DefaultLinkSessionHooks());
  session.Adapters().Fill({DeviceInfo{"tessaro-no-such-if0", "", false}}, false);
  const DeviceToggleOutcome outcome = session.ToggleDevice(0);
  EXPECT_EQ(outcome.kind, DeviceToggleOutcome::Kind::OpenFailed);
  EXPECT_FALSE(outcome.detail.empty());
  EXPECT_FALSE(session.DeviceOpen());
}

// Before any packet: 0/s, version -1, "err", no driver, and an Init request stays pending.
TEST(LinkSession, StatusTickBeforeFirstPacket) {
  SimSession s;
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  EXPECT_TRUE(s.session.StatusTimerRunning());
  s.session.RequestInit();
  s.session.StatusTick(false, s.display, s.prompts);
  EXPECT_EQ(s.display.texts[kFrameRateReadoutId], "0/s Total 0Frames");
  EXPECT_EQ(s.display.texts[kVersionReadoutId], "Version -1");
  EXPECT_EQ(s.display.texts[kCameraTypeReadoutId], "err");
  EXPECT_EQ(s.session.Driver(), nullptr);
  EXPECT_TRUE(s.session.InitPending());
  EXPECT_TRUE(s.display.events.empty());
}

// Open, video, tick: type, version and a non-zero frame rate; close and open again gets a new
// handle, a restarted status timer and a fresh driver.
TEST(LinkSession, OpenVideoTickCloseReopen) {
  SimSession s;
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  ASSERT_TRUE(s.session.StartVideo());
  EXPECT_FALSE(s.session.StartVideo());  // a second press does nothing
  ASSERT_TRUE(WaitFor([&] { return s.video.frameCount.load() >= 2; }));
  s.session.StatusTick(false, s.display, s.prompts);
  EXPECT_EQ(s.display.texts[kCameraTypeReadoutId], "NT99141");
  EXPECT_EQ(s.display.texts[kVersionReadoutId], "Version 1");
  int perSecond = 0, total = 0;
  ASSERT_EQ(std::sscanf(s.display.texts[kFrameRateReadoutId].c_str(), "%d/s Total %dFrames",
                        &perSecond, &total), 2);
  EXPECT_GT(perSecond, 0);
  EXPECT_GE(total, perSecond);
  EXPECT_GE(s.video.lastFrameCount.load(), total);  // the tick moved the mark on
  SensorDriver* first = s.session.Driver();
  ASSERT_NE(first, nullptr);

  EXPECT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Closed);
  EXPECT_FALSE(s.video.Started());
  EXPECT_EQ(s.session.Driver(), nullptr);
  EXPECT_EQ(s.session.Handle(), nullptr);
  EXPECT_FALSE(s.session.StatusTimerRunning());
  EXPECT_EQ(s.video.status.type.load(), 5);  // the status stays as it was

  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  EXPECT_TRUE(s.session.StatusTimerRunning());
  ASSERT_TRUE(s.session.StartVideo());
  s.session.StatusTick(false, s.display, s.prompts);
  ASSERT_NE(s.session.Driver(), nullptr);
  EXPECT_EQ(typeid(*s.session.Driver()), typeid(Nt99141Driver));
}

// In full screen the tick leaves the three readouts alone but still moves lastFrameCount on.
TEST(LinkSession, FullScreenTickWritesNoReadouts) {
  SimSession s;
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  ASSERT_TRUE(s.session.StartVideo());
  ASSERT_TRUE(WaitFor([&] { return s.video.frameCount.load() >= 1; }));
  s.session.StatusTick(true, s.display, s.prompts);
  EXPECT_TRUE(s.display.texts.empty());
  EXPECT_GE(s.video.lastFrameCount.load(), 1);
  EXPECT_NE(s.session.Driver(), nullptr);  // identification goes on
}

struct DriverCase {
  int code;
  const char* text;
  const std::type_info* driver;
};

class DriverPerType : public ::testing::TestWithParam<DriverCase> {};

// A wrong row of the type table creates the wrong driver or shows the wrong text.
TEST_P(DriverPerType, CreatesTheDriverOfTheTable) {
  const DriverCase& c = GetParam();
  SimConfig config;
  config.type = c.code;
  config.audio = false;
  SimSession s(config);
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  ASSERT_TRUE(s.session.StartVideo());
  ASSERT_TRUE(WaitFor([&] { return s.video.status.type.load() == c.code; }));
  s.session.StatusTick(false, s.display, s.prompts);
  EXPECT_EQ(s.display.texts[kCameraTypeReadoutId], c.text);
  ASSERT_NE(s.session.Driver(), nullptr);
  EXPECT_EQ(typeid(*s.session.Driver()), *c.driver);
}

INSTANTIATE_TEST_SUITE_P(
    TypeCodes, DriverPerType,
    ::testing::Values(DriverCase{0, "aptina", &typeid(SensorDriver)},
                      DriverCase{1, "OV", &typeid(Ov10633Driver)},
                      DriverCase{2, "Unknow", &typeid(SensorDriver)},
                      DriverCase{3, "OV-IR", &typeid(Ov10633Driver)},
                      DriverCase{5, "NT99141", &typeid(Nt99141Driver)},
                      DriverCase{8, "SONY138", &typeid(Sony138Driver)},
                      DriverCase{255, "Unknow", &typeid(SensorDriver)}));

// A change of type code while open changes the text but keeps the driver.
TEST(LinkSession, ExistingDriverStaysWhenTheCodeChanges) {
  SimSession s;
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  ASSERT_TRUE(s.session.StartVideo());
  ASSERT_TRUE(WaitFor([&] { return s.video.status.type.load() == 5; }));
  s.session.StatusTick(false, s.display, s.prompts);
  SensorDriver* driver = s.session.Driver();
  ASSERT_NE(driver, nullptr);
  s.session.Simulator()->SetType(1);
  ASSERT_TRUE(WaitFor([&] { return s.video.status.type.load() == 1; }));
  s.session.StatusTick(false, s.display, s.prompts);
  EXPECT_EQ(s.display.texts[kCameraTypeReadoutId], "OV");
  EXPECT_EQ(s.session.Driver(), driver);
  EXPECT_EQ(typeid(*s.session.Driver()), typeid(Nt99141Driver));
}

// Runs `body` with the working directory switched to a fresh folder.
void InTempDir(const std::function<void(const fs::path&)>& body) {
  char pattern[] = "/tmp/tessaro-init-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  body(dir);
  fs::current_path(cwd);
  fs::remove_all(dir);
}

// Init without the table file shows "Init Failed"; with it, the table goes out and no message
// appears. Both times the button is busy during Init and comes back afterwards.
TEST(LinkSession, InitWithAndWithoutTableFile) {
  InTempDir([](const fs::path& dir) {
    SimSession s;
    ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
    ASSERT_TRUE(s.session.StartVideo());
    ASSERT_TRUE(WaitFor([&] { return s.video.status.type.load() == 5; }));

    s.session.RequestInit();
    s.session.StatusTick(false, s.display, s.prompts);
    EXPECT_EQ(s.prompts.messages, std::vector<std::string>{"Init Failed"});
    EXPECT_EQ(s.display.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(s.session.InitPending());

    s.session.StatusTick(false, s.display, s.prompts);  // served once only
    EXPECT_EQ(s.prompts.messages.size(), 1u);

    { std::ofstream(dir / "NT99141_Setting.txt") << "{0x3021,0x12},\n{0x3022,0x34},\n"; }
    s.session.RequestInit();
    s.session.StatusTick(false, s.display, s.prompts);
    EXPECT_EQ(s.prompts.messages.size(), 1u);
    EXPECT_EQ(s.display.events.size(), 4u);
    auto* sim = s.session.Simulator();
    ASSERT_TRUE(WaitFor([&] { return sim->Commands().ReadRegister(0x54, 0x3022).has_value(); }));
    EXPECT_EQ(sim->Commands().ReadRegister(0x54, 0x3021), std::optional<std::uint8_t>(0x12));
  });
}

// Aptina (base driver) has no initialisation: Init always fails.
TEST(LinkSession, BaseDriverInitFails) {
  SimConfig config;
  config.type = 0;
  SimSession s(config);
  ASSERT_EQ(s.session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
  ASSERT_TRUE(s.session.StartVideo());
  ASSERT_TRUE(WaitFor([&] { return s.video.status.type.load() == 0; }));
  s.session.RequestInit();
  s.session.StatusTick(false, s.display, s.prompts);
  EXPECT_EQ(s.prompts.messages, std::vector<std::string>{"Init Failed"});
}

// What the capture handle saw when it was closed.
struct CloseProbe {
  std::atomic<int> closes{0};
  std::atomic<bool> videoRunningAtClose{false};
  std::atomic<bool> upgradeRunningAtClose{false};
};

// Forwards to the real host end and records the state of its users when it is destroyed.
class ProbeHandle : public CaptureHandle {
 public:
  ProbeHandle(std::unique_ptr<CaptureHandle> inner, VideoPath& video, CloseProbe& probe)
      : inner_(std::move(inner)), video_(video), probe_(probe) {}
  ~ProbeHandle() override {
    probe_.videoRunningAtClose = video_.Started();
    auto job = UpgradeOwner::Instance().Current();
    probe_.upgradeRunningAtClose = job && job->Running();
    ++probe_.closes;
  }
  int Send(std::span<const std::uint8_t> frame) override { return inner_->Send(frame); }
  int Next(CapturedFrame& frame) override { return inner_->Next(frame); }
  void BreakLoop() override { inner_->BreakLoop(); }
  std::string Name() const override { return inner_->Name(); }

 private:
  std::unique_ptr<CaptureHandle> inner_;
  VideoPath& video_;
  CloseProbe& probe_;
};

// The window's end while video runs and an upgrade sends: both video threads and the upgrade
// worker have ended before the handle is closed (TSan/ASan would also see a use after close).
TEST(LinkSession, TeardownStopsEveryThreadBeforeTheHandleCloses) {
  char pattern[] = "/tmp/tessaro-image-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  const std::vector<std::uint8_t> image(256 * 1024, 0x5A);
  ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ::close(fd);

  CloseProbe probe;
  {
    VideoPath video(nullptr, nullptr);
    LinkSessionHooks hooks = DefaultLinkSessionHooks();
    auto open = hooks.open;
    hooks.open = [&, open](const AdapterEntry& entry) {
      OpenedAdapter opened = open(entry);
      opened.captureHandle =
          std::make_unique<ProbeHandle>(std::move(opened.captureHandle), video, probe);
      return opened;
    };
    LinkSession session(video, hooks);
    session.Adapters().Fill({}, true);
    ASSERT_EQ(session.ToggleDevice(0).kind, DeviceToggleOutcome::Kind::Opened);
    ASSERT_TRUE(session.StartVideo());
    auto job = UpgradeOwner::Instance().Start(session.Handle(), pattern);
    ASSERT_TRUE(job);
    ASSERT_TRUE(WaitFor([&] { return job->Progress() > 0; }));
    ASSERT_TRUE(job->Running());
    session.Shutdown();
    EXPECT_FALSE(job->Running());
    EXPECT_EQ(probe.closes.load(), 1);
  }
  ::unlink(pattern);
  EXPECT_EQ(probe.closes.load(), 1);
  EXPECT_FALSE(probe.videoRunningAtClose.load());
  EXPECT_FALSE(probe.upgradeRunningAtClose.load());
}

}  // namespace
}  // namespace tessaro
