// Sweep files: both forms, the steps made from them, and every kind of bad line refused with its
// line number.
#include "quality/sweep_plan.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Catches generated steps off their line times or registers: whole lines, high byte first,
// evenly spaced, the frame height's own line time.
TEST(SweepPlan, GeneratedStepsAreWholeLinesOfTheFramesLineTime) {
  Result<SweepPlan> plan = ParseSweepPlan(SimulatedBoardSweepText(), "simulated");
  ASSERT_TRUE(plan.Ok()) << plan.Reason();
  EXPECT_EQ(plan->manual.front(), (SweepWrite{0x3F00, 0x03}));
  EXPECT_EQ(plan->restore, (std::vector<SweepWrite>{{0x3F00, 0x00}}));
  for (const auto& [height, line] :
       {std::pair{720, 1.0 / (30 * 750)}, std::pair{1080, 1.0 / (30 * 1125)}}) {
    Result<std::vector<SweepPoint>> steps = SweepSteps(*plan, 10, height);
    ASSERT_TRUE(steps.Ok()) << steps.Reason();
    ASSERT_EQ(steps->size(), 10u);
    for (const SweepPoint& s : *steps) {
      ASSERT_EQ(s.writes.size(), 2u);
      EXPECT_EQ(s.writes[0].address, 0x3F01);
      EXPECT_EQ(s.writes[1].address, 0x3F02);
      const int lines = s.writes[0].value * 256 + s.writes[1].value;
      EXPECT_NEAR(s.exposureSeconds, lines * line, 1e-12);
    }
    EXPECT_NEAR(steps->front().exposureSeconds, 0.0002, line);
    EXPECT_NEAR(steps->back().exposureSeconds, 0.0325, line);
  }
  EXPECT_EQ(SweepSteps(*plan, 0, 720)->size(), static_cast<std::size_t>(kDefaultSweepSteps));
  EXPECT_FALSE(SweepSteps(*plan, 10, 480).Ok());  // no line time for that height
  EXPECT_EQ(SweepRegisters(*plan, *SweepSteps(*plan, 3, 720)),
            (std::vector<int>{0x3F00, 0x3F03, 0x3F04, 0x3F01, 0x3F02}));
}

// Catches listed steps picked unevenly or out of order.
TEST(SweepPlan, ListedStepsArePickedEvenlyInOrder) {
  const std::string text =
      "name from a datasheet\nbus 0x54\nmanual 0x3201 0x00\n"
      "step 0.004 0x3012 0x00 0x3013 0x40\nstep 0.001 0x3012 0x00 0x3013 0x10\n"
      "step 0.002 0x3012 0x00 0x3013 0x20  # comment\nstep 0.003 0x3012 0x00 0x3013 0x30\n"
      "step 0.005 0x3012 0x00 0x3013 0x50\n";
  Result<SweepPlan> plan = ParseSweepPlan(text, "sheet");
  ASSERT_TRUE(plan.Ok()) << plan.Reason();
  EXPECT_EQ(plan->name, "from a datasheet");
  EXPECT_EQ(plan->bus, 0x54);
  Result<std::vector<SweepPoint>> three = SweepSteps(*plan, 3, 720);
  ASSERT_TRUE(three.Ok());
  ASSERT_EQ(three->size(), 3u);
  EXPECT_DOUBLE_EQ((*three)[0].exposureSeconds, 0.001);
  EXPECT_DOUBLE_EQ((*three)[1].exposureSeconds, 0.003);
  EXPECT_DOUBLE_EQ((*three)[2].exposureSeconds, 0.005);
  EXPECT_EQ(SweepSteps(*plan, 0, 720)->size(), 5u);
}

// Catches a bad sweep file run anyway: each mistake is refused and names its line.
TEST(SweepPlan, BadFilesAreRefusedWithTheirLine) {
  const std::string three = "step 0.001 0x10 1\nstep 0.002 0x10 2\nstep 0.003 0x10 3\n";
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"frobnicate 1\n" + three, "f line 1: unknown directive 'frobnicate'"},
      {"manual 0x3F00\n" + three, "f line 1: manual needs ADDR VALUE pairs"},
      {"manual 0x10000 1\n" + three, "f line 1: bad register address"},
      {"manual 0x10 0x100\n" + three, "f line 1: bad register value"},
      {three + "step -1 0x10 1\n", "f line 4: step needs the exposure time"},
      {three + "step 0.004 0x10\n", "f line 4: step needs ADDR VALUE pairs"},
      {"bus 300\n" + three, "f line 1: bus needs"},
      {"step 0.001 0x10 1\n", "at least three steps"},
      {"exposure 0x10 0x11 1e-5\n", "exposure and range go together"},
      {"exposure 0x10 0x11 1e-5\nrange 0.01 0.001\n", "f line 2: range needs"},
      {"exposure 0x10 0x11 1e-5\nexposure 0x12 0x11 2e-5 1080\nrange 0.001 0.01\n",
       "f line 2: every exposure line"},
      {"exposure 0x10 0x11 1e-5\nrange 0.001 0.01\n" + three, "not both"},
  };
  for (const Case& c : cases) {
    Result<SweepPlan> plan = ParseSweepPlan(c.text, "f");
    ASSERT_FALSE(plan.Ok()) << c.text;
    EXPECT_NE(plan.Reason().find(c.says), std::string::npos) << plan.Reason();
  }
  Result<SweepPlan> narrow = ParseSweepPlan("exposure 0x10 0x11 0.001\nrange 0.001 0.002\n", "f");
  ASSERT_TRUE(narrow.Ok());
  EXPECT_FALSE(SweepSteps(*narrow, 10, 720).Ok());  // two line times in the range
}

}  // namespace
}  // namespace tessaro
