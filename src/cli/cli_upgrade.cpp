// The upgrade subcommand: the session's upgrade with a progress display and an exit code that
// says whether the last block was taken.
#include <chrono>
#include <memory>
#include <string>

#include "cli/cli_commands.h"
#include "maint/upgrade_job.h"

namespace tessaro {
namespace {

constexpr int kPollMs = 50;
constexpr int kBarWidth = 40;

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
      return path +
             " was written to while it was sent; the board may hold a mix of old and new "
             "contents";
    case ImageChange::kNone:
      break;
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
  const Result<long long> length = CheckUpgradeImage(c.args.path);
  if (!length.Ok()) return c.Fail(length.Reason());
  // The board would take an empty image as one; from a script it is almost surely a mistake.
  if (*length == 0) return c.Fail("image " + c.args.path + " is empty; nothing to send");

  Result<std::shared_ptr<UpgradeJob>> started = c.session.StartUpgrade(c.args.path);
  if (!started.Ok()) return c.Fail(started.Reason());
  const std::shared_ptr<UpgradeJob> job = std::move(started.Value());

  int shown = -1;
  bool interrupted = false;
  while (job->Running()) {
    SleepUnless(kPollMs, [&] { return !job->Running() || c.Interrupted(); });
    const int progress = job->Progress();
    if (progress >= 0 && progress != shown) {
      ShowProgress(c, progress);
      shown = progress;
    }
    if (c.Interrupted()) {
      interrupted = true;
      break;
    }
  }
  // Nothing may send on the handle once this returns: the worker is joined first.
  c.session.StopUpgrade();
  const LinkCondition link = c.session.Condition();  // before the stop makes it idle
  c.session.StopVideo();
  const int progress = job->Progress();
  if (progress >= 0 && progress != shown) ShowProgress(c, progress);
  if (c.env.outputIsTerminal) c.out << '\n';

  const std::string at = std::to_string(job->Progress() >= 0 ? job->Progress() : shown);
  switch (job->End()) {
    case UpgradeEnd::kSendFailed:
    case UpgradeEnd::kImageUnreadable:
      return c.Fail("upgrade failed: " + job->FailureReason());
    case UpgradeEnd::kNoAck:
      return c.Fail("upgrade stopped at " + std::to_string(shown) + "%: " + job->FailureReason());
    case UpgradeEnd::kReceiveEnded: {
      return c.Fail("upgrade stopped at " + std::to_string(shown) + "%: " + job->FailureReason() +
                    (link.reason.empty() ? std::string() : " (" + link.reason + ")"));
    }
    case UpgradeEnd::kStopped:
    case UpgradeEnd::kRunning:
      return c.Fail("upgrade stopped at " + at + "%: " + (interrupted ? "interrupted" : "stopped"));
    case UpgradeEnd::kComplete:
      break;
  }
  if (const std::string change = ImageChangeText(c.args.path, *job, progress); !change.empty()) {
    return c.Fail(change);
  }
  const long long sentLength = job->imageLength.load();
  if (progress != 100 || sentLength != *length) {
    // Changed between the check above and the worker's open.
    return c.Fail(c.args.path + " changed before it was sent (" + std::to_string(*length) +
                  " bytes, then " + std::to_string(sentLength) + "); the upgrade ended at " +
                  std::to_string(progress) + "%");
  }
  // What was seen, not more: the board's 0xAA cannot be told from one it repeats, so a board
  // that kept answering after the first block reads the same as one that took every block.
  const long long blocks = UpgradeBlocks(sentLength);
  c.out << "upgrade complete: " << sentLength << " bytes in " << blocks
        << " blocks; the board answered 0xAA after each of " << blocks << " blocks\n";
  return kExitOk;
}

}  // namespace tessaro
