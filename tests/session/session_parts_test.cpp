// The bench session's parts on their own, without its monitor thread, looked at on a clock the
// test moves: the link's phases, its guard and its reopen; the camera's freshness and a new
// board; what the upgrade's watch says.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/camera_control.h"
#include "session/link_supervisor.h"
#include "session/upgrade_watch.h"
#include "support/scripted_link.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using testing::WaitUntil;

using namespace std::chrono_literals;
using testing::LinkScript;
using Clock = std::chrono::steady_clock;

std::vector<std::string_view> KindsOf(const std::vector<SessionEvent>& events) {
  std::vector<std::string_view> kinds;
  for (const SessionEvent& e : events) kinds.push_back(EventKindName(e));
  return kinds;
}

// The link's part and what it borrows, on a scripted adapter; the test's clock starts at t0.
struct LinkParts {
  LinkParts() : script(std::make_shared<LinkScript>()) {
    options.open = [s = script](const std::string& name) { return testing::OpenScripted(s, name); };
    options.interfaceFacts = [s = script](const std::string&) { return s->Facts(); };
    options.reopenPeriod = 1s;
    options.factsPeriod = 1s;
    options.cameraStaleAfter = 3s;
    link = std::make_unique<LinkSupervisor>(
        options, video, handle, upgrade, recording,
        LinkHooks{[this] { ++boardsForgotten; }, [this] { ++driversDropped; }});
  }
  ~LinkParts() { link->Close(); }

  // Looks at `at` and keeps what was said.
  LinkLook Look(Clock::time_point at) { return link->Observe(at, said); }

  std::shared_ptr<LinkScript> script;
  SessionOptions options;
  VideoPath video{nullptr, nullptr};
  SessionHandle handle;
  UpgradeRunner upgrade{UpgradeLink{&handle, &video.upgradeAck, {}, 1s, {}}};
  RecordingKeeper recording;
  int boardsForgotten = 0;
  int driversDropped = 0;
  std::unique_ptr<LinkSupervisor> link;
  std::vector<SessionEvent> said;
  const Clock::time_point t0 = Clock::now();
};

// Drops the link as an unplugged adapter does and waits for the look that sees it.
void Unplug(LinkParts& p, Clock::time_point at) {
  p.script->errorText = "The interface disappeared";
  p.script->exists = false;
  p.script->mode = LinkScript::kError;
  ASSERT_TRUE(WaitUntil([&] { return p.video.Ended().has_value(); }));
  p.Look(at);
  ASSERT_EQ(p.link->Phase(), LinkPhase::kAway);
}

struct GuardCase {
  const char* phase;
  std::function<void(LinkParts&)> arrange;
  LinkPhase expected;
  // What each need is told: empty when it is granted.
  const char* open;
  const char* link;
  const char* send;
};

class LinkGuard : public ::testing::TestWithParam<GuardCase> {};

