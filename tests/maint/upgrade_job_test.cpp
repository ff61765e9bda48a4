// The firmware upgrade's frames, sums, progress, stop and failure, against a link that
// acknowledges as the board does.
#include "maint/upgrade_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "maint/acking_link.h"
#include "maint/upgrade_runner.h"

namespace tessaro {
namespace {

using Frame = std::vector<std::uint8_t>;
using testing::AckingLink;

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("upgrade_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteImage(const std::vector<std::uint8_t>& bytes) {
    const auto path = (dir_ / "image.bin").string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
  }

  // Runs a whole upgrade on the test thread.
  int Run(const std::vector<std::uint8_t>& image) {
    UpgradeJob job(link.Link(), WriteImage(image));
    link.Watch(&job);
    RunUpgrade(job);
    link.Watch(nullptr);
    return job.Progress();
  }

  std::filesystem::path dir_;
  AckingLink link;
};

// The bytes every upgrade frame starts with.
void ExpectHeader(const Frame& f) {
  ASSERT_EQ(f.size(), kUpgradeFrameSize);
  const Frame header = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x06};
  EXPECT_EQ(Frame(f.begin(), f.begin() + 14), header);
}

void ExpectStartFrames(const std::vector<Frame>& frames) {
  ASSERT_GE(frames.size(), 3u);
  const std::uint8_t codes[] = {0x11, 0x33, 0x55};
  for (int i = 0; i < 3; ++i) {
    ExpectHeader(frames[i]);
    EXPECT_EQ(frames[i][14], codes[i]);
    EXPECT_EQ(Frame(frames[i].begin() + 15, frames[i].end()), Frame(93, 0)) << "start " << i;
  }
}

// Catches wrong header or code bytes, a wrong block count, index or length field, a short block
// not zero-filled, a sum over the fill, stray bytes in the reserved ranges, and progress set
// after the send instead of before.
TEST_F(UpgradeTest, Image130BytesGivesThreeDataFrames) {
  const auto image = Pattern(130);
  EXPECT_EQ(Run(image), 100);
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 6u);
  ExpectStartFrames(frames);
  std::uint8_t running = 0;
  const int expectedProgress[] = {49, 98, 100};
  for (int k = 0; k < 3; ++k) {
    const Frame& f = frames[3 + k];
    ExpectHeader(f);
    EXPECT_EQ(f[14], 0x77);
    EXPECT_EQ(f[15], 0x00);
    EXPECT_EQ(Frame(f.begin() + 16, f.begin() + 24),
              Frame({0x00, 0x03, 0x00, static_cast<std::uint8_t>(k), 0x00, 0x82, 0x00, 0x00}));
    const std::size_t n = k < 2 ? 64 : 2;
    Frame block(64, 0);
    std::copy_n(image.begin() + k * 64, n, block.begin());
    EXPECT_EQ(Frame(f.begin() + 24, f.begin() + 88), block) << "block " << k;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + image[k * 64 + i]);
    running = static_cast<std::uint8_t>(running + sum);
    EXPECT_EQ(f[88], sum);
    EXPECT_EQ(f[89], running);
    EXPECT_EQ(Frame(f.begin() + 90, f.end()), Frame(18, 0));
    EXPECT_EQ(link.Progress()[3 + k], expectedProgress[k]);
  }
}

// Catches an extra (empty) frame after an image that ends on a block boundary.
TEST_F(UpgradeTest, Image128BytesGivesExactlyTwoDataFrames) {
  EXPECT_EQ(Run(Pattern(128)), 100);
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[3][16], 0x00);
  EXPECT_EQ(frames[3][17], 0x02);
  EXPECT_EQ(frames[4][19], 0x01);
}

// Catches a block count or length not cut to 16 bits, a block index that stops early, and a
// running sum that is not the sum of all block sums.
TEST_F(UpgradeTest, Image70000BytesFieldsAndRunningSum) {
  const auto image = Pattern(70000);
  EXPECT_EQ(Run(image), 100);
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 3u + 1094u);
  std::uint8_t running = 0;
  for (std::size_t k = 0; k < 1094; ++k) {
    const Frame& f = frames[3 + k];
    ASSERT_EQ(GetBigEndian16(&f[16]), 0x0446u);
    ASSERT_EQ(GetBigEndian16(&f[18]), k);
    ASSERT_EQ(f[20], 0x11);
    ASSERT_EQ(f[21], 0x70);
    const std::size_t n = std::min<std::size_t>(64, 70000 - k * 64);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + image[k * 64 + i]);
    running = static_cast<std::uint8_t>(running + sum);
    ASSERT_EQ(f[88], sum) << k;
    ASSERT_EQ(f[89], running) << k;
  }
  EXPECT_EQ(frames.back()[24 + 47], image[69999]);  // last block holds 48 bytes
  EXPECT_EQ(frames.back()[24 + 48], 0x00);
}

