// Reassembly rules of the video path, driven packet by packet without threads.
#include "link/video_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "video_path_fixtures.h"

namespace tessaro {
namespace {

using testing::FramePackets;
using testing::MakePacket;
using testing::PatternByte;
using testing::RecordingFrameSink;
using testing::RecordingSampleSink;

class VideoPathTest : public ::testing::Test {
 protected:
  void Feed(const std::vector<std::uint8_t>& packet) {
    path.HandlePacket(packet, static_cast<std::uint32_t>(packet.size()));
  }
  void Feed(const std::vector<std::vector<std::uint8_t>>& packets) {
    for (const auto& p : packets) Feed(p);
  }
  // Lines 1..H-1, both halves: completes one frame (row H-1 is left to the next frame).
  void FeedFrame(const VideoLayout& layout, int tag) {
    Feed(FramePackets(layout, tag, 1, layout.height - 1));
  }

  std::vector<std::uint8_t> Ready(int& width, int& height) {
    std::vector<std::uint8_t> out;
    path.CopyReadyFrame(out, width, height);
    return out;
  }
  // True when the half line of `row` holds `value` in every byte.
  static bool HalfIs(const std::vector<std::uint8_t>& frame, const VideoLayout& layout, int row,
                     int half, std::uint8_t value) {
    const auto begin =
        frame.begin() + static_cast<std::ptrdiff_t>((2 * row + half) * layout.halfLineBytes);
    return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(layout.halfLineBytes),
                       [&](std::uint8_t b) { return b == value; });
  }
  // Rows first..last of `frame` carry the pattern of frame `tag`.
  static void ExpectPattern(const std::vector<std::uint8_t>& frame, const VideoLayout& layout,
                            int tag, int first, int last) {
    for (int row = first; row <= last; ++row) {
      for (int half = 0; half < 2; ++half) {
        ASSERT_TRUE(HalfIs(frame, layout, row, half, PatternByte(tag, row, half)))
            << "row " << row << " half " << half;
      }
    }
  }

