// The bench session: opening and closing, camera identification and its driver, Init, the
// failures that must reach the front end, the link's daily events and their recovery, the
// upgrade's rules and the teardown order.
#include "session/bench_session.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/sony138_driver.h"
#include "link/privilege_hint.h"
#include "support/scripted_link.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using testing::WaitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LinkScript;

class RecordingDisplay : public StatusDisplay {
 public:
  void ShowFrameRate(std::string_view text) override { texts["fps"] = text; }
  void ShowVersion(std::string_view text) override { texts["version"] = text; }
  void ShowCameraType(std::string_view text) override { texts["type"] = text; }
  void BeginInit() override { events.push_back("begin"); }
  void EndInit() override { events.push_back("end"); }
  void InitFailed(std::string_view detail) override {
    events.push_back("Init Failed");
    details.emplace_back(detail);
  }
  std::map<std::string, std::string> texts;
  std::vector<std::string> events;
  std::vector<std::string> details;
};

// Every event the session sends, for the test to look at from its own thread.
class EventLog : public SessionListener {
 public:
  void OnSessionEvent(const SessionEvent& event) override {
    std::lock_guard lock(lock_);
    events_.push_back(event);
  }
  template <typename Kind>
  std::vector<SessionEvent> Of() {
    std::lock_guard lock(lock_);
    std::vector<SessionEvent> found;
    for (const SessionEvent& e : events_) {
      if (e.As<Kind>() != nullptr) found.push_back(e);
    }
    return found;
  }
  std::vector<SessionEvent> All() {
    std::lock_guard lock(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::vector<SessionEvent> events_;
};

SessionOptions SimOptions(SimConfig config = {}) {
  SessionOptions options;
  options.simConfig = config;
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  return options;
}

// A session on a scripted adapter "eth7".
struct ScriptedSession {
  ScriptedSession() : ScriptedSession(std::make_unique<SessionOptions>()) {}
  explicit ScriptedSession(SessionOptions options)
      : ScriptedSession(std::make_unique<SessionOptions>(std::move(options))) {}
  // Through the heap: GCC 12 at -O3 takes a defaulted options argument for uninitialised.
  explicit ScriptedSession(std::unique_ptr<SessionOptions> owned)
      : script(std::make_shared<LinkScript>()) {
    SessionOptions& options = *owned;
    options.open = [s = script](const std::string& name) { return testing::OpenScripted(s, name); };
    options.interfaceFacts = [s = script](const std::string&) { return s->Facts(); };
    options.factsPeriod = 50ms;
    options.reopenPeriod = 100ms;
    options.cameraStaleAfter = 500ms;
    session = std::make_unique<BenchSession>(std::move(options));
    session->SetListener(&log);
  }
  ~ScriptedSession() { session.reset(); }
  std::shared_ptr<LinkScript> script;
  EventLog log;
  std::unique_ptr<BenchSession> session;
};

// Runs `body` with the working directory switched to a fresh folder.
void InTempDir(const std::function<void(const fs::path&)>& body) {
  const testing::TempFolder dir("tessaro-session");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.Path());
  body(dir.Path());
  fs::current_path(cwd);
}

// Catches a failed open that leaves the session half open, loses the library's reason, or
// gives a privilege hint that cannot be pasted (no sudo, no full path), and an unknown adapter
// answered with a privilege question.
TEST(BenchSession, FailedOpensSayWhyAndStayClosed) {
  ScriptedSession s;
  s.script->failOpen = true;
  for (int press = 1; press <= 2; ++press) {
    const Result<void> opened = s.session->Open("eth7");
    ASSERT_FALSE(opened.Ok());
    EXPECT_EQ(opened.Kind(), FailureKind::kPermission);
    EXPECT_NE(opened.Reason().find("You don't have permission"), std::string::npos);
    EXPECT_FALSE(s.session->IsOpen());
    EXPECT_EQ(s.session->Phase(), LinkPhase::kClosed);
  }

  BenchSession real(SimOptions());
  const Result<void> unknown = real.Open("tessaro-no-such-if0");
  ASSERT_FALSE(unknown.Ok());
  EXPECT_EQ(unknown.Kind(), FailureKind::kAdapter);
  EXPECT_NE(unknown.Reason().find("no such adapter: tessaro-no-such-if0"), std::string::npos);
  EXPECT_EQ(unknown.Reason().find("setcap"), std::string::npos);
}

// Before any packet: 0/s, version -1, "err", no driver, and an Init request stays pending.
TEST(BenchSession, StatusTickBeforeFirstPacket) {
  BenchSession session(SimOptions());
  RecordingDisplay display;
  ASSERT_TRUE(session.Open("sim").Ok());
  session.RequestInit();
  session.StatusTick(display, false, false);
  EXPECT_EQ(display.texts["fps"], "0/s Total 0Frames");
  EXPECT_EQ(display.texts["version"], "Version -1");
  EXPECT_EQ(display.texts["type"], "err");
  EXPECT_FALSE(session.HasDriver());
  EXPECT_TRUE(session.InitPending());
  EXPECT_TRUE(display.events.empty());
}

// Open, video, tick: type, version and a non-zero frame rate; close and open again: a fresh
// driver for the board found then, and the status bytes kept meanwhile.
TEST(BenchSession, OpenVideoTickCloseReopen) {
  BenchSession session(SimOptions());
  RecordingDisplay display;
  ASSERT_TRUE(session.Open("sim").Ok());
  EXPECT_FALSE(session.Open("sim").Ok());  // one adapter at a time
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(session.StartVideo().Ok());  // a second press does nothing
  ASSERT_TRUE(WaitUntil([&] { return session.FrameCount() >= 2 && session.Camera().known; }));
  session.StatusTick(display, false, false);
  EXPECT_EQ(display.texts["type"], "NT99141");
  EXPECT_EQ(display.texts["version"], "Version 1");
  int perSecond = 0, total = 0;
  ASSERT_EQ(std::sscanf(display.texts["fps"].c_str(), "%d/s Total %dFrames", &perSecond, &total),
            2);
  EXPECT_GT(perSecond, 0);
  EXPECT_TRUE(session.HasDriver());
  EXPECT_EQ(session.Geometry(), (FrameGeometry{1280, 720}));

  session.Close();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_FALSE(session.Video().Started());
  EXPECT_FALSE(session.HasDriver());
  EXPECT_EQ(session.Phase(), LinkPhase::kClosed);
  EXPECT_EQ(session.Camera().lastType, 5);  // the status bytes stay as they were

  ASSERT_TRUE(session.Open("sim").Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));
  session.StatusTick(display, false, false);
  EXPECT_TRUE(session.HasDriver());
}

