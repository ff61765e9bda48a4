// The upgrade subcommand: the receive path (which brings the acknowledgements) plus the upgrade
// job, with a progress display and an exit code that says whether the last block was taken.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "base/file_io.h"
#include "cli/cli_commands.h"
#include "link/protocol.h"
#include "link/video_path.h"
#include "maint/upgrade_job.h"
#include "maint/upgrade_owner.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 50;
constexpr int kBarWidth = 40;

// The image's length; -1 with the reason in `error` when it is not a readable regular file (a
// FIFO would block the open, a device has no length).
long long ReadableImageLength(const std::string& path, std::string& error) {
  const int fd = OpenRegularFileDescriptor(path, &error);
  if (fd < 0) return -1;
  struct stat info {};
  const long long length = ::fstat(fd, &info) == 0 ? info.st_size : -1;
  if (length < 0) error = ErrorText(errno);
  ::close(fd);
  return length;
}

long long Blocks(long long length) {
  return (length + static_cast<long long>(kUpgradeBlockSize) - 1) /
         static_cast<long long>(kUpgradeBlockSize);
}

// What a change of the image during the send means for the board.
std::string ImageChangeText(const std::string& path, const UpgradeJob& job, int progress) {
  const std::string lengths = " (" + std::to_string(job.imageLength.load()) +
                              " bytes at the start, " +
                              std::to_string(job.imageLengthAtEnd.load()) + " now)";
  switch (job.imageChange.load()) {
    case ImageChange::kShorter:
      return "upgrade ended at " + std::to_string(progress) + "%: " + path +
             " got shorter while it was sent" + lengths + "; the board did not get the whole image";
    case ImageChange::kLonger:
      return path + " grew while it was sent" + lengths + "; the board got the " +
             std::to_string(job.imageLength.load()) +
             " bytes announced at the start, which may not be the image meant";
    case ImageChange::kModified:
      return path + " was written to while it was sent; the board may hold a mix of old and new "
                    "contents";
    case ImageChange::kNone: break;
  }
  return {};
}

void ShowProgress(const CommandContext& c, int progress) {
  if (c.env.outputIsTerminal) {
    const int filled = progress * kBarWidth / 100;
    c.out << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << progress
          << '%';
  } else {
    c.out << progress << "%\n";
  }
  c.out.flush();
}

}  // namespace

int RunUpgrade(const CommandContext& c) {
  std::string error;
  const long long length = ReadableImageLength(c.args.path, error);
  if (length < 0) return c.Fail("cannot read image " + c.args.path + ": " + error);
  if (length == 0) return c.Fail("image " + c.args.path + " is empty; nothing to send");
  const long long blocks = Blocks(length);
  if (blocks > 0xFFFF) {
    // The frame carries the block count in 16 bits: a longer image cannot be described.
    return c.Fail("image " + c.args.path + " has " + std::to_string(blocks) +
                  " blocks of 64 bytes; at most 65535 fit the upgrade frame");
  }

  VideoPath path(nullptr, nullptr);
  if (!path.Start(&c.handle)) return c.Fail("the receive path could not start");
  UpgradeOwner& owner = UpgradeOwner::Instance();
  std::shared_ptr<UpgradeJob> job = owner.Start(&c.handle, c.args.path);

  int shown = -1;
  std::uint64_t lastSent = 0;
  auto lastMove = Clock::now();
  std::string stopReason;
  while (job->Running()) {
    SleepUnless(kPollMs, [&] { return !job->Running() || c.Interrupted(); });
    const int progress = job->Progress();
    if (progress >= 0 && progress != shown) {
      ShowProgress(c, progress);
      shown = progress;
    }
    if (c.handle.Sent() != lastSent) {
      lastSent = c.handle.Sent();
      lastMove = Clock::now();
    }
    if (c.Interrupted()) {
      stopReason = "interrupted";
    } else if (c.handle.Ended() != 0) {
      stopReason = "the stream ended, so no acknowledgement can arrive";
    } else if (Clock::now() - lastMove > std::chrono::seconds(c.args.timeoutSeconds)) {
      stopReason = "no acknowledgement from the board for " +
                   std::to_string(c.args.timeoutSeconds) + " s";
    }
    if (!stopReason.empty()) break;
  }
  // Nothing may send on the handle once this returns: the owner joins the worker first.
  owner.StopRunning();
  path.Stop();
  const int progress = job->Progress();
  if (progress >= 0 && progress != shown) ShowProgress(c, progress);
  if (c.env.outputIsTerminal) c.out << '\n';

  if (progress == kUpgradeFailed) {
    return c.Fail("upgrade failed: sending on " + c.handle.Name() + " failed");
  }
  if (!stopReason.empty()) {
    return c.Fail("upgrade stopped at " + std::to_string(progress) + "%: " + stopReason);
  }
  if (const std::string change = ImageChangeText(c.args.path, *job, progress); !change.empty()) {
    return c.Fail(change);
  }
  const long long sentLength = job->imageLength.load();
  if (progress != 100 || sentLength != length) {
    // Changed between the check above and the worker's open.
    return c.Fail(c.args.path + " changed before it was sent (" + std::to_string(length) +
                  " bytes, then " + std::to_string(sentLength) + "); the upgrade ended at " +
                  std::to_string(progress) + "%");
  }
  c.out << "upgrade complete: " << sentLength << " bytes in " << Blocks(sentLength)
        << " blocks, every block acknowledged\n";
  return kExitOk;
}

}  // namespace tessaro