  RecordingFrameSink renderer;
  RecordingSampleSink player;
  VideoPath path{&renderer, &player};
};

// --- Length classes --------------------------------------------------------------------------

enum class Outcome { Ignored, Truncated, Handled720, Handled1080 };
struct LengthCase {
  std::uint32_t length;
  Outcome outcome;
};

class LengthClass : public VideoPathTest, public ::testing::WithParamInterface<LengthCase> {};

// Catches a wrong boundary between other traffic, 720p and 1080p, and a short frame in a class
// being read past its end or half used.
TEST_P(LengthClass, SortsByWireLength) {
  const LengthCase c = GetParam();
  // A valid packet of the layout the length should select, cut or padded to the length; a
  // 1080p packet is used where 720p must not be handled, so misclassification shows.
  const bool wants720 = c.length <= kMax720Length;
  auto packet = MakePacket(wants720 ? kLayout720 : kLayout1080, 3, 0x42);
  packet.resize(c.length, 0);
  Feed(packet);

  const ReceiveStats s = path.Stats();
  EXPECT_EQ(s.packets, 1u);
  EXPECT_EQ(s.ignored, c.outcome == Outcome::Ignored ? 1u : 0u);
  EXPECT_EQ(s.truncated, c.outcome == Outcome::Truncated ? 1u : 0u);
  EXPECT_EQ(s.invalid, 0u);
  const bool handled = c.outcome == Outcome::Handled720 || c.outcome == Outcome::Handled1080;
  EXPECT_EQ(path.status.type.load(), handled ? 0 : -1);  // status only from a handled packet
  EXPECT_EQ(path.Geometry().width, c.outcome == Outcome::Handled1080 ? 1920 : 1280);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LengthClass,
    ::testing::Values(LengthCase{60, Outcome::Ignored}, LengthCase{1199, Outcome::Ignored},
                      LengthCase{1200, Outcome::Truncated}, LengthCase{1304, Outcome::Truncated},
                      LengthCase{1305, Outcome::Handled720}, LengthCase{1500, Outcome::Handled720},
                      LengthCase{1501, Outcome::Truncated}, LengthCase{2005, Outcome::Truncated},
                      LengthCase{2006, Outcome::Handled1080},
                      LengthCase{9000, Outcome::Handled1080}));

// A frame whose wire length is long but of which less was captured must be dropped, not read
// past its captured end (ASan would report the read).
TEST_F(VideoPathTest, ShortCaptureOfALongFrameIsDroppedWhole) {
  auto packet = MakePacket(kLayout1080, 5, 0x42);
  packet.resize(1500);
  path.HandlePacket(packet, 2006);
  EXPECT_EQ(path.Stats().truncated, 1u);
  EXPECT_EQ(path.Geometry().width, 1280);
  EXPECT_EQ(path.status.type.load(), -1);
}

// --- Validity and geometry -------------------------------------------------------------------

struct AddressCase {
  const VideoLayout* layout;
  std::size_t offset;
  std::uint8_t value;
  bool valid;
};

class AddressBytes : public VideoPathTest, public ::testing::WithParamInterface<AddressCase> {};

// Catches a check of the wrong address bytes, or one that lets a foreign packet store status,
// the upgrade reply or the picture.
TEST_P(AddressBytes, OnlyTheLayoutsAddressBytesDecide) {
  const AddressCase c = GetParam();
  VideoPacketFields fields;
  fields.type = 5;
  fields.reply = 0x33;
  path.upgradeAck.store(0);
  auto packet = MakePacket(*c.layout, 1, 0x42, fields);
  packet[c.offset] = c.value;
  Feed(packet);
  EXPECT_EQ(path.Stats().invalid, c.valid ? 0u : 1u);
  EXPECT_EQ(path.status.type.load(), c.valid ? 5 : -1);
  EXPECT_EQ(path.upgradeAck.load(), c.valid ? 0x33 : 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AddressBytes,
                         ::testing::Values(AddressCase{&kLayout720, 0, 0xFE, false},
                                           AddressCase{&kLayout720, 3, 0x00, false},
                                           AddressCase{&kLayout720, 5, 0xAB, false},
                                           AddressCase{&kLayout720, 6, 0x12, true},
                                           AddressCase{&kLayout1080, 0, 0xFE, false},
                                           AddressCase{&kLayout1080, 6, 0xFF, false},
                                           AddressCase{&kLayout1080, 1, 0x00, true},
                                           AddressCase{&kLayout1080, 5, 0x00, true},
                                           AddressCase{&kLayout1080, 7, 0x00, true}));

// Catches the fault where a stray 720p-length frame from another sender switches a running
// 1080p picture to 1280 x 720; a valid packet of the other class must still switch.
TEST_F(VideoPathTest, GeometrySwitchesOnlyOnAValidPacket) {
  Feed(MakePacket(kLayout1080, 1, 0x42));
  ASSERT_EQ(renderer.Formats(), (std::vector<std::pair<int, int>>{{1920, 1080}}));

  auto stray = MakePacket(kLayout720, 1, 0x42);
  stray[2] = 0x00;  // another sender's address
  Feed(stray);
  EXPECT_EQ(path.Geometry().width, 1920);
  EXPECT_EQ(path.Geometry().height, 1080);
  EXPECT_EQ(renderer.Formats().size(), 1u);

  Feed(MakePacket(kLayout1080, 2, 0x42));  // no change, no call
  EXPECT_EQ(renderer.Formats().size(), 1u);

  Feed(MakePacket(kLayout720, 2, 0x42));
  EXPECT_EQ(renderer.Formats(), (std::vector<std::pair<int, int>>{{1920, 1080}, {1280, 720}}));
  EXPECT_EQ(path.Geometry().width, 1280);
  EXPECT_EQ(path.Geometry().height, 720);
}

// Catches status bytes read from the other layout's offsets (the two orders differ).
TEST_F(VideoPathTest, StatusBytesComeFromEachLayoutsOwnOffsets) {
  struct Case {
    const VideoLayout* layout;
    std::size_t flags, type, version;
  };
  for (const Case c : {Case{&kLayout720, 1299, 1300, 1301}, Case{&kLayout1080, 2003, 2001, 2002}}) {
    auto packet = MakePacket(*c.layout, 1, 0);
    packet[c.flags] = 0x02;
    packet[c.type] = 0x08;
    packet[c.version] = 0x17;
    Feed(packet);
    EXPECT_EQ(path.status.flags.load(), 0x02) << c.layout->width;
    EXPECT_EQ(path.status.type.load(), 0x08) << c.layout->width;
    EXPECT_EQ(path.status.version.load(), 0x17) << c.layout->width;
  }
}

// Catches a zero reply byte clearing an acknowledgement the upgrade has not read yet.
TEST_F(VideoPathTest, OnlyANonZeroReplySetsTheUpgradeAck) {
  for (const VideoLayout* layout : {&kLayout720, &kLayout1080}) {
    path.upgradeAck.store(0x11);
    Feed(MakePacket(*layout, 1, 0));
    EXPECT_EQ(path.upgradeAck.load(), 0x11) << layout->width;
    VideoPacketFields fields;
    fields.reply = 0xAA;
    Feed(MakePacket(*layout, 1, 0, fields));
    EXPECT_EQ(path.upgradeAck.load(), 0xAA) << layout->width;
  }
  path.upgradeAck.store(0);
}

// --- Line sequences --------------------------------------------------------------------------

class Geometry : public VideoPathTest, public ::testing::WithParamInterface<const VideoLayout*> {};

// Catches completion on the wrong packet, rows placed at the wrong offsets, and line H not
// landing in row H-1 of the next buffer.
TEST_P(Geometry, FrameCompletesOnTheSecondPacketOfLineHMinus1) {
  const VideoLayout& layout = *GetParam();
  auto packets = FramePackets(layout, 1, 1, layout.height - 1);
  const auto last = packets.back();
  packets.pop_back();
  Feed(packets);
  EXPECT_EQ(path.frameCount.load(), 0);
  Feed(last);
  EXPECT_EQ(path.frameCount.load(), 1);
  EXPECT_EQ(path.Stats().framesCompleted, 1u);

  int width = 0, height = 0;
  auto frame = Ready(width, height);
  EXPECT_EQ(width, layout.width);
  EXPECT_EQ(height, layout.height);
  ExpectPattern(frame, layout, 1, 0, layout.height - 2);

  // Line H of frame 1 goes to the next buffer's last row; frame 2 then completes.
  Feed(FramePackets(layout, 1, layout.height, layout.height));
  FeedFrame(layout, 2);
  EXPECT_EQ(path.frameCount.load(), 2);
  frame = Ready(width, height);
  ExpectPattern(frame, layout, 2, 0, layout.height - 2);
  ExpectPattern(frame, layout, 1, layout.height - 1, layout.height - 1);
  // Frame 2 received all 2H half lines (row H-1 before it began); frame 1 missed row H-1.
  EXPECT_EQ(path.Stats().missingHalfLines, 2u);
}

// A frame whose last-but-one line is lost never completes: it is counted as lost when the next
// frame begins, and only then; the bytes of every frame read are counted too.
TEST_P(Geometry, FramesThatNeverCompleteAreCountedLost) {
  const VideoLayout& layout = *GetParam();
  FeedFrame(layout, 1);
  Feed(FramePackets(layout, 1, layout.height, layout.height));
  auto cut = FramePackets(layout, 2, 1, layout.height - 1);
  cut.resize(cut.size() - 2);  // line H-1 lost
  Feed(cut);
  EXPECT_EQ(path.Stats().framesLost, 0u);  // not known yet: line H-1 may still come
  FeedFrame(layout, 3);
  FeedFrame(layout, 4);
  const ReceiveStats s = path.Stats();
  EXPECT_EQ(s.framesCompleted, 3u);
  EXPECT_EQ(s.framesLost, 1u);
  EXPECT_EQ(s.bytes, s.packets * layout.minLength);
}

// Catches a frame completing without its right half of line H-1, or the next frame's packets
// starting a new buffer instead of going on in the same one.
TEST_P(Geometry, FrameWithoutItsLastRightHalfDoesNotComplete) {
  const VideoLayout& layout = *GetParam();
  auto packets = FramePackets(layout, 1, 1, layout.height - 1);
  packets.pop_back();
  Feed(packets);
  Feed(FramePackets(layout, 2, 1, layout.height / 2));  // the next frame's first half
  EXPECT_EQ(path.frameCount.load(), 0);
  Feed(FramePackets(layout, 2, layout.height - 1, layout.height - 1));
  EXPECT_EQ(path.frameCount.load(), 1);
  int width = 0, height = 0;
  const auto frame = Ready(width, height);
  ExpectPattern(frame, layout, 2, 0, layout.height / 2 - 1);
  ExpectPattern(frame, layout, 1, layout.height / 2, layout.height - 3);
}

// Catches line 0 writing a row (at a negative offset) or not becoming prevLine; and a line
// beyond the height writing out of the buffer or changing prevLine.
TEST_P(Geometry, LineZeroAndOutOfRangeLines) {
  const VideoLayout& layout = *GetParam();
  VideoPacketFields audio;
  audio.hasAudio = true;
  audio.audio[0] = 0x34;
  audio.audio[1] = 0x12;
  VideoPacketFields status;
  status.version = 9;

  Feed(MakePacket(layout, 0, 0xEE));
  Feed(MakePacket(layout, 0, 0xEE, audio));  // the second packet of line 0: audio, no picture
  ASSERT_EQ(player.Pushes().size(), 1u);

  Feed(MakePacket(layout, 5, PatternByte(1, 4, 0)));
  Feed(MakePacket(layout, layout.height + 1, 0xEE, status));  // dropped, status kept
  EXPECT_EQ(path.status.version.load(), 9);
  EXPECT_EQ(path.Stats().outOfRange, 1u);
  Feed(MakePacket(layout, 5, PatternByte(1, 4, 1)));  // still the right half of line 5
  Feed(MakePacket(layout, 65535, 0xEE));
  EXPECT_EQ(path.Stats().outOfRange, 2u);

  Feed(FramePackets(layout, 1, layout.height - 1, layout.height - 1));
  int width = 0, height = 0;
  const auto frame = Ready(width, height);
  ExpectPattern(frame, layout, 1, 4, 4);
  ExpectPattern(frame, layout, 1, layout.height - 2, layout.height - 2);
  for (int row = 0; row < layout.height; ++row) {
    EXPECT_FALSE(HalfIs(frame, layout, row, 0, 0xEE)) << row;
  }
  // Only rows 4 and H-2 arrived.
  EXPECT_EQ(path.Stats().missingHalfLines, static_cast<std::uint64_t>(2 * layout.height - 4));
}

// Catches audio taken from a left half, passed without the marker, or with the wrong length or
// wait flag.
TEST_P(Geometry, AudioOnlyFromRightHalvesWithTheMarker) {
  const VideoLayout& layout = *GetParam();
  VideoPacketFields audio;
  audio.hasAudio = true;
  audio.audio[0] = 0x34;
  audio.audio[1] = 0x12;
  Feed(MakePacket(layout, 7, 0, audio));  // left half with the marker
  EXPECT_TRUE(player.Pushes().empty());
  Feed(MakePacket(layout, 7, 0));  // right half without it
  EXPECT_TRUE(player.Pushes().empty());
  Feed(MakePacket(layout, 8, 0));
  Feed(MakePacket(layout, 8, 0, audio));
  const auto pushes = player.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].bytes, (std::vector<std::uint8_t>{0x34, 0x12}));
  EXPECT_EQ(pushes[0].wait, 1);