// In full screen the tick leaves the three readouts alone but identification goes on.
TEST(BenchSession, FullScreenTickWritesNoReadouts) {
  BenchSession session(SimOptions());
  RecordingDisplay display;
  ASSERT_TRUE(session.Open("sim").Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));
  session.StatusTick(display, true, false);
  EXPECT_TRUE(display.texts.empty());
  EXPECT_TRUE(session.HasDriver());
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
  BenchSession session(SimOptions(config));
  RecordingDisplay display;
  ASSERT_TRUE(session.Open("sim").Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));
  session.StatusTick(display, false, false);
  EXPECT_EQ(display.texts["type"], c.text);
  // The driver's model shows in what a setting reports, whether or not it has that setting.
  const std::string model = std::string(c.text) + " (type " + std::to_string(c.code) + ")";
  const Result<DriverReport> sent = session.ApplySetting(ImageSetting::kBrightness, 100, "test");
  if (*c.driver == typeid(Nt99141Driver) || *c.driver == typeid(Ov10633Driver)) {
    ASSERT_TRUE(sent.Ok()) << sent.Reason();
    EXPECT_EQ(sent->camera, model);
  } else {
    ASSERT_FALSE(sent.Ok());
    EXPECT_EQ(sent.Kind(), FailureKind::kUnsupported);
    EXPECT_EQ(sent.Reason(),
              "the driver for " + model + " has no brightness setting; nothing was sent");
  }
}