// Catches a phase that lets a send through onto a replayed file or a vanished adapter, refuses
// what it can do, or says a reason other than its own (the one text every sender shows).
TEST_P(LinkGuard, EachPhaseGrantsOrRefusesWithItsReason) {
  const GuardCase& c = GetParam();
  LinkParts p;
  c.arrange(p);
  ASSERT_EQ(p.link->Phase(), c.expected) << LinkPhaseName(p.link->Phase());
  const std::pair<LinkNeed, const char*> needs[] = {
      {LinkNeed::kOpen, c.open}, {LinkNeed::kLink, c.link}, {LinkNeed::kSend, c.send}};
  for (const auto& [need, told] : needs) {
    const Result<void> granted = p.link->Require(need);
    EXPECT_EQ(granted.Ok() ? std::string() : granted.Reason(), told)
        << c.phase << ", need " << static_cast<int>(need);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, LinkGuard,
    ::testing::Values(
        GuardCase{"closed", [](LinkParts&) {}, LinkPhase::kClosed, "no adapter is open",
                  "no adapter is open", "no adapter is open"},
        GuardCase{"attached", [](LinkParts& p) { ASSERT_TRUE(p.link->Open("eth7").Ok()); },
                  LinkPhase::kAttached, "", "", ""},
        GuardCase{"replay", [](LinkParts& p) { ASSERT_TRUE(p.link->Open("file:a.pcap").Ok()); },
                  LinkPhase::kReplay, "", "",
                  "file:a.pcap is a capture file replayed read-only; nothing can be sent on it"},
        GuardCase{"away",
                  [](LinkParts& p) {
                    ASSERT_TRUE(p.link->Open("eth7").Ok());
                    ASSERT_TRUE(p.link->StartVideo().Ok());
                    Unplug(p, p.t0);
                  },
                  LinkPhase::kAway, "", "eth7 is gone", "eth7 is gone"},
        GuardCase{"closed again",
                  [](LinkParts& p) {
                    ASSERT_TRUE(p.link->Open("eth7").Ok());
                    ASSERT_EQ(p.link->Close(), std::optional<std::string>("eth7"));
                    EXPECT_EQ(p.link->Close(), std::nullopt);
                  },
                  LinkPhase::kClosed, "no adapter is open", "no adapter is open",
                  "no adapter is open"}),
    [](const auto& paramInfo) {
      std::string name = paramInfo.param.phase;
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

// Catches a reopen tried before its period (an adapter hammered ten times a second), one never
// tried, a reopened link whose video does not resume with its counters, and an adapter still
// missing that is opened anyway.
TEST(LinkSupervisorReopen, ReopensOnItsScheduleAndResumesTheVideo) {
  LinkParts p;
  ASSERT_TRUE(p.link->Open("eth7").Ok());
  EXPECT_EQ(p.boardsForgotten, 1);
  ASSERT_TRUE(p.link->StartVideo().Ok());
  ASSERT_TRUE(WaitUntil([&] { return p.video.Stats().framesCompleted >= 1; }));
  const std::uint64_t frames = p.video.Stats().framesCompleted;
  Unplug(p, p.t0);
  EXPECT_EQ(p.handle.Attached(), false);
  EXPECT_EQ(p.link->Condition().state, LinkState::kAdapterGone);

  p.Look(p.t0 + 1500ms);  // due, but the adapter is still missing
  EXPECT_EQ(p.script->opens.load(), 1);
  p.script->exists = true;
  p.script->mode = LinkScript::kStreaming;
  p.Look(p.t0 + 2000ms);  // not due again before 2.5 s
  EXPECT_EQ(p.script->opens.load(), 1);
  EXPECT_EQ(p.link->Phase(), LinkPhase::kAway);
  p.said.clear();
  p.Look(p.t0 + 2600ms);
  EXPECT_EQ(p.script->opens.load(), 2);
  EXPECT_EQ(p.link->Phase(), LinkPhase::kAttached);
  EXPECT_TRUE(p.link->Require(LinkNeed::kSend).Ok());
  ASSERT_FALSE(p.said.empty());
  EXPECT_NE(p.said.front().As<AdapterReopened>(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return p.video.Stats().framesCompleted > frames; }));
  EXPECT_EQ(p.boardsForgotten, 1) << "a reopen is the same board, not a new one";
}

// Catches a reopen whose video could not start again being thrown away: the link was left
// attached and silent, said to be streaming soon, and never tried again.
TEST(LinkSupervisorReopen, AVideoThatCannotRestartDropsTheLinkAgainWithWhy) {
  LinkParts p;
  ASSERT_TRUE(p.link->Open("eth7").Ok());
  ASSERT_TRUE(p.link->StartVideo().Ok());
  Unplug(p, p.t0);
  p.script->exists = true;
  p.script->mode = LinkScript::kStreaming;
  // A stack larger than the address space: no thread can be made at the reopen.
  pthread_attr_t saved;
  pthread_getattr_default_np(&saved);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
  pthread_setattr_default_np(&huge);
  p.Look(p.t0 + 1100ms);
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_EQ(p.script->opens.load(), 2);
  EXPECT_EQ(p.link->Phase(), LinkPhase::kAway);
  const Result<void> sends = p.link->Require(LinkNeed::kSend);
  ASSERT_FALSE(sends.Ok());
  EXPECT_NE(sends.Reason().find("restarting the video on eth7 failed: "), std::string::npos)
      << sends.Reason();
  EXPECT_EQ(p.link->Condition().state, LinkState::kCaptureError);
  p.Look(p.t0 + 2200ms);  // tried again, and this time it starts
  EXPECT_EQ(p.link->Phase(), LinkPhase::kAttached);
  EXPECT_TRUE(p.video.Started());
}

// Catches an MTU warning said on every look, or not at all for an interface below 1080p's.
TEST(LinkSupervisorLook, SaysALowMtuOncePerOpen) {
  LinkParts p;
  p.script->mtu = 1500;
  ASSERT_TRUE(p.link->Open("eth7").Ok());
  p.Look(p.t0);
  p.Look(p.t0 + 2s);
  EXPECT_EQ(KindsOf(p.said), (std::vector<std::string_view>{"link", "mtu_too_low"}));
  EXPECT_EQ(p.said[1].As<MtuTooLow>()->fix, "sudo ip link set dev eth7 mtu 1992");
  (void)p.link->Close();
  ASSERT_TRUE(p.link->Open("eth7").Ok());
  p.said.clear();
  p.Look(p.t0 + 3s);
  EXPECT_EQ(KindsOf(p.said).back(), "mtu_too_low");
}

// The camera's part beside a closed link: its looks are driven by the test's clock and the
// status bytes it writes.
struct CameraParts {
  CameraParts() { camera.ForgetBoard(); }
  void Status(int type, int version) {
    link.video.status.type = type;
    link.video.status.version = version;
  }
  LinkParts link;
  RegisterJournal journal;
  CameraControl camera{link.options, *link.link, link.video, link.handle, journal};
  std::vector<SessionEvent> said;
};

// Catches a board called known from stale status bytes, one still known long after its last
// packet, and a rebooted board of another type or version that is neither said nor journalled.
TEST(CameraControlLook, FreshWhilePacketsComeAndANewBoardIsSaid) {
  CameraParts p;
  const Clock::time_point t0 = p.link.t0;
  p.Status(5, 1);
  LinkLook look{"eth7", true, std::nullopt};
  p.camera.Observe(t0, look, p.said);
  EXPECT_FALSE(p.camera.Camera().known) << "no video packet since the video started";
  look.lastVideo = t0;
  p.camera.Observe(t0 + 1s, look, p.said);
  EXPECT_TRUE(p.camera.Camera().known);
  EXPECT_EQ(p.camera.Camera().identity, (CameraIdentity{5, 1}));
  EXPECT_TRUE(p.said.empty()) << "the first board seen is no change";

  p.Status(1, 2);
  look.lastVideo = t0 + 2s;
  p.camera.Observe(t0 + 2s, look, p.said);
  p.camera.Observe(t0 + 3s - 1ms, look, p.said);
  EXPECT_TRUE(p.said.empty()) << "a change is said once it lasted";
  p.camera.Observe(t0 + 3s, look, p.said);
  ASSERT_EQ(KindsOf(p.said), std::vector<std::string_view>{"camera_changed"});
  const CameraChanged& changed = *p.said[0].As<CameraChanged>();
  EXPECT_EQ(changed.before, (CameraIdentity{5, 1}));
  EXPECT_EQ(changed.after, (CameraIdentity{1, 2}));
  EXPECT_EQ(changed.adapter, "eth7");
  ASSERT_EQ(p.journal.Entries().size(), 1u);
  EXPECT_EQ(p.journal.OriginText(p.journal.Entries()[0].origin),
            "camera changed: NT99141 v1 → OV v2");

  p.camera.Observe(t0 + 5s - 1ms, look, p.said);
  EXPECT_TRUE(p.camera.Camera().known);
  p.camera.Observe(t0 + 5s, look, p.said);
  EXPECT_FALSE(p.camera.Camera().known) << "3 s without a packet";
  look.open = false;
  p.camera.Observe(t0 + 2s, look, p.said);
  EXPECT_FALSE(p.camera.Camera().known) << "a closed link knows no board";
}

struct FlipCase {
  const char* name;
  std::vector<CameraIdentity> looks;  // one look each 100 ms, the first board first
  std::vector<std::string> notes;     // the journal's notes, in order
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class CameraChanges : public ::testing::TestWithParam<FlipCase> {};

// Repeats `identity` for `looks` looks.
std::vector<CameraIdentity> Held(CameraIdentity identity, int looks) {
  return std::vector<CameraIdentity>(static_cast<std::size_t>(looks), identity);
}
std::vector<CameraIdentity> Then(std::vector<CameraIdentity> a,
                                 const std::vector<CameraIdentity>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<CameraIdentity> Flipping(CameraIdentity a, CameraIdentity b, int looks) {
  std::vector<CameraIdentity> out;
  for (int i = 0; i < looks; ++i) out.push_back(i % 2 == 0 ? a : b);
  return out;
}

// Catches a board whose type flips on every packet filling the journal with a note a look, a
// brief change noted, and a lasting change (after flapping, or back again) not noted once.
TEST_P(CameraChanges, OneNotePerChangeThatLasts) {
  CameraParts p;
  LinkLook look{"eth7", true, std::nullopt};
  Clock::time_point at = p.link.t0;
  for (const CameraIdentity& identity : GetParam().looks) {
    p.Status(identity.type, identity.version);
    look.lastVideo = at;
    p.camera.Observe(at, look, p.said);
    at += 100ms;
  }
  std::vector<std::string> notes;
  for (const JournalEntry& e : p.journal.Entries()) notes.push_back(p.journal.OriginText(e.origin));
  EXPECT_EQ(notes, GetParam().notes);
  EXPECT_EQ(p.said.size(), notes.size());
}

constexpr CameraIdentity kNt{5, 1};
constexpr CameraIdentity kOv{1, 2};

INSTANTIATE_TEST_SUITE_P(
    Looks, CameraChanges,
    ::testing::Values(
        FlipCase{"FlipsEveryLook", Flipping(kNt, kOv, 200), {}},
        FlipCase{"BriefChange", Then(Held(kNt, 5), Then(Held(kOv, 10), Held(kNt, 20))), {}},
        FlipCase{"LastingChange",
                 Then(Held(kNt, 5), Held(kOv, 11)),
                 {"camera changed: NT99141 v1 → OV v2"}},
        FlipCase{"FlappingThenLasting",
                 Then(Held(kNt, 3), Then(Flipping(kOv, kNt, 50), Held(kOv, 30))),
                 {"camera changed: NT99141 v1 → OV v2"}},
        FlipCase{"ThereAndBack",
                 Then(Held(kNt, 3), Then(Held(kOv, 15), Held(kNt, 15))),
                 {"camera changed: NT99141 v1 → OV v2", "camera changed: OV v2 → NT99141 v1"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a camera operation that goes round the link's guard: each is refused with the
// closed link's reason and sends nothing.
TEST(CameraControlGuard, EverySendAsksTheLink) {
  CameraParts p;
  p.camera.PinType(5);
  const std::vector<std::string> told = {
      p.camera.ApplySetting(ImageSetting::kBrightness, 100, "test").Reason(),
      p.camera.ApplyProfile(TuningProfile{}, "p").Reason(),
      p.camera.WriteRegister(0x54, 0x3021, 1, "test").Reason(),
      p.camera.LoadTable("/nonexistent", TableModel::kBase, "test", {}).Reason(),
      p.camera.Ptz(2, 10, 1, 0ms, {}).Reason(),
      p.camera.SendPtz(2, false, 10, 1).Reason(),
      p.camera.RunTable("/nonexistent", TableModel::kNt99141, "test", {}).reason,
  };
  for (const std::string& t : told) EXPECT_EQ(t, "no adapter is open");
  EXPECT_EQ(p.link.handle.Sent() + p.link.handle.SendFailures(), 0u);
  EXPECT_TRUE(p.journal.Entries().empty());
}

// A handle that takes every frame: an upgrade on it waits for acknowledgements that never come.
class SinkHandle final : public CaptureHandle {
 public:
  Result<void> Send(std::span<const std::uint8_t>) override { return {}; }
  int Next(CapturedFrame&) override { return kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "sink"; }
};

// Catches progress said again on every look while it stands still, an end said twice or not
// at all, and a second job's end swallowed because the first one's was said.
TEST(UpgradeWatchLook, SaysEachProgressOnceAndEachEndOnce) {
  char image[] = "/tmp/tessaro-watch-XXXXXX";
  const int fd = ::mkstemp(image);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  ::close(fd);
  SinkHandle sink;
  std::atomic<std::uint8_t> ack{0};
  UpgradeWatch watch;
  std::vector<SessionEvent> said;
  watch.Observe(nullptr, said);
  EXPECT_TRUE(said.empty());

  auto waiting = std::make_shared<UpgradeJob>(UpgradeLink{&sink, &ack, {}, 0ms, {}}, image);
  ASSERT_TRUE(waiting->Start());
  watch.Observe(waiting, said);
  watch.Observe(waiting, said);
  EXPECT_EQ(KindsOf(said), std::vector<std::string_view>{"upgrade_progress"});
  EXPECT_EQ(watch.SaidOfCurrent(), UpgradeWatch::Said::kProgress);
  waiting->Stop();
  watch.Observe(waiting, said);
  watch.Observe(waiting, said);
  ASSERT_EQ(said.size(), 2u);
  ASSERT_NE(said[1].As<UpgradeEnded>(), nullptr);
  EXPECT_EQ(said[1].As<UpgradeEnded>()->upgrade, waiting);

  auto unreadable =
      std::make_shared<UpgradeJob>(UpgradeLink{&sink, &ack, {}, 0ms, {}}, "/nonexistent/image.bin");
  ASSERT_TRUE(unreadable->Start());
  ASSERT_TRUE(WaitUntil([&] { return !unreadable->Running(); }));
  watch.Observe(unreadable, said);
  ASSERT_EQ(said.size(), 3u);
  ASSERT_NE(said[2].As<UpgradeEnded>(), nullptr);
  EXPECT_FALSE(said[2].As<UpgradeEnded>()->reason.empty());
  ::unlink(image);
}

}  // namespace
}  // namespace tessaro