  VideoPath silent(&renderer, nullptr);  // no player: the bytes are dropped
  silent.HandlePacket(MakePacket(layout, 8, 0), static_cast<std::uint32_t>(layout.minLength));
  silent.HandlePacket(MakePacket(layout, 8, 0, audio),
                      static_cast<std::uint32_t>(layout.minLength));
  EXPECT_EQ(player.Pushes().size(), 1u);
}

// Catches a lost left half not being written as the left half, and the counter of missing
// half lines not saying which frame lost what.
TEST_P(Geometry, LostLeftHalfIsWrittenAsTheLeftHalf) {
  const VideoLayout& layout = *GetParam();
  FeedFrame(layout, 1);
  Feed(FramePackets(layout, 1, layout.height, layout.height));
  auto packets = FramePackets(layout, 2, 1, layout.height - 1);
  packets.erase(packets.begin() + 2 * 4);  // the left half of line 5
  Feed(packets);
  ASSERT_EQ(path.frameCount.load(), 2);
  int width = 0, height = 0;
  const auto frame = Ready(width, height);
  EXPECT_TRUE(HalfIs(frame, layout, 4, 0, PatternByte(2, 4, 1)));
  // The right half keeps the buffer's earlier content: white after the 1080p refill.
  if (layout.width == 1920) {
    EXPECT_TRUE(HalfIs(frame, layout, 4, 1, 0xFF));
  }
  EXPECT_EQ(path.Stats().missingHalfLines, 2u + 1u);  // frame 1: row H-1; frame 2: one half
}