INSTANTIATE_TEST_SUITE_P(TypeCodes, DriverPerType,
                         ::testing::Values(DriverCase{0, "aptina", &typeid(SensorDriver)},
                                           DriverCase{1, "OV", &typeid(Ov10633Driver)},
                                           DriverCase{2, "Unknow", &typeid(SensorDriver)},
                                           DriverCase{3, "OV-IR", &typeid(Ov10633Driver)},
                                           DriverCase{5, "NT99141", &typeid(Nt99141Driver)},
                                           DriverCase{8, "SONY138", &typeid(Sony138Driver)},
                                           DriverCase{255, "Unknow", &typeid(SensorDriver)}));

// Catches the old type's driver serving a board that rebooted as another camera (Brightness
// written to the NT99141's bus on an OV10633), and a change that is neither journalled nor said.
TEST(BenchSession, ARebootedBoardIsANewBoard) {
  BenchSession session(SimOptions());
  EventLog log;
  session.SetListener(&log);
  ASSERT_TRUE(session.Open("sim").Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));
  Result<DriverReport> before =
      session.ApplySetting(ImageSetting::kBrightness, 100, "Brightness slider");
  ASSERT_TRUE(before.Ok()) << before.Reason();
  EXPECT_EQ(before->busAddress, 0x54);

  session.Simulator()->SetType(1);
  session.Simulator()->SetVersion(2);
  ASSERT_TRUE(WaitUntil([&] { return !log.Of<CameraChanged>().empty(); }));
  const SessionEvent changed = log.Of<CameraChanged>().front();
  EXPECT_EQ(EventText(changed, true), "camera changed: NT99141 v1 → OV v2");
  const Result<DriverReport> after =
      session.ApplySetting(ImageSetting::kBrightness, 100, "Brightness slider");
  ASSERT_TRUE(after.Ok()) << after.Reason();
  EXPECT_EQ(after->busAddress, 0x60);
  EXPECT_EQ(after->camera, "OV (type 1)");
  bool noted = false;
  for (const JournalEntry& e : session.Journal().Entries()) {
    if (e.note)
      noted = session.Journal().OriginText(e.origin) == "camera changed: NT99141 v1 → OV v2";
  }
  EXPECT_TRUE(noted);
  session.SetListener(nullptr);
}

// Init without the table file reports "Init Failed" with the file and folder; with it, the
// table goes out. Both times the button is busy during Init and comes back afterwards; a base
// driver's Init always fails.
TEST(BenchSession, InitWithAndWithoutTableFile) {
  InTempDir([](const fs::path& dir) {
    BenchSession session(SimOptions());
    RecordingDisplay display;
    ASSERT_TRUE(session.Open("sim").Ok());
    ASSERT_TRUE(session.StartVideo().Ok());
    ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));

    session.RequestInit();
    session.StatusTick(display, false, true);
    EXPECT_EQ(display.events, (std::vector<std::string>{"begin", "Init Failed", "end"}));
    ASSERT_EQ(display.details.size(), 1u);
    EXPECT_NE(display.details[0].find("NT99141_Setting.txt"), std::string::npos);
    EXPECT_FALSE(session.InitPending());
    session.StatusTick(display, false, true);  // served once only
    EXPECT_EQ(display.events.size(), 3u);

    { std::ofstream(dir / "NT99141_Setting.txt") << "{0x3021,0x12},\n{0x3022,0x34},\n"; }
    session.RequestInit();
    session.StatusTick(display, false, true);
    EXPECT_EQ(display.events.size(), 5u);
    BoardSimulator* sim = session.Simulator();
    ASSERT_TRUE(WaitUntil([&] { return sim->Commands().ReadRegister(0x54, 0x3022).has_value(); }));
    EXPECT_EQ(sim->Commands().ReadRegister(0x54, 0x3021), std::optional<std::uint8_t>(0x12));
  });
  SimConfig aptina;
  aptina.type = 0;
  BenchSession session(SimOptions(aptina));
  ASSERT_TRUE(session.Open("sim").Ok());
  ASSERT_TRUE(session.StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return session.Camera().known; }));
  EXPECT_FALSE(session.InitCamera(false).Ok());
}

struct SwallowCase {
  const char* name;
  std::function<void(ScriptedSession&)> arrange;
  // Does the failing thing and gives what the front end is told.
  std::function<std::string(ScriptedSession&)> act;
  const char* expected;  // a part of what it is told
};

