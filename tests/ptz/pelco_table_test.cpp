// The Pelco-D command table, the frames of presses and releases, and the Speed/Address texts.
#include "ptz/pelco_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ptz/int_text.h"
#include "support/recording_link.h"

namespace tessaro {
namespace {

using Bytes7 = std::array<std::uint8_t, 7>;

struct PressCase {
  int buttonId;
  int commandNumber;
  int speed;
  std::uint8_t address;
  Bytes7 expected;  // frame bytes 15..21
};

// Every row of the table (speed 10, address 1) and the documented byte examples.
const PressCase kPressCases[] = {
    {1043, 21, 10, 1, {0xFF, 0x01, 0x00, 0x08, 0x00, 0x0A, 0x13}},  // tilt up
    {1044, 22, 10, 1, {0xFF, 0x01, 0x00, 0x10, 0x00, 0x0A, 0x1B}},  // tilt down
    {1045, 23, 10, 1, {0xFF, 0x01, 0x00, 0x04, 0x0A, 0x00, 0x0F}},  // pan left
    {1046, 24, 10, 1, {0xFF, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x0D}},  // pan right
    {1047, 25, 10, 1, {0xFF, 0x01, 0x00, 0x0C, 0x0A, 0x0A, 0x21}},  // up left
    {1048, 27, 10, 1, {0xFF, 0x01, 0x00, 0x14, 0x0A, 0x0A, 0x29}},  // down left
    {1049, 26, 10, 1, {0xFF, 0x01, 0x00, 0x0A, 0x0A, 0x0A, 0x1F}},  // up right
    {1050, 28, 10, 1, {0xFF, 0x01, 0x00, 0x12, 0x0A, 0x0A, 0x27}},  // down right
    {1051, 11, 10, 1, {0xFF, 0x01, 0x00, 0x20, 0x10, 0x10, 0x41}},  // zoom tele
    {1052, 12, 10, 1, {0xFF, 0x01, 0x00, 0x40, 0x10, 0x10, 0x61}},  // zoom wide
    {1053, 13, 10, 1, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},  // focus near
    {1054, 14, 10, 1, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},  // focus far
    {1055, 16, 10, 1, {0xFF, 0x01, 0x04, 0x00, 0x00, 0x00, 0x05}},  // iris close
    {1056, 15, 10, 1, {0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03}},  // iris open
    // Zoom wide at address 0 ignores Speed.
    {1052, 12, 10, 0, {0xFF, 0x00, 0x00, 0x40, 0x10, 0x10, 0x60}},
    {1052, 12, 1, 0, {0xFF, 0x00, 0x00, 0x40, 0x10, 0x10, 0x60}},
    {1052, 12, 300, 0, {0xFF, 0x00, 0x00, 0x40, 0x10, 0x10, 0x60}},
    // Speed is sent as its low 8 bits.
    {1046, 24, 300, 1, {0xFF, 0x01, 0x00, 0x02, 0x2C, 0x00, 0x2F}},
    {1046, 24, 0, 1, {0xFF, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03}},
    {1046, 24, -1, 1, {0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02}},
    {1047, 25, 1, 1, {0xFF, 0x01, 0x00, 0x0C, 0x01, 0x01, 0x0F}},
    {1043, 21, 63, 255, {0xFF, 0xFF, 0x00, 0x08, 0x00, 0x3F, 0x46}},  // checksum wraps
};

class PressTest : public ::testing::TestWithParam<PressCase> {};

// Catches a wrong row (swapped zoom, iris or diagonal numbers), a marker not replaced by Speed,
// a fixed byte replaced, or a wrong checksum, in the frame as it leaves the host.
TEST_P(PressTest, FrameCarriesTheRowsMessage) {
  const PressCase& c = GetParam();
  const PtzCommandRow* row = FindPtzRowByButton(c.buttonId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->commandNumber, c.commandNumber);
  EXPECT_EQ(FindPtzRowByCommand(c.commandNumber), row);

  testing::RecordingLink link;
  EXPECT_TRUE(SendPtzCommand(&link, row->commandNumber, false, c.speed, c.address, link).Ok());
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), kCommandFrameSize);
    EXPECT_EQ(Bytes7({f[15], f[16], f[17], f[18], f[19], f[20], f[21]}), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PressTest, ::testing::ValuesIn(kPressCases));

// Catches a release that repeats the row or a stop whose checksum is not the address.
TEST(PtzRelease, SendsStopWithChecksumEqualToAddress) {
  for (int address : {0, 1, 0x7F, 255}) {
    testing::RecordingLink link;
    EXPECT_TRUE(SendPtzCommand(&link, 24, true, 10, static_cast<std::uint8_t>(address), link).Ok());
    const auto frames = link.Frames();
    ASSERT_EQ(frames.size(), 2u);
    const auto& f = frames[0];
    EXPECT_EQ(Bytes7({f[15], f[16], f[17], f[18], f[19], f[20], f[21]}),
              Bytes7({0xFF, static_cast<std::uint8_t>(address), 0, 0, 0, 0,
                      static_cast<std::uint8_t>(address)}));
  }
}

// Catches a missing 1 ms wait, a wrong strobe order, stray bytes in the envelope or payload, and
// a send on a null handle.
TEST(PtzFrame, WaitThenTwoStrobedFramesAndNothingOnNullHandle) {
  testing::RecordingLink link;
  EXPECT_TRUE(SendPtzCommand(&link, 24, false, 10, 1, link).Ok());
  const auto events = link.Events();
  ASSERT_EQ(events.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<testing::Pause>(events[0]));
  EXPECT_EQ(std::get<testing::Pause>(events[0]).milliseconds, 1);
  const auto frames = link.Frames();
  std::vector<std::uint8_t> expected(kCommandFrameSize, 0);
  for (int i = 0; i < 6; ++i) expected[i] = 0xAB;
  for (int i = 6; i < 12; ++i) expected[i] = 0xFF;
  expected[14] = 0xFF;
  const std::uint8_t msg[] = {0xFF, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x0D};
  std::copy(std::begin(msg), std::end(msg), expected.begin() + 15);
  EXPECT_EQ(frames[0], expected);
  expected[14] = 0x00;
  EXPECT_EQ(frames[1], expected);

  testing::RecordingLink quiet;
  EXPECT_FALSE(SendPtzCommand(nullptr, 24, false, 10, 1, quiet).Ok());
  EXPECT_TRUE(quiet.Events().empty());
}

// Catches an unknown button that sends something, or an unused command number that reads
// outside the table instead of a zero row.
TEST(PtzTable, UnknownIdsAndNumbers) {
  EXPECT_EQ(FindPtzRowByButton(1057), nullptr);
  EXPECT_EQ(FindPtzRowByButton(1042), nullptr);
  EXPECT_EQ(FindPtzRowByCommand(17), nullptr);
  EXPECT_EQ(MakePtzMessage(17, false, 10, 3), (PelcoMessage{3, 0, 0, 0, 0}));
  EXPECT_EQ(MakePtzMessage(-5, false, 10, 3), (PelcoMessage{3, 0, 0, 0, 0}));
}

struct StepCase {
  const char* text;
  int step;
  int expected;
};

// Catches the reversed spin (up lowering the number) and a box held within 1..63.
TEST(PtzSpin, UpRaisesDownLowersWithoutLimits) {
  const StepCase cases[] = {
      {"10", +1, 11}, {"10", -1, 9},  {"63", +1, 64}, {"1", -1, 0},
      {"0", -1, -1},  {"abc", +1, 1}, {"", -1, -1},   {"-7", +1, -6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StepSpeed(c.text, c.step), c.expected) << c.text << " " << c.step;
  }
}

// Catches texts accepted that should raise the validation message, or the reverse.
TEST(PtzIntText, WholeTextIntegers) {
  EXPECT_EQ(ParseSignedInt("10"), 10);
  EXPECT_EQ(ParseSignedInt("  -42 "), -42);
  EXPECT_EQ(ParseSignedInt("+7"), 7);
  EXPECT_EQ(ParseSignedInt("2147483647"), 2147483647);
  EXPECT_EQ(ParseSignedInt("-2147483648"), -2147483647 - 1);
  for (const char* bad :
       {"", " ", "abc", "10a", "1 0", "-", "2147483648", "99999999999999999999"}) {
    EXPECT_EQ(ParseSignedInt(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(ParseByte("0"), 0);
  EXPECT_EQ(ParseByte(" 255"), 255);
  for (const char* bad : {"256", "-1", "", "x", "1000000000000"}) {
    EXPECT_EQ(ParseByte(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tessaro