// Catches a missing or partial 0xFF refill at 1080p, and a refill at 720p where a missing line
// must keep what the buffer held.
TEST_P(Geometry, RefillOfTheNextBufferOnlyAt1080p) {
  const VideoLayout& layout = *GetParam();
  FeedFrame(layout, 1);
  FeedFrame(layout, 2);
  // Without a display thread two buffers alternate: frame 3 reuses frame 1's buffer. A line 0
  // packet (no picture) makes the next line H-1 a left half again.
  Feed(MakePacket(layout, 0, 0));
  Feed(FramePackets(layout, 3, layout.height - 1, layout.height - 1));
  ASSERT_EQ(path.frameCount.load(), 3);
  int width = 0, height = 0;
  const auto frame = Ready(width, height);
  const std::size_t rowBytes = 2 * layout.halfLineBytes;
  for (int row = 0; row < layout.height; ++row) {
    if (row == layout.height - 2) continue;
    if (layout.width == 1920) {
      ASSERT_TRUE(std::all_of(frame.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                              frame.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes),
                              [](std::uint8_t b) { return b == 0xFF; }))
          << row;
    } else if (row < layout.height - 2) {
      ASSERT_TRUE(HalfIs(frame, layout, row, 0, PatternByte(1, row, 0))) << row;
    }
  }
  ExpectPattern(frame, layout, 3, layout.height - 2, layout.height - 2);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Geometry, ::testing::Values(&kLayout720, &kLayout1080),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param->height) + "p";
                         });