class SwallowedFailures : public ::testing::TestWithParam<SwallowCase> {};

// Catches a failure that dies between the layers instead of reaching the front end: an open
// that fails, a send the link refuses (and a journal that records it as sent), a read that
// fails (the receive thread ending in silence), a thread that cannot start.
TEST_P(SwallowedFailures, ReachTheFrontEndWithTheirReason) {
  const SwallowCase& c = GetParam();
  ScriptedSession s;
  c.arrange(s);
  const std::string told = c.act(s);
  EXPECT_NE(told.find(c.expected), std::string::npos) << told;
}

std::string OpenAndIdentify(ScriptedSession& s) {
  if (!s.session->Open("eth7").Ok() || !s.session->StartVideo().Ok()) return "open failed";
  return WaitUntil([&] { return s.session->Camera().known; }) ? "" : "no camera";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwallowedFailures,
    ::testing::Values(
        SwallowCase{"open", [](ScriptedSession& s) { s.script->exists = false; },
                    [](ScriptedSession& s) { return s.session->Open("eth7").Reason(); },
                    "no such adapter: eth7"},
        SwallowCase{"send", [](ScriptedSession&) {},
                    [](ScriptedSession& s) {
                      if (const std::string why = OpenAndIdentify(s); !why.empty()) return why;
                      s.script->failSends = true;
                      const std::size_t journalled = s.session->Journal().Size();
                      const Result<DriverReport> sent =
                          s.session->ApplySetting(ImageSetting::kContrast, 200, "Contrast slider");
                      if (sent.Ok()) return std::string("reported as sent");
                      if (s.session->Journal().Size() != journalled)
                        return std::string("journalled as sent");
                      return sent.Reason();
                    },
                    "sending on eth7 failed: Network is down"},
        SwallowCase{
            "read",
            [](ScriptedSession& s) { s.script->errorText = "read error on eth7: Network is down"; },
            [](ScriptedSession& s) {
              if (const std::string why = OpenAndIdentify(s); !why.empty()) return why;
              s.script->exists = false;  // held away, so that the state stays to be read
              s.script->mode = LinkScript::kError;
              if (!WaitUntil(
                      [&] { return s.session->Condition().state == LinkState::kAdapterGone; })) {
                return std::string("not said");
              }
              const auto events = s.log.Of<LinkChanged>();
              return events.empty() ? std::string("no event") : EventText(events.back(), true);
            },
            "adapter eth7 gone, waiting for it to return (read error on eth7: Network is down)"},
        SwallowCase{"thread", [](ScriptedSession&) {},
                    [](ScriptedSession& s) {
                      if (!s.session->Open("eth7").Ok()) return std::string("open failed");
                      // A stack larger than the address space: no thread can be made.
                      pthread_attr_t attr;
                      pthread_getattr_default_np(&attr);
                      pthread_attr_t huge;
                      pthread_attr_init(&huge);
                      pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
                      pthread_setattr_default_np(&huge);
                      const Result<void> started = s.session->StartVideo();
                      pthread_setattr_default_np(&attr);
                      pthread_attr_destroy(&huge);
                      pthread_attr_destroy(&attr);
                      if (started.Ok()) return std::string("reported as started");
                      if (s.session->VideoRunning()) return std::string("left running");
                      return started.Reason();
                    },
                    "a video thread could not be started"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct EventStep {
  const char* what;
  std::function<void(LinkScript&)> act;
  LinkState state;
  const char* text;  // the start of the condition's English text
};

// Catches a board power cycle, a link drop, a vanished adapter or a capture error that the
// session does not say, or does not recover from by itself (video resumes, counters go on, the
// adapter is reopened under its name).
TEST(BenchSessionEvents, EachEventIsSaidAndRecovered) {
  ScriptedSession s;
  ASSERT_TRUE(s.session->Open("eth7").Ok());
  ASSERT_TRUE(s.session->StartVideo().Ok());
  const std::vector<EventStep> steps = {
      {"streaming", [](LinkScript&) {}, LinkState::kStreaming, "streaming"},
      {"board off", [](LinkScript& l) { l.mode = LinkScript::kSilent; }, LinkState::kNoVideo,
       "no video from the board for 1 s (link up)"},
      {"cable out", [](LinkScript& l) { l.carrier = false; }, LinkState::kLinkDown,
       "link down (no carrier) for "},
      {"cable in, board on",
       [](LinkScript& l) {
         l.carrier = true;
         l.mode = LinkScript::kStreaming;
       },
       LinkState::kStreaming, "streaming"},
      {"adapter unplugged",
       [](LinkScript& l) {
         l.errorText = "The interface disappeared";
         l.exists = false;
         l.mode = LinkScript::kError;
       },
       LinkState::kAdapterGone,
       "adapter eth7 gone, waiting for it to return (The interface disappeared)"},
      {"adapter back",
       [](LinkScript& l) {
         l.mode = LinkScript::kStreaming;
         l.exists = true;
       },
       LinkState::kStreaming, "streaming"},
      {"capture error",
       [](LinkScript& l) {
         l.errorText = "read error: Message too long";
         l.mode = LinkScript::kError;
       },
       LinkState::kCaptureError, "capture error: read error: Message too long"},
      {"it clears", [](LinkScript& l) { l.mode = LinkScript::kStreaming; }, LinkState::kStreaming,
       "streaming"},
  };
  std::uint64_t frames = 0;
  for (const EventStep& step : steps) {
    step.act(*s.script);
    ASSERT_TRUE(WaitUntil([&] { return s.session->Condition().state == step.state; })) << step.what;
    const std::string text = LinkConditionText(s.session->Condition(), "eth7", true);
    EXPECT_EQ(text.rfind(step.text, 0), 0u) << step.what << ": " << text;
    if (step.state == LinkState::kStreaming) {
      // The counters go on from where they were; the video resumes without a click.
      ASSERT_TRUE(WaitUntil([&] { return s.session->Stats().framesCompleted > frames; }))
          << step.what;
      frames = s.session->Stats().framesCompleted;
    }
  }
  EXPECT_EQ(s.script->opens.load(), 3);  // reopened after the unplug and after the error
  EXPECT_GE(s.log.Of<AdapterReopened>().size(), 2u);
  EXPECT_GE(s.log.Of<LinkChanged>().size(), steps.size() - 1);
  // In the order they happened, none stale: after "adapter is back" the link's next state is
  // not the end that took the adapter away.
  const std::vector<SessionEvent> all = s.log.All();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].As<AdapterReopened>() == nullptr) continue;
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const LinkChanged* next = all[j].As<LinkChanged>();
      if (next == nullptr) continue;
      EXPECT_EQ(next->link.reason.find("The interface disappeared"), std::string::npos)
          << EventText(all[j], true);
      break;
    }
  }
}