// Catches the sums computed without wrapping and an empty image that sends a data frame, fails,
// or divides by its zero length.
TEST_F(UpgradeTest, ChecksumExampleAndEmptyImage) {
  EXPECT_EQ(Run({0x01, 0x02, 0xFF}), 100);
  auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[3][88], 0x02);
  EXPECT_EQ(frames[3][89], 0x02);
  EXPECT_EQ(frames[3][21], 0x03);

  AckingLink empty;
  UpgradeJob job(empty.Link(), WriteImage({}));
  RunUpgrade(job);
  EXPECT_EQ(job.Progress(), 0);
  frames = empty.Frames();
  ASSERT_EQ(frames.size(), 3u);
  ExpectStartFrames(frames);
}

// Catches a stop that skips the remaining start frames, lets a data frame out, or reports the
// stop as a failure.
TEST_F(UpgradeTest, StopWhileWaitingForFirstStartAck) {
  link.Acknowledge(false);
  UpgradeJob job(link.Link(), WriteImage(Pattern(1000)));
  ASSERT_TRUE(job.Start());
  while (link.SendCalls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker is now polling
  ASSERT_TRUE(job.Running());
  ASSERT_EQ(link.SendCalls(), 1);
  job.Stop();
  EXPECT_FALSE(job.Running());
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 3u);
  ExpectStartFrames(frames);
  EXPECT_EQ(job.Progress(), 0);
}