// --- Drops across frame boundaries -----------------------------------------------------------

// Lines first..last (both halves) of one frame as sent; `lastHalfLost` drops the final packet.
struct Sent {
  int first;
  int last;
  bool lastHalfLost = false;
};
// Rows first..last of a completed frame that must be missing (both halves).
struct Gap {
  int first;
  int last;
};
struct BoundaryCase {
  const char* name;
  std::vector<Sent> sends;               // -1 stands for line H-1, -2 for H, -3 for H-2
  std::vector<std::vector<Gap>> frames;  // each completed frame's missing rows, in order
};

class FrameBoundaries : public VideoPathTest, public ::testing::WithParamInterface<BoundaryCase> {};

// Catches a frame that never completed leaving its half lines to the next frame (which then
// reports lines as received that never came for it), and the reverse: a completed frame's line
// H, which fills the next frame's last row, being dropped from that frame's map.
TEST_P(FrameBoundaries, EachFramesHalfLineMapIsExact) {
  const VideoLayout& layout = kLayout720;
  const auto line = [&](int n) {
    switch (n) {
      case -1:
        return layout.height - 1;
      case -2:
        return layout.height;
      case -3:
        return layout.height - 2;
      default:
        return n;
    }
  };
  std::vector<HalfLineMap> maps;
  std::vector<std::uint64_t> missing;
  std::uint64_t missingBefore = 0;
  int tag = 0;
  for (const Sent& sent : GetParam().sends) {
    auto packets = FramePackets(layout, ++tag, line(sent.first), line(sent.last));
    if (sent.lastHalfLost) packets.pop_back();
    for (const auto& packet : packets) {
      const int before = path.frameCount.load();
      Feed(packet);
      if (path.frameCount.load() != before) {
        maps.push_back(path.ReadyReceived());
        missing.push_back(path.Stats().missingHalfLines - missingBefore);
        missingBefore = path.Stats().missingHalfLines;
      }
    }
  }
  const auto& frames = GetParam().frames;
  ASSERT_EQ(maps.size(), frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::uint64_t expectedMissing = 0;
    for (int row = 0; row < layout.height; ++row) {
      const bool gap = std::any_of(frames[f].begin(), frames[f].end(), [&](const Gap& g) {
        return row >= line(g.first) - 1 && row <= line(g.last) - 1;
      });
      expectedMissing += gap ? 2 : 0;
      for (int half = 0; half < 2; ++half) {
        ASSERT_EQ(maps[f].Marked(row, half), !gap) << "frame " << f << " row " << row;
      }
    }
    EXPECT_EQ(missing[f], expectedMissing) << "frame " << f;
  }
}