// Catches type, version and alarm shown from a board that has stopped talking.
TEST(BenchSessionEvents, ASilentBoardIsUnknownAfterAFewSeconds) {
  ScriptedSession s;
  RecordingDisplay display;
  ASSERT_TRUE(s.session->Open("eth7").Ok());
  ASSERT_TRUE(s.session->StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return s.session->Camera().known; }));
  s.session->StatusTick(display, false, false);
  EXPECT_EQ(display.texts["type"], "NT99141");
  s.script->mode = LinkScript::kSilent;
  ASSERT_TRUE(WaitUntil([&] { return !s.session->Camera().known; }));
  s.session->StatusTick(display, false, false);
  EXPECT_EQ(display.texts["type"], "err");
  EXPECT_EQ(display.texts["version"], "Version -1");
  EXPECT_EQ(s.session->Camera().identity, CameraIdentity{});
}

// Catches a front end's line that prints counters beside the board and link of an older look:
// frames counted, yet no board known and the link said silent. The monitor here looks only when
// woken, so only the asked-for look can see the stream.
TEST(BenchSessionEvents, ALookAskedForSeesEveryPacketCountedBeforeIt) {
  SessionOptions options;
  options.monitorPeriod = std::chrono::hours(1);
  ScriptedSession s(std::move(options));
  s.script->mode = LinkScript::kSilent;
  ASSERT_TRUE(s.session->Open("eth7").Ok());
  ASSERT_TRUE(s.session->StartVideo().Ok());
  s.session->LookNow();
  EXPECT_FALSE(s.session->Camera().known);
  EXPECT_EQ(s.session->Condition().state, LinkState::kNoVideo);
  s.script->mode = LinkScript::kStreaming;
  ASSERT_TRUE(WaitUntil([&] { return s.session->Stats().framesCompleted > 0; }));
  s.session->LookNow();
  EXPECT_TRUE(s.session->Camera().known);
  EXPECT_EQ(s.session->Condition().state, LinkState::kStreaming);
}