// Catches an acknowledgement byte cleared before the send (a matching value waiting is taken
// at once) and a non-matching value taken for an acknowledgement.
TEST_F(UpgradeTest, WaitingValueAcceptedOnlyWhenItMatches) {
  link.Acknowledge(false);
  link.ack.store(0x11);
  UpgradeJob job(link.Link(), WriteImage(Pattern(10)));
  ASSERT_TRUE(job.Start());
  while (link.SendCalls() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  link.ack.store(0xAA);  // not what the second start frame waits for
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(link.SendCalls(), 2);
  link.ack.store(0x33);
  while (link.SendCalls() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job.Stop();
  EXPECT_EQ(link.SendCalls(), 3);
}

// Catches a failed send reported as success or retried, and an upgrade that sends without a
// handle or without a readable image.
TEST_F(UpgradeTest, FailuresEndWithMinusOne) {
  const auto path = WriteImage(Pattern(300));
  struct Case {
    int failFrom;
    int expectedCalls;
  } cases[] = {{1, 1}, {3, 3}, {4, 4}, {6, 6}};
  for (const Case& c : cases) {
    AckingLink failing;
    failing.FailFromSend(c.failFrom);
    UpgradeJob job(failing.Link(), path);
    RunUpgrade(job);
    EXPECT_EQ(job.Progress(), kUpgradeFailed) << c.failFrom;
    EXPECT_EQ(failing.SendCalls(), c.expectedCalls) << c.failFrom;
  }

  UpgradeJob noHandle(UpgradeLink{}, path);
  RunUpgrade(noHandle);
  EXPECT_EQ(noHandle.Progress(), kUpgradeFailed);

  UpgradeJob missing(link.Link(), (dir_ / "missing.bin").string());
  RunUpgrade(missing);
  EXPECT_EQ(missing.Progress(), kUpgradeFailed);
  EXPECT_EQ(link.SendCalls(), 0);
}

// Catches an image opened for writing as well: a file nobody may write must still be sent.
TEST_F(UpgradeTest, ReadOnlyImageIsSent) {
  const auto path = WriteImage(Pattern(100));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  UpgradeJob job(link.Link(), path);
  RunUpgrade(job);
  EXPECT_EQ(job.Progress(), 100);
  EXPECT_EQ(link.Frames().size(), 5u);

  // Root may write any ordinary file; a kernel attribute file refuses writing to everyone.
  const char* readOnly = "/sys/devices/system/cpu/possible";
  if (!std::filesystem::exists(readOnly)) GTEST_SKIP() << readOnly << " not present";
  AckingLink other;
  UpgradeJob kernelFile(other.Link(), readOnly);
  RunUpgrade(kernelFile);
  EXPECT_NE(kernelFile.Progress(), kUpgradeFailed);
  EXPECT_GE(other.Frames().size(), 4u);
}

struct ChangeCase {
  const char* name;
  std::function<void(const std::string& path)> change;  // done before the 10th send
  std::size_t dataFrames;
  int progress;
  ImageChange seen;
  long long lengthAtEnd;
};

class UpgradeChangeTest : public UpgradeTest, public ::testing::WithParamInterface<ChangeCase> {};

// Catches an image read past the length its frames announce (a growing file reached 200 %), a
// change during the send that goes unnoticed, and a shortened image counted as complete.
TEST_P(UpgradeChangeTest, LengthIsFixedAtTheStartAndAChangeIsSeen) {
  const ChangeCase& c = GetParam();
  const auto path = WriteImage(Pattern(64 * 20));
  // An old time, so that a write during the send shows whatever the clock's resolution.
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  link.AtSend(10, [&] { c.change(path); });
  UpgradeJob job(link.Link(), path);
  link.Watch(&job);
  RunUpgrade(job);
  link.Watch(nullptr);
  const auto frames = link.Frames();
  ASSERT_EQ(frames.size(), 3 + c.dataFrames);
  for (std::size_t k = 0; k < c.dataFrames; ++k) {
    EXPECT_EQ(GetBigEndian16(&frames[3 + k][kUpgradeBlockCountOffset]), 20u);
    EXPECT_EQ(GetBigEndian16(&frames[3 + k][kUpgradeBlockIndexOffset]), k);
  }
  EXPECT_EQ(job.Progress(), c.progress);
  EXPECT_EQ(job.imageLength.load(), 64 * 20);
  EXPECT_EQ(job.imageChange.load(), c.seen);
  EXPECT_EQ(job.imageLengthAtEnd.load(), c.lengthAtEnd);
}

void Append(const std::string& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(64 * 20, 'x');
}
void Shorten(const std::string& path) { std::filesystem::resize_file(path, 64 * 5); }
void Overwrite(const std::string& path) {
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << 'x';
}
void Nothing(const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    Changes, UpgradeChangeTest,
    ::testing::Values(ChangeCase{"none", Nothing, 20, 100, ImageChange::kNone, 64 * 20},
                      ChangeCase{"grew", Append, 20, 100, ImageChange::kLonger, 64 * 40},
                      // Cut while the 7th block goes out: nothing more can be read.
                      ChangeCase{"shrank", Shorten, 7, 35, ImageChange::kShorter, 64 * 5},
                      ChangeCase{"rewritten", Overwrite, 20, 100, ImageChange::kModified, 64 * 20}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a runner that lets two upgrades run at once, stops the first half-way for a second
// (the board left part of an image), or leaves one sending after StopUpgrade.
TEST_F(UpgradeTest, RunnerRefusesASecondUpgradeWhileOneRuns) {
  link.Acknowledge(false);
  UpgradeRunner runner(link.Link());
  const auto path = WriteImage(Pattern(500));
  auto first = runner.StartUpgrade(path);
  ASSERT_TRUE(first.Ok()) << first.Reason();
  while (link.SendCalls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto refused = runner.StartUpgrade(path);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Kind(), FailureKind::kState);
  EXPECT_EQ(refused.Reason(),
            "a firmware upgrade is already running on this adapter; wait for its end or stop it "
            "first");
  EXPECT_TRUE((*first)->Running());
  EXPECT_EQ(runner.CurrentUpgrade(), *first);
  runner.StopUpgrade();
  EXPECT_EQ((*first)->End(), UpgradeEnd::kStopped);
  auto next = runner.StartUpgrade(path);
  ASSERT_TRUE(next.Ok()) << next.Reason();
  EXPECT_EQ(runner.CurrentUpgrade(), *next);
  while (link.SendCalls() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  runner.StopUpgrade();
  EXPECT_FALSE((*next)->Running());
  const int calls = link.SendCalls();
  EXPECT_EQ(calls, 6);  // three start frames of each job, nothing more
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(link.SendCalls(), calls);
  runner.StopUpgrade();  // nothing running: no effect
}

// Catches an image the frame cannot describe (its block count cut to 16 bits) being sent, and
// an unreadable image or a missing adapter that starts a job at all.
TEST_F(UpgradeTest, RunnerRefusesWhatCannotBeSentBeforeAnyFrame) {
  const std::string tooLong = (dir_ / "too-long.bin").string();
  { std::ofstream(tooLong, std::ios::binary) << std::string(4'194'304, '\x5A'); }  // 65,536 blocks
  const std::string justFits = (dir_ / "fits.bin").string();
  { std::ofstream(justFits, std::ios::binary) << std::string(4'194'304 - 64, '\x5A'); }
  UpgradeRunner runner(link.Link());
  const auto refused = runner.StartUpgrade(tooLong);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Kind(), FailureKind::kInvalid);
  EXPECT_NE(refused.Reason().find("65536 blocks"), std::string::npos) << refused.Reason();
  EXPECT_EQ(link.SendCalls(), 0);
  const auto missing = runner.StartUpgrade((dir_ / "missing.bin").string());
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Kind(), FailureKind::kFile);
  UpgradeRunner noLink(UpgradeLink{});
  EXPECT_EQ(noLink.StartUpgrade(justFits).Kind(), FailureKind::kState);
  EXPECT_EQ(link.SendCalls(), 0);
  EXPECT_TRUE(CheckUpgradeImage(justFits).Ok());
}

struct SilenceCase {
  const char* name;
  int acknowledgedSends;  // the board answers this many frames, then nothing
  const char* reason;
  const char* chinese;
};

class UpgradeSilenceTest : public UpgradeTest, public ::testing::WithParamInterface<SilenceCase> {};

// Catches an upgrade that waits for good on a silent board, a time-out that names the wrong
// frame, and a failure shown as progress.
TEST_P(UpgradeSilenceTest, SilentBoardEndsAtTheTimeOutNamingTheFrame) {
  const SilenceCase& c = GetParam();
  link.AtSend(c.acknowledgedSends + 1, [&] { link.Acknowledge(false); });
  UpgradeJob job(link.Link(std::chrono::milliseconds(200)), WriteImage(Pattern(64 * 4)));
  const auto start = std::chrono::steady_clock::now();
  RunUpgrade(job);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(job.End(), UpgradeEnd::kNoAck);
  EXPECT_EQ(job.Progress(), kUpgradeFailed);
  EXPECT_EQ(job.FailureReason(), c.reason);
  EXPECT_EQ(UpgradeStatusText(job, false), c.chinese);
  EXPECT_EQ(link.SendCalls(), c.acknowledgedSends + 1);  // nothing after the silent frame
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UpgradeSilenceTest,
    ::testing::Values(SilenceCase{"first_start", 0,
                                  "no acknowledgement for start frame 1 of 3 for 0.2 s",
                                  "升级失败: 第 1 个起始帧 (共 3 个) 0.2 秒无应答"},
                      SilenceCase{"third_block", 5, "no acknowledgement for block 3 of 4 for 0.2 s",
                                  "升级失败: 第 3 块 (共 4 块) 0.2 秒无应答"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches an upgrade that keeps waiting once the receive path that brings the acknowledgements
// has ended, or that reports it as stopped.
TEST_F(UpgradeTest, EndsAtOnceWhenTheReceivePathEnds) {
  link.Acknowledge(false);
  std::atomic<bool> receiving{true};
  UpgradeLink upgradeLink = link.Link();  // no time-out: only the end of the path ends it
  upgradeLink.receiving = [&] { return receiving.load(); };
  UpgradeJob job(upgradeLink, WriteImage(Pattern(100)));
  ASSERT_TRUE(job.Start());
  while (link.SendCalls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  receiving.store(false);
  const auto start = std::chrono::steady_clock::now();
  while (job.Running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.Stop();  // a stop after the end changes nothing
  EXPECT_EQ(job.End(), UpgradeEnd::kReceiveEnded);
  EXPECT_EQ(UpgradeStatusText(job, true),
            "Upgrade failed: the receive path ended, so no acknowledgement can arrive");
  EXPECT_EQ(link.SendCalls(), 1);
}

// Catches a wrong text for failure or progress (a percent sign, another wording).
TEST(UpgradeText, ProgressAndFailure) {
  EXPECT_EQ(UpgradeProgressText(-1), "升级失败");
  EXPECT_EQ(UpgradeProgressText(0), "升级进度0");
  EXPECT_EQ(UpgradeProgressText(42), "升级进度42");
  EXPECT_EQ(UpgradeProgressText(100), "升级进度100");
}

}  // namespace
}  // namespace tessaro
