// NT99141: each setting's register writes, the frame-rate table choice and what is recorded.
#include "camera/nt99141_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/register_trace.h"
#include "support/recording_link.h"

namespace tessaro::testing {
namespace {

// The bus address is part of each expected step, so a write with the right register and value but
// another address still fails.
constexpr int kBus = 0x54;
Step N(int reg, int value) { return W(kBus, reg, value); }
// The setting cases other than exposure and WDR expect this write last, and so does each
// frame-rate table. As a whole Step it checks bus, register and value together.
const Step kUpdate = N(0x3060, 0x01);

// Exposes the recorded fields, which no operation reads back.
class Nt99141Probe : public Nt99141Driver {
 public:
  using Nt99141Driver::Nt99141Driver;
  // The four accessors return the fields untouched, so a test can tell a value kept as given from
  // one limited before it was stored.
  int Sharpness() const { return sharpness; }
  int Exposure() const { return exposure; }
  int FrameRate() const { return frameRate; }
  int PowerFrequency() const { return powerFrequency; }
};

// One setting call and the whole trace it must leave. The name becomes the suffix of the test's
// name, so it has to be unique in the suite and made of letters, digits and underscores.
struct SettingCase {
  const char* name;
  std::function<void(Nt99141Driver&)> operation;
  // Compared for equality with the complete trace, so order and count matter as much as values.
  // The exposure cases leave out kUpdate on purpose, and an empty list means the call must send
  // nothing.
  std::vector<Step> steps;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class Nt99141Settings : public ::testing::TestWithParam<SettingCase> {};

// Catches a wrong register, value mapping, limit, order or a missing/extra update write.
TEST_P(Nt99141Settings, WritesExactSequence) {
  // The same link serves as the capture handle and as the context's link, so register writes and
  // any pauses land in one trace in the order they happened.
  RecordingLink link;
  Nt99141Driver driver(&link, {&link, nullptr});
  GetParam().operation(driver);
  EXPECT_EQ(Trace(link), GetParam().steps);
}

// The expected values follow simple formulas. Brightness is v - 128 as a byte: 0 gives 0x80, 255
// gives 0x7F. Saturation writes s twice, then s - 27 and s - 48 with a floor of 0: 48 gives 48,
// 48, 21, 0. Sharpness is 7 - (7 x v) div 255 with v held to 0..255: 36 gives 252 div 255 = 0, so
// 7, while 37 gives 259 div 255 = 1, so 6. Exposure e is held to 3..240, then written as e x 1.12,
// 0.88, 1, 1.07 and 0.93, cut to whole numbers and capped at 255.
INSTANTIATE_TEST_SUITE_P(
    Operations, Nt99141Settings,
    ::testing::Values(
        SettingCase{"Brightness0", [](auto& d) { d.SetBrightness(0); }, {N(0x32FC, 0x80), kUpdate}},
        SettingCase{
            "Brightness128", [](auto& d) { d.SetBrightness(128); }, {N(0x32FC, 0x00), kUpdate}},
        SettingCase{
            "Brightness255", [](auto& d) { d.SetBrightness(255); }, {N(0x32FC, 0x7F), kUpdate}},
        SettingCase{"Contrast200", [](auto& d) { d.SetContrast(200); }, {N(0x32F2, 200), kUpdate}},
        SettingCase{"Saturation20",
                    [](auto& d) { d.SetSaturation(20); },
                    {N(0x3364, 20), N(0x3365, 20), N(0x3366, 0), N(0x3367, 0), kUpdate}},
        SettingCase{"Saturation48",
                    [](auto& d) { d.SetSaturation(48); },
                    {N(0x3364, 48), N(0x3365, 48), N(0x3366, 21), N(0x3367, 0), kUpdate}},
        SettingCase{"Saturation255",
                    [](auto& d) { d.SetSaturation(255); },
                    {N(0x3364, 255), N(0x3365, 255), N(0x3366, 228), N(0x3367, 207), kUpdate}},
        SettingCase{"Sharpness0", [](auto& d) { d.SetSharpness(0); }, {N(0x3326, 7), kUpdate}},
        SettingCase{"Sharpness36", [](auto& d) { d.SetSharpness(36); }, {N(0x3326, 7), kUpdate}},
        SettingCase{"Sharpness37", [](auto& d) { d.SetSharpness(37); }, {N(0x3326, 6), kUpdate}},
        SettingCase{"Sharpness128", [](auto& d) { d.SetSharpness(128); }, {N(0x3326, 4), kUpdate}},
        SettingCase{"Sharpness218", [](auto& d) { d.SetSharpness(218); }, {N(0x3326, 2), kUpdate}},
        SettingCase{"Sharpness219", [](auto& d) { d.SetSharpness(219); }, {N(0x3326, 1), kUpdate}},
        SettingCase{"Sharpness254", [](auto& d) { d.SetSharpness(254); }, {N(0x3326, 1), kUpdate}},
        SettingCase{"Sharpness255", [](auto& d) { d.SetSharpness(255); }, {N(0x3326, 0), kUpdate}},
        SettingCase{
            "SharpnessNegative", [](auto& d) { d.SetSharpness(-40); }, {N(0x3326, 7), kUpdate}},
        SettingCase{
            "SharpnessHuge", [](auto& d) { d.SetSharpness(1 << 30); }, {N(0x3326, 0), kUpdate}},
        SettingCase{"ColourOn", [](auto& d) { d.SetColorMode(1); }, {N(0x32F1, 0x00), kUpdate}},
        SettingCase{"ColourOff", [](auto& d) { d.SetColorMode(0); }, {N(0x32F1, 0x01), kUpdate}},
        SettingCase{"ColourOther", [](auto& d) { d.SetColorMode(2); }, {N(0x32F1, 0x00), kUpdate}},
        SettingCase{"Exposure100",
                    [](auto& d) { d.SetExposure(100); },
                    {N(0x32B8, 112), N(0x32B9, 88), N(0x32BC, 100), N(0x32BD, 107), N(0x32BE, 93)}},
        SettingCase{"Exposure1IsThree",
                    [](auto& d) { d.SetExposure(1); },
                    {N(0x32B8, 3), N(0x32B9, 2), N(0x32BC, 3), N(0x32BD, 3), N(0x32BE, 2)}},
        SettingCase{
            "Exposure227",
            [](auto& d) { d.SetExposure(227); },
            {N(0x32B8, 254), N(0x32B9, 199), N(0x32BC, 227), N(0x32BD, 242), N(0x32BE, 211)}},
        // From 229 on, e x 1.12 passes 255 and is limited instead of wrapping to a small value.
        SettingCase{
            "Exposure229Limited",
            [](auto& d) { d.SetExposure(229); },
            {N(0x32B8, 255), N(0x32B9, 201), N(0x32BC, 229), N(0x32BD, 245), N(0x32BE, 212)}},
        SettingCase{
            "Exposure240Limited",
            [](auto& d) { d.SetExposure(240); },
            {N(0x32B8, 255), N(0x32B9, 211), N(0x32BC, 240), N(0x32BD, 255), N(0x32BE, 223)}},
        SettingCase{
            "Exposure255IsTwoForty",
            [](auto& d) { d.SetExposure(255); },
            {N(0x32B8, 255), N(0x32B9, 211), N(0x32BC, 240), N(0x32BD, 255), N(0x32BE, 223)}},
        SettingCase{"WdrNothing", [](auto& d) { d.SetWdr(200); }, {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Values of the six tables at the entries where they differ (1-based entry numbers), so that
// each table is told apart without restating it whole.
constexpr int kProbeEntries[] = {2, 3, 10, 15, 16, 19, 20, 21, 33, 40, 41, 43, 44, 45};
// The values pair up by position with kProbeEntries, so adding or moving an entry there means
// changing all six fingerprints in step.
struct TableFingerprint {
  const char* name;
  std::vector<int> values;  // one per kProbeEntries
};
// Entries 19, 20, 21 and 33 depend on the rate alone, so this row and its 60 Hz partner agree
// there. The mains choice shows in entries 2, 3, 10, 15 and 16.
const TableFingerprint k12Or15At50{
    "12/15 fps 50 Hz",
    {0x70, 0x70, 0x58, 0x90, 0x66, 0x09, 0x00, 0x08, 0xA2, 0x3F, 0x31, 0x38, 0x3C, 0x34}};
const TableFingerprint k30At50{
    "30 fps 50 Hz",
    {0x5A, 0x5A, 0xDD, 0x7A, 0x7B, 0x24, 0x20, 0x04, 0x8B, 0x3F, 0x31, 0x38, 0x3C, 0x34}};
// The only table that differs in entries 40, 41 and 43 to 45. It shares 0x60, 0xB8, 0x80 and 0x77
// with the 30 fps 60 Hz table at entries 2, 10, 15 and 16, so entry 3 (0x60 against 0x5F) and the
// rate entries tell those two apart.
const TableFingerprint kOtherAt50{
    "other fps 50 Hz",
    {0x60, 0x60, 0xB8, 0x80, 0x77, 0x1E, 0x12, 0x00, 0x94, 0x48, 0x38, 0x40, 0x44, 0x3C}};
const TableFingerprint k12Or15At60{
    "12/15 fps 60 Hz",
    {0x74, 0x73, 0x4A, 0x94, 0x62, 0x09, 0x00, 0x08, 0xA2, 0x3F, 0x31, 0x38, 0x3C, 0x34}};
const TableFingerprint k30At60{
    "30 fps 60 Hz",
    {0x60, 0x5F, 0xB8, 0x80, 0x77, 0x24, 0x20, 0x04, 0x8B, 0x3F, 0x31, 0x38, 0x3C, 0x34}};
const TableFingerprint kOtherAt60{
    "other fps 60 Hz",
    {0x63, 0x63, 0x99, 0x83, 0x73, 0x1E, 0x12, 0x00, 0x94, 0x3F, 0x31, 0x38, 0x3C, 0x34}};

// Splits a case into setup and the call under test, so a table can be checked after the driver
// already holds a rate or mains choice.
struct RateCase {
  const char* name;
  std::function<void(Nt99141Driver&)> before;  // not recorded
  std::function<void(Nt99141Driver&)> action;  // recorded
  const TableFingerprint* table;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class Nt99141FrameRate : public ::testing::TestWithParam<RateCase> {};

// Catches a wrong table choice for a (rate, mains) pair, a table of the wrong length or shape,
// and a mains change that does not rewrite the table for the recorded rate.
TEST_P(Nt99141FrameRate, WritesTheChosenTable) {
  const RateCase& c = GetParam();
  RecordingLink link;
  Nt99141Driver driver(&link, {&link, nullptr});
  // A case built with nullptr holds an empty std::function, and calling that would throw, hence
  // the test before the call.
  if (c.before) c.before(driver);
  // Drops the tables written during setup. Without this, a case with one setup call would show 96
  // steps instead of 48.
  link.Clear();
  c.action(driver);
  const std::vector<Step> steps = Trace(link);
  // Must stay a fatal check ahead of the indexing below: a shorter trace would make steps[45] or
  // the probe lookups read past the end.
  ASSERT_EQ(steps.size(), 48u);
  for (const Step& s : steps) ASSERT_EQ(s.kind, Step::Kind::Write);
  for (const Step& s : steps) ASSERT_EQ(s.bus, kBus);
  EXPECT_EQ(steps.front(), N(0x32BF, 0x60));
  // Index 17 is entry 18 in the 1-based numbering. This write and the one at index 45 are the same
  // in all six tables, so they catch a row lost or added in between.
  EXPECT_EQ(steps[17], N(0x3201, 0x0F));
  EXPECT_EQ(steps[45], N(0x3201, 0x3F));
  EXPECT_EQ(steps.back(), kUpdate);
  std::vector<int> got;
  // Entry numbers start at 1 and the vector at 0: entry 2 is read from steps[1], and the last
  // probe, entry 45, from steps[44].
  for (int entry : kProbeEntries) got.push_back(steps[entry - 1].value);
  EXPECT_EQ(got, c.table->values) << "expected the " << c.table->name << " table";
}

// Rates 12 and 15 share a table, 30 has its own, and other values, 0 and 60 included, take the
// third. Only mains choice 1 selects the 60 Hz set; 2 falls back to 50 Hz. A new driver starts at
// 25 fps and 50 Hz, so switching it to 60 Hz at once must give the "other" table.
INSTANTIATE_TEST_SUITE_P(
    Choices, Nt99141FrameRate,
    ::testing::Values(
        RateCase{"Rate25NewDriver", nullptr, [](auto& d) { d.SetFrameRate(25); }, &kOtherAt50},
        RateCase{"Rate12", nullptr, [](auto& d) { d.SetFrameRate(12); }, &k12Or15At50},
        RateCase{"Rate15", nullptr, [](auto& d) { d.SetFrameRate(15); }, &k12Or15At50},
        RateCase{"Rate30", nullptr, [](auto& d) { d.SetFrameRate(30); }, &k30At50},
        RateCase{"Rate0", nullptr, [](auto& d) { d.SetFrameRate(0); }, &kOtherAt50},
        RateCase{"Rate60", nullptr, [](auto& d) { d.SetFrameRate(60); }, &kOtherAt50},
        RateCase{"Rate30Then60Hz", [](auto& d) { d.SetFrameRate(30); },
                 [](auto& d) { d.SetPowerFrequency(1); }, &k30At60},
        RateCase{"Rate30At60HzThen50Hz",
                 [](auto& d) {
                   // Setup leaves the driver on the 30 fps 60 Hz table, so the recorded call
                   // proves that going back to 50 Hz also rewrites the table.
                   d.SetFrameRate(30);
                   d.SetPowerFrequency(1);
                 },
                 [](auto& d) { d.SetPowerFrequency(0); }, &k30At50},
        RateCase{"Mains2Is50Hz", [](auto& d) { d.SetFrameRate(30); },
                 [](auto& d) { d.SetPowerFrequency(2); }, &k30At50},
        RateCase{"NewDriver60HzUses25", nullptr, [](auto& d) { d.SetPowerFrequency(1); },
                 &kOtherAt60},
        RateCase{"At60HzRate12", [](auto& d) { d.SetPowerFrequency(1); },
                 [](auto& d) { d.SetFrameRate(12); }, &k12Or15At60},
        RateCase{"At60HzRate15", [](auto& d) { d.SetPowerFrequency(1); },
                 [](auto& d) { d.SetFrameRate(15); }, &k12Or15At60},
        RateCase{"At60HzRate30", [](auto& d) { d.SetPowerFrequency(1); },
                 [](auto& d) { d.SetFrameRate(30); }, &k30At60},
        RateCase{"At60HzRate20", [](auto& d) { d.SetPowerFrequency(1); },
                 [](auto& d) { d.SetFrameRate(20); }, &kOtherAt60}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches the wrong starting fields, or recording the limited value where the raw one is kept
// (sharpness) and the other way round (exposure).
TEST(Nt99141, RecordsSettingsAsGiven) {
  // Built without a handle, since only the recorded fields matter here.
  Nt99141Probe driver(nullptr);
  EXPECT_EQ(driver.DeviceAddress(), 0x54);
  EXPECT_EQ(driver.FrameRate(), 25);
  EXPECT_EQ(driver.PowerFrequency(), 0);
  EXPECT_EQ(driver.Sharpness(), 128);
  EXPECT_EQ(driver.Exposure(), 128);
  // 300 lies above the slider range and must be kept as 300, though the register value is limited.
  // Exposure 1 on the next line must be kept as 3, the value actually used.
  driver.SetSharpness(300);
  driver.SetExposure(1);
  driver.SetFrameRate(12);
  // 2 selects the 50 Hz tables just as 0 does, yet the field must hold 2 and not a normalised 0.
  driver.SetPowerFrequency(2);
  EXPECT_EQ(driver.Sharpness(), 300);
  EXPECT_EQ(driver.Exposure(), 3);
  EXPECT_EQ(driver.FrameRate(), 12);
  EXPECT_EQ(driver.PowerFrequency(), 2);
}

// Catches SetPowerFrequency writing the table itself instead of calling the (virtual) frame
// rate operation with the recorded rate.
TEST(Nt99141, PowerFrequencyGoesThroughVirtualSetFrameRate) {
  struct Spy : Nt99141Driver {
    using Nt99141Driver::Nt99141Driver;
    std::vector<int> rates;
    void SetFrameRate(int value) override {
      rates.push_back(value);
      // The qualified call avoids recursion and lets the base record the rate. Without it the
      // driver would still hold 25, and the mains change would ask for 25 instead of 15.
      Nt99141Driver::SetFrameRate(value);
    }
  };
  RecordingLink link;
  Spy driver(&link, {&link, nullptr});
  driver.SetFrameRate(15);
  driver.SetPowerFrequency(1);
  // The first 15 comes from the direct call, the second from SetPowerFrequency passing on the
  // recorded rate.
  EXPECT_EQ(driver.rates, (std::vector<int>{15, 15}));
  // Two full tables of 48 writes, one per SetFrameRate call, with nothing extra from the mains
  // change itself.
  EXPECT_EQ(Trace(link).size(), 96u);
}

// Catches a driver without a handle sending, pausing or failing its operations.
TEST(Nt99141, NullHandleSendsNothing) {
  // Passed only through the context, so an event here would mean the driver sent or paused despite
  // having no handle.
  RecordingLink pacer;
  Nt99141Probe driver(nullptr, {&pacer, nullptr});
  driver.SetBrightness(10);
  driver.SetFrameRate(30);
  driver.SetPowerFrequency(1);
  driver.SetExposure(100);
  EXPECT_TRUE(pacer.Events().empty());
  // Settings are still recorded without a handle; only the sending is skipped.
  EXPECT_EQ(driver.FrameRate(), 30);
  EXPECT_EQ(driver.Exposure(), 100);
}

}  // namespace
}  // namespace tessaro::testing