// Catches an MTU too small for 1080p that nobody mentions, and a fix that does not paste.
TEST(BenchSessionEvents, LowMtuIsSaidWithTheFix) {
  ScriptedSession s;
  s.script->mtu = 1500;
  ASSERT_TRUE(s.session->Open("eth7").Ok());
  ASSERT_TRUE(WaitUntil([&] { return !s.log.Of<MtuTooLow>().empty(); }));
  EXPECT_TRUE(s.session->MtuTooLowFor1080p());
  EXPECT_EQ(
      EventText(s.log.Of<MtuTooLow>().front(), true),
      "the MTU 1500 of eth7 is below the 1992 that 1080p needs, so 1080p packets are dropped; "
      "fix: sudo ip link set dev eth7 mtu 1992");
}

// Catches a recording that keeps counting after its adapter vanished or throws away what it
// had (it must end whole under its name, saying why), and one whose writes fail (a full disk)
// that runs on until Stop instead of ending at once with the reason, its target untouched.
TEST(BenchSessionRecording, EndsWholeWhenTheAdapterGoesAndAtOnceWhenWritesFail) {
  InTempDir([](const fs::path& dir) {
    ScriptedSession s;
    ASSERT_TRUE(s.session->Open("eth7").Ok());
    ASSERT_TRUE(s.session->StartVideo().Ok());
    const std::string kept = (dir / "kept.pcap").string();
    ASSERT_TRUE(s.session->StartRecording(kept).Ok());
    ASSERT_TRUE(WaitUntil([&] { return s.session->Recording().frames >= 2; }));
    s.script->errorText = "The interface disappeared";
    s.script->exists = false;
    s.script->mode = LinkScript::kError;
    ASSERT_TRUE(WaitUntil([&] { return !s.session->Recording().active; }));
    ASSERT_TRUE(WaitUntil([&] { return s.log.Of<RecordingEnded>().size() == 1; }));
    const RecordingEnded gone = *s.log.Of<RecordingEnded>()[0].As<RecordingEnded>();
    EXPECT_TRUE(gone.kept);
    EXPECT_EQ(gone.path, kept);
    EXPECT_NE(gone.reason.find("The interface disappeared"), std::string::npos) << gone.reason;
    ASSERT_TRUE(fs::is_regular_file(kept));
    EXPECT_EQ(fs::file_size(kept), gone.bytes);
    EXPECT_GT(gone.bytes, 24u + 2 * (16 + kLayout720.minLength));  // a header and some packets

    s.script->exists = true;
    s.script->mode = LinkScript::kStreaming;
    ASSERT_TRUE(WaitUntil([&] { return s.session->Condition().state == LinkState::kStreaming; }));
    // As a full disk would, for this process only: writes beyond 300 kB fail.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 300'000;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string full = (dir / "full.pcap").string();
    const Result<void> started = s.session->StartRecording(full);
    const bool ended = started.Ok() && WaitUntil([&] { return !s.session->Recording().active; });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(started.Ok()) << started.Reason();
    ASSERT_TRUE(ended) << "the recording ran on after its writes failed";
    ASSERT_TRUE(WaitUntil([&] { return s.log.Of<RecordingEnded>().size() == 2; }));
    const RecordingEnded failed = *s.log.Of<RecordingEnded>()[1].As<RecordingEnded>();
    EXPECT_FALSE(failed.kept);
    EXPECT_NE(failed.reason.find("File too large; nothing written to " + full), std::string::npos)
        << failed.reason;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept.pcap"})
        << "no temporary file, no half-written target";
  });
}

