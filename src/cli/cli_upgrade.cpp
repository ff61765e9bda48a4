// The upgrade subcommand: the receive path (which brings the acknowledgements) plus the upgrade
// job, with a progress display and an exit code that says whether the last block was taken.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The image's length; -1 with the reason in `error` when it cannot be read.
long ReadableImageLength(const std::string& path, std::string& error) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::strerror(errno);
    return -1;
  }
  char probe;
  long length = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
  std::rewind(file.get());
  // A directory opens but cannot be read: try one byte.
  if (length < 0 || (length > 0 && std::fread(&probe, 1, 1, file.get()) != 1)) {
    error = errno != 0 ? std::strerror(errno) : "cannot be read";
    return -1;
  }
  return length;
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
  const long length = ReadableImageLength(c.args.path, error);
  if (length < 0) return c.Fail("cannot read image " + c.args.path + ": " + error);
  if (length == 0) return c.Fail("image " + c.args.path + " is empty; nothing to send");
  const long blocks = (length + static_cast<long>(kUpgradeBlockSize) - 1) /
                      static_cast<long>(kUpgradeBlockSize);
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
  if (progress != 100) {
    return c.Fail("upgrade ended at " + std::to_string(progress) +
                  "%: the image got shorter while it was sent");
  }
  c.out << "upgrade complete: " << length << " bytes in " << blocks
        << " blocks, every block acknowledged\n";
  return kExitOk;
}

}  // namespace tessaro
