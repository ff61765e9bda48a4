#include "link/command_frame.h"

#include <gtest/gtest.h>

#include "support/recording_link.h"

namespace tessaro {
namespace {

// Catches a wrong envelope, a wrong payload offset or a second transmission that differs in
// more than the strobe byte.
TEST(CommandFrame, RegisterWriteLeavesAsTwoFramesDifferingOnlyInStrobe) {
  testing::RecordingLink link;
  CommandFrame frame = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  EXPECT_TRUE(SendCommandFrame(&link, frame).Ok());

  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 2u);
  std::vector<std::uint8_t> expected = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x60, 0x31, 0x09, 0x84};
  expected.resize(kCommandFrameSize, 0x00);
  EXPECT_EQ(frames[0], expected);
  expected[kStrobeOffset] = 0x00;
  EXPECT_EQ(frames[1], expected);
}

// Catches an address or value that is not cut to its low bits.
TEST(CommandFrame, WideAddressAndValueAreCutToTheirLowBits) {
  const CommandFrame frame = MakeRegisterWriteFrame(0x60, 0x13060, 0x1FF);
  EXPECT_EQ(frame[16], 0x30);
  EXPECT_EQ(frame[17], 0x60);
  EXPECT_EQ(frame[18], 0xFF);
}

// A null handle must neither crash nor send, and says so instead of passing for sent.
TEST(CommandFrame, NullHandleSendsNothingAndSaysSo) {
  CommandFrame frame = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  const Result<void> sent = SendCommandFrame(nullptr, frame);
  ASSERT_FALSE(sent.Ok());
  EXPECT_EQ(sent.Reason(), "no adapter is open");
}

// Catches a refused transmission taken for sent, and a second strobe frame skipped after the
// first failed.
TEST(CommandFrame, RefusedFrameIsTheResultAndBothStillGo) {
  testing::RecordingLink link;
  link.FailSends(true);
  CommandFrame frame = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  const Result<void> sent = SendCommandFrame(&link, frame);
  ASSERT_FALSE(sent.Ok());
  EXPECT_EQ(sent.Kind(), FailureKind::kSend);
  EXPECT_EQ(link.Frames().size(), 2u);
}

// The board's reader must tell register writes, Pelco-D and foreign frames apart.
TEST(CommandFrame, ParseTellsKindsApart) {
  CommandFrame write = MakeRegisterWriteFrame(0x54, 0x32FC, 0x80);
  WriteCommandEnvelope(write, kStrobeFirst);
  auto parsed = ParseCommandFrame(write);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, ParsedCommand::Kind::RegisterWrite);
  EXPECT_EQ(parsed->write, (RegisterWrite{0x54, 0x32FC, 0x80}));

  CommandFrame pelco = MakePelcoFrame({1, 0, 2, 10, 0});
  WriteCommandEnvelope(pelco, kStrobeSecond);
  parsed = ParseCommandFrame(pelco);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, ParsedCommand::Kind::Pelco);
  EXPECT_EQ(pelco[21], 0x0D);

  pelco[21] ^= 1;
  EXPECT_EQ(ParseCommandFrame(pelco)->kind, ParsedCommand::Kind::PelcoBadChecksum);

  std::vector<std::uint8_t> shortFrame(write.begin(), write.begin() + 60);
  EXPECT_FALSE(ParseCommandFrame(shortFrame));
  write[0] = 0x00;
  EXPECT_FALSE(ParseCommandFrame(write));
}

}  // namespace
}  // namespace tessaro