// Gaps are given as the line numbers whose rows (line - 1) are missing.
INSTANTIATE_TEST_SUITE_P(
    Drops, FrameBoundaries,
    ::testing::Values(
        // The first frame has no line H before it; the second gets the first's.
        BoundaryCase{"WholeFrames", {{1, -2}, {1, -1}}, {{{-2, -2}}, {}}},
        // Lines 100..140 of a frame that lost the rest, then a frame that lost those lines.
        BoundaryCase{"LostFrameBeforeAGap",
                     {{1, -2}, {100, 140}, {1, 99}, {141, -1}},
                     {{{-2, -2}}, {{100, 140}, {-2, -2}}}},
        // A frame without its last right half, then one that lost its first four lines.
        BoundaryCase{"LastHalfLostThenHeadLost",
                     {{1, -2}, {1, -1, true}, {5, -1}},
                     {{{-2, -2}}, {{1, 4}, {-2, -2}}}},
        // Line H of a completed frame, then a lost frame without one: the last row is two
        // frames old and missing.
        BoundaryCase{"StaleLastRow", {{1, -2}, {1, 10}, {1, -1}}, {{{-2, -2}}, {{-2, -2}}}},
        // A frame lost at line H-1 that still sent line H: the next frame's last row is that.
        BoundaryCase{
            "LostFrameWithItsLineH", {{1, -2}, {1, -3}, {-2, -2}, {1, -1}}, {{{-2, -2}}, {}}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// --- The 1080p refill, made only where nothing arrived ----------------------------------------

// The reassembly with the refill made at once: at every 1080p completion the whole next
// `filling` buffer is set to 0xFF. Without a display thread two buffers alternate.
class FullRefillModel {
 public:
  FullRefillModel() {
    for (auto* buffer : {&filling, &ready}) {
      buffer->resize(kFrameBufferBytes);
      for (std::size_t i = 0; i < buffer->size(); i += 2) {
        (*buffer)[i] = 0x80;  // UYVY black, as the video path's buffers start
        (*buffer)[i + 1] = 0x10;
      }
    }
  }
  void Feed(std::span<const std::uint8_t> packet) {
    const VideoLayout* layout = LayoutForLength(static_cast<std::uint32_t>(packet.size()));
    VideoPacketView view;
    if (layout == nullptr || !ParseVideoPacket(packet, *layout, view) || !view.addressValid) return;
    if (width != layout->width) {
      width = layout->width;
      height = layout->height;
    }
    const int line = view.lineNumber;
    if (line > height) return;
    const std::size_t half = layout->halfLineBytes;
    const bool second = line == prevLine;
    if (line > 0) {
      const std::size_t at = second ? (2 * static_cast<std::size_t>(line) - 1) * half
                                    : (static_cast<std::size_t>(line) - 1) * 2 * half;
      std::memcpy(filling.data() + at, view.halfLine, half);
    }
    if (second && line == height - 1) {
      filling.swap(ready);
      if (width == 1920) std::fill(filling.begin(), filling.begin() + 1920 * 1080 * 2, 0xFF);
      ++frames;
    }
    prevLine = line;
  }
  std::vector<std::uint8_t> filling, ready;
  int width = 1280, height = 720, prevLine = -1, frames = 0;
};

// Catches a refill made only where this frame's packets did not land but where the previous
// owner of the buffer had written (or the reverse): with half lines lost at random, frames that
// never complete, and the first frames after each geometry switch (the 1080p frame after 720p
// must keep the old bytes, the 720p frame after 1080p must keep the white), every completed
// frame is byte for byte what the refill of the whole buffer gives.
TEST_F(VideoPathTest, RefillOfMissingHalfLinesEqualsTheWholeRefill) {
  FullRefillModel model;
  std::uint64_t seed = 12345;
  auto lost = [&seed](int perMille) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % 1000) < perMille;
  };
  int checked = 0;
  auto stream = [&](const VideoLayout& layout, int tag, int lastLine, int lossPerMille) {
    for (const auto& packet : FramePackets(layout, tag, 0, lastLine)) {
      if (lost(lossPerMille)) continue;
      const int before = model.frames;
      Feed(packet);
      model.Feed(packet);
      ASSERT_EQ(path.frameCount.load(), model.frames) << "frame tag " << tag;
      if (model.frames != before) {
        int width = 0, height = 0;
        const auto frame = Ready(width, height);
        ASSERT_EQ(width, model.width);
        const std::size_t bytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
        ASSERT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(bytes),
                               model.ready.begin()))
            << "frame tag " << tag << " (" << height << "p)";
        ++checked;
      }
    }
  };
  int tag = 0;
  for (int i = 0; i < 4; ++i) stream(kLayout1080, ++tag, 1080, 20);
  stream(kLayout1080, ++tag, 150, 0);  // cut off by the switch near the top
  for (int i = 0; i < 3; ++i) stream(kLayout720, ++tag, 720, 20);
  for (int i = 0; i < 3; ++i) stream(kLayout1080, ++tag, 1080, 20);
  stream(kLayout1080, ++tag, 1080, 300);  // heavy loss: may not complete, leaves most lines white
  for (int i = 0; i < 2; ++i) stream(kLayout1080, ++tag, 1080, 10);
  stream(kLayout720, ++tag, 720, 0);
  EXPECT_GE(checked, 8);
}

