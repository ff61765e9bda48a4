// The firmware upgrade end to end against the simulated board over the in-process link, with
// the acknowledgements arriving through the host's video receive thread.
#include <gtest/gtest.h>

#include <filesystem>

#include "maint/sim_bench.h"
#include "maint/upgrade_runner.h"
#include "maint/work_dir.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using testing::MemoryBench;
using testing::ScopedWorkDir;

class UpgradeEndToEnd : public ::testing::Test {
 protected:
  // The acknowledgements of the bench's video path, with no time-out: these tests are about
  // the protocol, not about a silent board.
  static UpgradeLink LinkOf(MemoryBench& bench) {
    return UpgradeLink{bench.host.get(), &bench.video->upgradeAck, {}, 0ms, {}};
  }
  ScopedWorkDir dir;
};

// Catches any field, sum or block the board rejects, a lost or doubled block, and progress that
// does not reach 100 on a real-sized image while video runs.
TEST_F(UpgradeEndToEnd, Image100KiBWithVideoRunning) {
  // A lossless link: each answer rides on one video packet, and a host too busy to read (a
  // loaded test machine) would otherwise drop it and stall the upgrade for good.
  MemoryBench bench(MemoryLinkOptions{262'144, true, std::chrono::milliseconds(1000)});
  UpgradeRunner owner(LinkOf(bench));  // stops the job before the link goes
  const auto image = testing::RandomImage(100 * 1024, 7);
  const auto path = (dir.Path() / "image.bin").string();
  testing::WriteFile(path, image);
  bench.sim->Upgrade().ExpectImage(image);
  ASSERT_EQ(bench.sim->Start(), 1);
  ASSERT_TRUE(bench.video->Start(bench.host.get()));

  auto started = owner.StartUpgrade(path);
  ASSERT_TRUE(started.Ok()) << started.Reason();
  auto job = *started;
  ASSERT_TRUE(testing::WaitForEnd(*job, 120s)) << "stuck at " << job->Progress();
  EXPECT_EQ(job->Progress(), 100);
  EXPECT_EQ(UpgradeProgressText(job->Progress()), "升级进度100");
  const UpgradeReport report = bench.sim->Upgrade().Report();
  EXPECT_EQ(report.state, UpgradeState::Complete);
  EXPECT_EQ(report.blocksReceived, 1600);
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.matchesExpected, std::optional<bool>(true));
}

// Catches an upgrade that runs on without acknowledgements (a time-out, or sending ahead), or
// one that does not resume once the video brings them.
TEST_F(UpgradeEndToEnd, WaitsWhileVideoStoppedAndMovesWhenItStarts) {
  // A lossless link: the board's packets wait in the cable until the host reads them.
  MemoryBench bench(MemoryLinkOptions{262'144, true, std::chrono::milliseconds(1000)});
  UpgradeRunner owner(LinkOf(bench));
  const auto image = testing::RandomImage(3000, 11);
  const auto path = (dir.Path() / "image.bin").string();
  testing::WriteFile(path, image);
  bench.sim->Upgrade().ExpectImage(image);
  ASSERT_EQ(bench.sim->Start(), 1);

  auto started = owner.StartUpgrade(path);
  ASSERT_TRUE(started.Ok()) << started.Reason();
  auto job = *started;
  // The first start frame reaches the board; no answer comes back without the video, so nothing
  // more goes out however long it waits.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (bench.sim->Stats().upgradeFrames < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(job->Running());
  EXPECT_EQ(job->Progress(), 0);
  EXPECT_EQ(bench.sim->Stats().upgradeFrames, 1u);  // the first start frame, waiting

  ASSERT_TRUE(bench.video->Start(bench.host.get()));
  ASSERT_TRUE(testing::WaitForEnd(*job, 60s)) << "stuck at " << job->Progress();
  EXPECT_EQ(job->Progress(), 100);
  const UpgradeReport report = bench.sim->Upgrade().Report();
  EXPECT_TRUE(report.ok) << (report.errors.empty() ? "" : report.errors.front());
  EXPECT_EQ(report.matchesExpected, std::optional<bool>(true));
}

}  // namespace
}  // namespace tessaro
