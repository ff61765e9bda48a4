// End to end over a real veth pair through libpcap: the simulated board on the far end, the
// video path on the near end opened as the host opens an adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "link/pcap_capture.h"
#include "link/video_path.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"
#include "support/veth_pair.h"
#include "video_path_e2e.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::ExpectShownFramesExact;
using testing::RecordingFrameSink;
using testing::WaitFor;

// The two ends of a fresh veth pair, each opened through libpcap.
struct VethEnds {
  // False when this machine does not let the test make a pair.
  bool Open() {
    veth = testing::MakeVethPair();
    if (!veth) return false;
    OpenResult board = OpenBoardCapture(veth->FarEnd());
    OpenResult near = OpenPcapCapture(veth->NearEnd());
    error = board.error + " " + near.error;
    boardEnd = std::move(board.handle);
    host = std::move(near.handle);
    return true;
  }
  std::unique_ptr<testing::VethPair> veth;
  std::unique_ptr<CaptureHandle> boardEnd;
  std::unique_ptr<CaptureHandle> host;
  std::string error;
};

#define OPEN_OR_SKIP(ends)                                     \
  if (!(ends).Open()) GTEST_SKIP() << testing::kNeedsNetAdmin; \
  ASSERT_TRUE((ends).boardEnd && (ends).host) << (ends).error

// Catches the libpcap reader not being woken on an idle link: pcap_next_ex does not return by
// itself while no packet arrives, so a stop that only sets the flag would hang.
TEST(VideoPathNet, StopOnAnIdleAdapterIsPrompt) {
  VethEnds ends;
  OPEN_OR_SKIP(ends);
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  ASSERT_TRUE(path.Start(ends.host.get()));
  std::this_thread::sleep_for(300ms);
  const auto begin = std::chrono::steady_clock::now();
  path.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
  EXPECT_EQ(path.Stats().packets, 0u);
}

class VideoPathNetStream : public ::testing::TestWithParam<const VideoLayout*> {};

// Catches frames that do not survive the real capture path byte for byte (wire length against
// captured length, 2006-byte frames on the adapter, the kernel buffer), and a stop that hangs
// while packets are still arriving.
TEST_P(VideoPathNetStream, FramesAreByteExactThroughLibpcap) {
  const VideoLayout& layout = *GetParam();
  VethEnds ends;
  OPEN_OR_SKIP(ends);
  RecordingFrameSink renderer;
  VideoPath path(&renderer, nullptr);
  BoardSimulator sim(ends.boardEnd.get(), {.layout = &layout, .fps = 5, .type = 3, .version = 7});
  ASSERT_TRUE(path.Start(ends.host.get()));
  ASSERT_EQ(sim.Start(), 1);
  // The start shows the ready buffer; then three frames from the display thread.
  ASSERT_TRUE(WaitFor([&] { return renderer.ShownCount() >= 4; }));
  const auto begin = std::chrono::steady_clock::now();
  path.Stop();  // with the board still streaming
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
  sim.Stop();

  const ReceiveStats s = path.Stats();
  EXPECT_EQ(s.kernelDrops, 0u);
  EXPECT_EQ(s.invalid + s.truncated + s.outOfRange, 0u);
  EXPECT_GE(ExpectShownFramesExact(renderer, layout), 3);
  EXPECT_EQ(path.status.type.load(), 3);
  EXPECT_EQ(path.status.version.load(), 7);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoPathNetStream, ::testing::Values(&kLayout720, &kLayout1080),
                         [](const auto& paramInfo) {
                           return std::to_string(paramInfo.param->height) + "p";
                         });

}  // namespace
}  // namespace tessaro