// --- Link drops --------------------------------------------------------------------------------

// Catches the link's own drops (kernel and interface) not reaching the statistics, being lost
// once the video stops, or counted from the adapter's open instead of the video's start (the
// drops while nobody read, after Close, Open, wait, Video, are no loss of the stream), and a
// counter reset that leaves them.
TEST(VideoPathStats, LinkDropsCountFromTheStartAndSurviveTheStop) {
  class DroppingLink final : public CaptureHandle {
   public:
    tessaro::Result<void> Send(std::span<const std::uint8_t>) override { return {}; }
    int Next(CapturedFrame&) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return kNextTimeout;
    }
    void BreakLoop() override {}
    bool ReadDrops(LinkDrops& drops) override {
      drops.kernel = kernel.load();
      drops.interface = interface.load();
      return true;
    }
    std::string Name() const override { return "dropping"; }
    std::atomic<std::uint64_t> kernel{340'374};  // dropped while the video was not running
    std::atomic<std::uint64_t> interface { 3 };
  } link;
  VideoPath path(nullptr, nullptr);
  ASSERT_TRUE(path.Start(&link));
  EXPECT_EQ(path.Stats().kernelDrops, 0u);
  link.kernel += 7;
  link.interface += 1;
  EXPECT_EQ(path.Stats().kernelDrops, 7u);
  EXPECT_EQ(path.Stats().interfaceDrops, 1u);
  path.ResetCounters();
  EXPECT_EQ(path.Stats().kernelDrops, 0u);
  link.kernel += 2;
  path.Stop();
  const ReceiveStats s = path.Stats();
  EXPECT_EQ(s.kernelDrops, 2u);
  EXPECT_EQ(s.interfaceDrops, 0u);
}

