// The firmware upgrade over a real veth pair through libpcap: the host's video path on one end,
// the simulated board on the other.
#include <gtest/gtest.h>

#include "link/pcap_capture.h"
#include "maint/sim_bench.h"
#include "maint/upgrade_runner.h"
#include "maint/work_dir.h"
#include "sim/board_capture.h"
#include "support/veth_pair.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

// Catches frames that do not survive a real interface (length, padding, order) and an upgrade
// that stalls when acknowledgements arrive through libpcap.
TEST(UpgradeNet, Image100KiBOverVethWithVideoRunning) {
  auto veth = testing::MakeVethPair();
  if (!veth) GTEST_SKIP() << testing::kNeedsNetAdmin;
  OpenResult board = OpenBoardCapture(veth->FarEnd());
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  ASSERT_NE(board.handle, nullptr) << board.error;
  ASSERT_NE(host.handle, nullptr) << host.error;

  testing::ScopedWorkDir dir;
  const auto image = testing::RandomImage(100 * 1024, 23);
  const auto path = (dir.Path() / "image.bin").string();
  testing::WriteFile(path, image);

  // Each answer rides on exactly one video packet, so one packet lost by a busy host stalls the
  // upgrade; a gentle frame rate keeps a loaded test machine from dropping it.
  SimConfig config;
  config.fps = 10;
  BoardSimulator sim(board.handle.get(), config);
  sim.Upgrade().ExpectImage(image);
  ASSERT_EQ(sim.Start(), 1);
  VideoPath video(nullptr, nullptr);
  ASSERT_TRUE(video.Start(host.handle.get()));
  UpgradeRunner owner(UpgradeLink{host.handle.get(), &video.upgradeAck, {}, 0ms, {}});
  auto started = owner.StartUpgrade(path);
  ASSERT_TRUE(started.Ok()) << started.Reason();
  auto job = *started;
  const bool ended = testing::WaitForEnd(*job, 120s);
  const int progress = job->Progress();
  owner.StopUpgrade();
  video.Stop();
  sim.Stop();

  ASSERT_TRUE(ended) << "stuck at " << progress;
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(UpgradeProgressText(progress), "升级进度100");
  const UpgradeReport report = sim.Upgrade().Report();
  EXPECT_EQ(report.blocksReceived, 1600);
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.matchesExpected, std::optional<bool>(true));
}

}  // namespace
}  // namespace tessaro
