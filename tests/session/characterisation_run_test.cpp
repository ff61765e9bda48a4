// The characterisation's run on the in-process board: a stop between steps, or a refused cap,
// puts back what the sweep changed, and every write it sent is in the journal under its origin.
#include "session/characterisation_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "session/bench_session.h"

namespace tessaro {
namespace {

SessionOptions Options() {
  SessionOptions options;
  options.listDevices = [](std::vector<DeviceInfo>&, std::string&) { return 0; };
  return options;
}

CharacterisationSetup SimulatedSetup() {
  CharacterisationSetup setup;
  Result<SweepPlan> plan = ParseSweepPlan(SimulatedBoardSweepText(), "simulated");
  EXPECT_TRUE(plan.Ok());
  setup.plan = *plan;
  setup.stepCount = 6;
  setup.bus = 0x54;
  setup.dark = DarkMethod::kAsk;
  setup.stackFrames = 2;
  setup.settleFrames = 0;
  setup.region = FrameRegion{64, 64, 64, 64};
  return setup;
}

// Catches a stopped or refused run that leaves the sensor in manual mode or with the sweep's
// exposure: the register written before the run gets its old value back, the restore lines go
// out last, and all of it is journalled as the characterisation's.
TEST(CharacterisationRun, AStopOrARefusedCapPutsBackWhatTheSweepChanged) {
  struct Case {
    const char* name;
    bool stopAtThirdStep;  // else the cap is refused
  } cases[] = {{"stopped between steps", true}, {"cap refused", false}};
  for (const Case& c : cases) {
    BenchSession session(Options());
    ASSERT_TRUE(session.Open("sim").Ok());
    ASSERT_TRUE(session.WriteRegister(0x54, 0x3F01, 0x12, "before").Ok());
    const std::size_t before = session.Journal().Size();
    CharacterisationSetup setup = SimulatedSetup();
    std::atomic<bool> stop{false};
    std::vector<std::string> seen;
    setup.ask = [&](const std::string& request) {
      seen.push_back(request);
      return false;
    };
    auto progress = [&](const CharacterisationProgress& p) {
      if (c.stopAtThirdStep && p.what == "bright 3 of 6") stop = true;
    };
    Result<CharacterisationOutcome> run =
        RunCharacterisation(session, setup, progress, [&] { return stop.load(); });
    ASSERT_FALSE(run.Ok()) << c.name;
    EXPECT_EQ(run.Kind(), FailureKind::kInterrupted) << c.name;
    EXPECT_NE(run.Reason().find("back as they were"), std::string::npos) << run.Reason();
    EXPECT_EQ(seen.empty(), c.stopAtThirdStep) << c.name;

    const std::vector<JournalEntry> entries = session.Journal().From(before);
    ASSERT_GE(entries.size(), 3u) << c.name;
    for (const JournalEntry& e : entries) {
      EXPECT_EQ(e.bus, 0x54);
      EXPECT_EQ(session.Journal().OriginText(e.origin), kCharacterisationOrigin);
    }
    // Manual mode went on first; the exposure register's old value and manual off came last.
    EXPECT_EQ(entries.front().reg, 0x3F00);
    EXPECT_EQ(entries.front().value, 0x03);
    EXPECT_EQ(entries[entries.size() - 2].reg, 0x3F01);
    EXPECT_EQ(entries[entries.size() - 2].value, 0x12);
    EXPECT_EQ(entries.back().reg, 0x3F00);
    EXPECT_EQ(entries.back().value, 0x00);
    std::map<int, int> shadow;
    for (const ShadowRegister& r : session.Journal().Shadow(0x54)) shadow[r.reg] = r.value;
    EXPECT_EQ(shadow[0x3F01], 0x12);
    EXPECT_EQ(shadow[0x3F00], 0x00);
  }
}

// Catches a run that starts on what it cannot do: no adapter, or a cap to ask for with nobody
// to ask.
TEST(CharacterisationRun, RefusesWithoutAnAdapterOrSomeoneToAsk) {
  BenchSession session(Options());
  CharacterisationSetup setup = SimulatedSetup();
  setup.ask = [](const std::string&) { return true; };
  Result<CharacterisationOutcome> closed = RunCharacterisation(session, setup, {}, {});
  ASSERT_FALSE(closed.Ok());
  EXPECT_EQ(closed.Kind(), FailureKind::kState);
  ASSERT_TRUE(session.Open("sim").Ok());
  setup.ask = nullptr;
  Result<CharacterisationOutcome> nobody = RunCharacterisation(session, setup, {}, {});
  ASSERT_FALSE(nobody.Ok());
  EXPECT_EQ(nobody.Kind(), FailureKind::kInvalid);
  EXPECT_EQ(session.Journal().Size(), 0u);  // nothing was sent
}

}  // namespace
}  // namespace tessaro