// Catches a counter reset that leaves a count behind, stops or wakes the link, loses what comes
// after it, or subtracts the link's drops made before it from a later start.
TEST(VideoPathStats, ResetCountsFromZeroWithoutTouchingTheLink) {
  class CountingLink final : public CaptureHandle {
   public:
    tessaro::Result<void> Send(std::span<const std::uint8_t>) override { return {}; }
    int Next(CapturedFrame&) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return kNextTimeout;
    }
    void BreakLoop() override { ++wakes; }
    bool ReadDrops(LinkDrops& drops) override {
      drops.kernel = kernel.load();
      drops.interface = 3;
      return true;
    }
    std::string Name() const override { return "counting"; }
    std::atomic<std::uint64_t> kernel{7};
    std::atomic<int> wakes{0};
  } link;
  VideoPath path(nullptr, nullptr);
  ASSERT_TRUE(path.Start(&link));
  // The receive thread reads only time-outs here: the test thread plays its part.
  auto feed = [&](int tag) {
    for (const auto& p : FramePackets(kLayout720, tag, 1, kLayout720.height - 1)) {
      path.HandlePacket(p, static_cast<std::uint32_t>(p.size()));
    }
    path.HandlePacket(std::vector<std::uint8_t>(60), 60);  // other traffic
  };
  feed(1);
  ReceiveStats s = path.Stats();
  ASSERT_EQ(s.framesCompleted, 1u);
  ASSERT_EQ(s.ignored, 1u);
  ASSERT_EQ(s.kernelDrops, 0u);  // the 7 were dropped before the video started
  const std::uint64_t packetsPerFeed = s.packets;

  path.ResetCounters();
  s = path.Stats();
  const std::uint64_t all[] = {s.packets,    s.ignored,         s.truncated,        s.invalid,
                               s.outOfRange, s.framesCompleted, s.missingHalfLines, s.framesLost,
                               s.bytes,      s.kernelDrops,     s.interfaceDrops};
  for (std::uint64_t count : all) EXPECT_EQ(count, 0u);
  EXPECT_EQ(path.frameCount.load(), 0);
  EXPECT_TRUE(path.Started());
  EXPECT_EQ(link.wakes.load(), 0);

  link.kernel = 9;
  feed(2);
  s = path.Stats();
  EXPECT_EQ(s.packets, packetsPerFeed);
  EXPECT_EQ(s.framesCompleted, 1u);
  EXPECT_EQ(s.kernelDrops, 2u);
  EXPECT_EQ(s.interfaceDrops, 0u);
  EXPECT_EQ(path.frameCount.load(), 1);
  path.Stop();
  EXPECT_EQ(path.Stats().kernelDrops, 2u);

  // A new start counts from its own start: neither the old baseline nor the link's drops while
  // nothing read count.
  ASSERT_TRUE(path.Start(&link));
  EXPECT_EQ(path.Stats().kernelDrops, 0u);
  EXPECT_EQ(path.Stats().packets, 0u);
  path.Stop();
}

}  // namespace
}  // namespace tessaro