// Catches an upgrade that waits for good on a silent board (the window's upgrade stayed at
// "66 %"), and an image the frame cannot describe sent with its block count cut to 16 bits.
TEST(BenchSessionUpgrade, SilentBoardFailsWithinTheTimeOutAndLongImagesAreRefused) {
  InTempDir([](const fs::path& dir) {
    SimConfig config;
    config.faults.noAck = true;
    SessionOptions options = SimOptions(config);
    options.ackTimeout = 300ms;
    BenchSession session(std::move(options));
    EventLog log;
    session.SetListener(&log);
    ASSERT_TRUE(session.Open("sim").Ok());
    { std::ofstream(dir / "image.bin", std::ios::binary) << std::string(1000, 'x'); }
    { std::ofstream(dir / "long.bin", std::ios::binary) << std::string(4'194'304, 'x'); }

    const auto refused = session.StartUpgrade((dir / "long.bin").string());
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(refused.Reason().find("at most 65535 fit the upgrade frame"), std::string::npos);
    EXPECT_EQ(session.Simulator()->Stats().upgradeFrames, 0u);

    const auto start = std::chrono::steady_clock::now();
    auto started = session.StartUpgrade((dir / "image.bin").string());
    ASSERT_TRUE(started.Ok()) << started.Reason();
    EXPECT_TRUE(session.VideoRunning());  // the acknowledgements come with the video
    ASSERT_TRUE(WaitUntil([&] { return !(*started)->Running(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ((*started)->End(), UpgradeEnd::kNoAck);
    ASSERT_TRUE(WaitUntil([&] { return !log.Of<UpgradeEnded>().empty(); }));
    EXPECT_EQ(EventText(log.Of<UpgradeEnded>().front(), true),
              "Upgrade failed: no acknowledgement for start frame 1 of 3 for 0.3 s");
    session.SetListener(nullptr);
  });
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
  ProbeHandle(std::unique_ptr<CaptureHandle> inner, std::function<void()> atClose)
      : inner_(std::move(inner)), atClose_(std::move(atClose)) {}
  ~ProbeHandle() override { atClose_(); }
  Result<void> Send(std::span<const std::uint8_t> frame) override { return inner_->Send(frame); }
  int Next(CapturedFrame& frame) override { return inner_->Next(frame); }
  void BreakLoop() override { inner_->BreakLoop(); }
  std::string Name() const override { return inner_->Name(); }

 private:
  std::unique_ptr<CaptureHandle> inner_;
  std::function<void()> atClose_;
};

// The session's end while video runs and an upgrade sends: both video threads and the upgrade
// worker have ended before the handle is closed (TSan/ASan would also see a use after close).
TEST(BenchSession, TeardownStopsEveryThreadBeforeTheHandleCloses) {
  char pattern[] = "/tmp/tessaro-image-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  const std::vector<std::uint8_t> image(256 * 1024, 0x5A);
  ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ::close(fd);

  CloseProbe probe;
  {
    BenchSession* self = nullptr;
    SessionOptions options = SimOptions();
    options.open = [&](const std::string& name) {
      OpenedAdapter opened = OpenAdapterByName(name);
      opened.captureHandle = std::make_unique<ProbeHandle>(std::move(opened.captureHandle), [&] {
        probe.videoRunningAtClose = self->Video().Started();
        probe.upgradeRunningAtClose = self->UpgradeRunning();
        ++probe.closes;
      });
      return opened;
    };
    BenchSession session(std::move(options));
    self = &session;
    ASSERT_TRUE(session.Open("sim").Ok());
    auto job = session.StartUpgrade(pattern);
    ASSERT_TRUE(job.Ok()) << job.Reason();
    ASSERT_TRUE(WaitUntil([&] { return (*job)->Progress() > 0; }));
    ASSERT_TRUE((*job)->Running());
  }
  ::unlink(pattern);
  EXPECT_EQ(probe.closes.load(), 1);
  EXPECT_FALSE(probe.videoRunningAtClose.load());
  EXPECT_FALSE(probe.upgradeRunningAtClose.load());
}

}  // namespace
}  // namespace tessaro
