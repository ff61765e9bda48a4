// The subcommands that act on an open adapter, each returning an exit code.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_runner.h"
#include "session/bench_session.h"

namespace tessaro {

// The session's events as the command heard them, for what it prints and how it ends.
class CommandEvents final : public SessionListener {
 public:
  void OnSessionEvent(const SessionEvent& event) override;
  // The events since the last call, oldest first.
  std::vector<SessionEvent> Take();

 private:
  std::mutex eventsLock_;  // events_, between the session's monitor and the command
  std::vector<SessionEvent> events_;
};

// What every subcommand gets: its arguments, the environment, the session and the streams.
struct CommandContext {
  const CliArgs& args;
  const CliEnvironment& env;
  BenchSession& session;
  CommandEvents& events;
  std::ostream& out;
  std::ostream& err;

  bool Interrupted() const { return env.interrupted != nullptr && env.interrupted->load(); }
  // Writes "tessaro-cli: <text>" as the one line of a failure and gives kExitFailure.
  int Fail(const std::string& text) const;
};

int RunWriteReg(const CommandContext& c);
int RunLoadTable(const CommandContext& c);
int RunSet(const CommandContext& c);
int RunPtz(const CommandContext& c);
int RunWatch(const CommandContext& c);
int RunSnapshot(const CommandContext& c);
int RunRecord(const CommandContext& c);
int RunExport(const CommandContext& c);
int RunUpgrade(const CommandContext& c);
int RunProfileApply(const CommandContext& c);
int RunMeasure(const CommandContext& c);
// measure --mtf / --chart (RunMeasure hands them on).
int RunMeasureQuality(const CommandContext& c);
int RunCharacterize(const CommandContext& c);
int RunServe(const CommandContext& c);

// For the subcommands that read the stream: the events a person watching wants to read as they
// happen, as "! ..." lines (none with --json); the link's return to streaming only after it was
// said to be otherwise, which `troubled` carries between calls.
void PrintEvents(const CommandContext& c, bool& troubled);
// A replayed file's end: at its end, or after a read error.
bool ReplayOver(const CommandContext& c);
// --start and --frames: where a replayed capture file begins and after how many frames it ends
// (`frames` 0: at its end). Refused on anything but a capture file that can be seeked in.
[[nodiscard]] Result<void> PlaceReplay(const CommandContext& c, int frames);
// How the stream stood at its end (read before the video is stopped, which makes it idle): a
// capture error, or an adapter still gone, is a failure.
int StreamEndResult(const CommandContext& c, const LinkCondition& condition,
                    const std::string& consequence = "");

// `text` with its line breaks turned into spaces: a failure is always one line.
std::string OneLine(std::string text);

// True for the subcommands that send to the board (and so cannot run on a replayed file).
bool CommandSends(CliCommand command);

// Sleeps up to `milliseconds` in short slices, returning early when `stop` says so.
void SleepUnless(int milliseconds, const std::function<bool()>& stop);

}  // namespace tessaro
