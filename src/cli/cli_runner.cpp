// Dispatching a tessaro-cli command: the adapter listing, the session that opens -i, and the
// exit code.
#include "cli/cli_runner.h"

#include <chrono>
#include <optional>
#include <thread>

#include "cli/cli_commands.h"
#include "cli/cli_json.h"
#include "cli/output_stream.h"
#include "link/capture_replay.h"
#include "link/privilege_hint.h"

namespace tessaro {

// Each line break becomes a space, and spaces at the end go: "no device\r\n" gives "no device",
// and "a\nb" gives "a b". This keeps a failure's reason on a single line of the error stream.
std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Returns the exit code so that a command can write the reason and leave in one statement.
int CommandContext::Fail(const std::string& text) const {
  err << "tessaro-cli: " << OneLine(text) << '\n';
  return kExitFailure;
}

// Only stores the event; the command prints it when it next takes the list. The lock allows the
// session to deliver from a thread other than the command's.
void CommandEvents::OnSessionEvent(const SessionEvent& event) {
  std::lock_guard lock(eventsLock_);
  events_.push_back(event);
}

// Swapping under the lock empties the list in the same step, so an event is handed out once, in
// order of arrival, and none that arrives meanwhile is lost.
std::vector<SessionEvent> CommandEvents::Take() {
  std::lock_guard lock(eventsLock_);
  std::vector<SessionEvent> taken;
  taken.swap(events_);
  return taken;
}

// Sleeps in slices of at most 20 ms and asks stop before each one, so a stop is noticed about that
// soon. A stop that already holds, or a time of zero or less, returns without sleeping.
void SleepUnless(int milliseconds, const std::function<bool()>& stop) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop()) {
    const auto now = Clock::now();
    if (now >= end) return;
    // The smaller of the two keeps the last slice from overshooting: with 5 ms left it sleeps 5,
    // not 20.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

// RunCli refuses these commands on a read-only session. A new command that sends must be added
// here, since the default lets it through.
bool CommandSends(CliCommand command) {
  switch (command) {
    case CliCommand::kWriteReg:
    case CliCommand::kLoadTable:
    case CliCommand::kSet:
    case CliCommand::kPtz:
    case CliCommand::kUpgrade:
    case CliCommand::kProfileApply:
    case CliCommand::kCharacterize:
      return true;
    default:
      return false;
  }
}

std::string MtuWarning(int mtu) {
  // A negative MTU means unknown and gives no warning, as does one that is exactly the needed
  // size.
  if (mtu < 0 || mtu >= kMtuFor1080p) return {};
  return "! MTU " + std::to_string(mtu) + " is below " + std::to_string(kMtuFor1080p) +
         ": 1080p packets (2006 bytes) would be dropped";
}

namespace {

// The version of adapters --json; raised when a key changes its meaning.
constexpr int kAdaptersSchema = 1;

// One JSON object for the whole list, as `ip -j` gives one document per listing.
void PrintAdaptersJson(const AdapterList& list, const CliEnvironment& env,
                       const std::string& listError, std::ostream& out) {
  out << "{\"schema\":" << kAdaptersSchema << ",\"adapters\":[";
  bool first = true;
  for (const AdapterEntry& entry : list.Entries()) {
    std::optional<int> mtu;
    // The simulated board has no host interface to ask. A failed read leaves the optional empty,
    // and mtu_too_low is then false.
    if (!entry.simulated) {
      if (const int read = env.interfaceMtu(entry.name); read >= 0) mtu = read;
    }
    // Keeps "not known" apart from "down": without a known state, up and carrier are passed on
    // empty instead of as false.
    const auto known = [&](bool value) {
      return entry.stateKnown ? std::optional<bool>(value) : std::nullopt;
    };
    out << (first ? "" : ",") << "{\"name\":" << JsonString(entry.name) << ",\"description\":"
        << (entry.simulated             ? JsonString(kSimulatedAdapterLabel)
            : entry.description.empty() ? "null"
                                        : JsonString(entry.description))
        << ",\"simulated\":" << JsonBool(entry.simulated)
        << ",\"mac\":" << (entry.mac.empty() ? "null" : JsonString(entry.mac))
        << ",\"up\":" << JsonOr(known(entry.up)) << ",\"carrier\":" << JsonOr(known(entry.carrier))
        << ",\"mtu\":" << JsonOr(mtu) << ",\"mtu_too_low\":" << JsonBool(mtu && *mtu < kMtuFor1080p)
        << '}';
    first = false;
  }
  out << "],\"list_error\":" << (listError.empty() ? "null" : JsonString(OneLine(listError)))
      << "}\n";
}

int ListAdapters(const CliEnvironment& env, bool json, std::ostream& out, std::ostream& err) {
  std::vector<DeviceInfo> devices;
  std::string error;
  const bool listed = env.listDevices(devices, error) == 0;
  // Makes the text agree with the result: any left from a successful call is dropped, and a
  // failure is never without a reason, which PrintAdaptersJson relies on, as an empty error is
  // written as null.
  if (listed)
    error.clear();
  else if (error.empty())
    error = "unknown error";
  AdapterList list;
  list.Fill(devices, true);
  if (json) {
    PrintAdaptersJson(list, env, error, out);
  } else {
    for (const AdapterEntry& entry : list.Entries()) {
      out << entry.name << '\t'
          << (entry.simulated ? std::string(kSimulatedAdapterLabel) : entry.description);
      if (!entry.simulated) {
        const std::string warning = MtuWarning(env.interfaceMtu(entry.name));
        if (!warning.empty()) out << '\t' << warning;
      }
      out << '\n';
    }
  }
  if (!listed) {
    // The simulated board is still offered; say why the host's adapters are not.
    err << "tessaro-cli: listing the host's adapters failed: " << OneLine(error) << '\n';
    // The exit code tells a script that the list is incomplete, although what could be offered has
    // been printed.
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

// The open and interfaceFacts hooks stay empty here, and CliSessionOptions then leaves the
// session's own in place.
CliEnvironment DefaultCliEnvironment() {
  CliEnvironment env;
  env.listDevices = ListPcapDevices;
  env.interfaceMtu = InterfaceMtu;
  return env;
}

namespace {

// Commands that never read what the board sends: their adapter opens for sending only. set and
// profile apply read the board's camera type from its video unless --type names it.
bool CommandOnlySends(const CliArgs& args) {
  switch (args.command) {
    case CliCommand::kWriteReg:
    case CliCommand::kLoadTable:
    case CliCommand::kPtz:
      return true;
    case CliCommand::kSet:
    case CliCommand::kProfileApply:
      // Zero counts as a given type, and a negative value means none was named. ChooseCameraType
      // makes the same test and starts the video in the second case, so the two must agree or the
      // adapter would not deliver the packets it waits for.
      return args.typeCode >= 0;
    default:
      return false;
  }
}

}  // namespace

SessionOptions CliSessionOptions(const CliEnvironment& env, const CliArgs& args) {
  SessionOptions options;
  options.simConfig = ProgramSimConfig();
  // A recording keeps the whole conversation, a command that only sends reads nothing, and
  // everything else reads what the board sends.
  options.hostFrames = args.command == CliCommand::kRecord ? HostEndFrames::kConversation
                       : CommandOnlySends(args)            ? HostEndFrames::kNone
                                                           : HostEndFrames::kIncoming;
  if (env.open) {
    // Binds the frame choice to the opener, since the session passes only a name. Both are
    // captured by value, so the function does not depend on env or options staying alive.
    options.open = [open = env.open, frames = options.hostFrames](const std::string& name) {
      return open(name, frames);
    };
  }
  // Mebibytes to bytes: 8 becomes 8388608.
  options.kernelBufferBytes = args.bufferMib << 20;
  if (env.interfaceFacts) options.interfaceFacts = env.interfaceFacts;
  options.listDevices = env.listDevices;
  options.ackTimeout = std::chrono::seconds(args.timeoutSeconds);
  return options;
}

// Help and the adapter listing are answered before a session exists, so they need no adapter. The
// others share one path: open, check, run, close.
int RunCli(const CliArgs& args, const CliEnvironment& env, std::ostream& out, std::ostream& err) {
  if (args.command == CliCommand::kHelp) {
    out << CliUsage();
    return kExitOk;
  }
  if (args.command == CliCommand::kAdapters) return ListAdapters(env, args.json, out, err);

  CommandEvents events;  // outlives the session that calls it
  BenchSession session(CliSessionOptions(env, args));
  // Set before Open, so that events raised while opening are kept too.
  session.SetListener(&events);
  if (Result<void> opened = session.Open(args.adapter); !opened.Ok()) {
    const std::string hint =
        opened.Kind() == FailureKind::kPermission ? "; " + PrivilegeHint() : std::string();
    err << "tessaro-cli: cannot open " << args.adapter << ": " << OneLine(opened.Reason()) << hint
        << '\n';
    session.SetListener(nullptr);
    return kExitFailure;
  }
  // A capture file plays as fast as it reads unless its recorded pace is asked for; a stream to
  // players keeps the pace by default.
  if (const std::shared_ptr<CaptureReplay> replay = session.Replay()) {
    // An empty timing means the option was not given, and only then does the command decide: serve
    // plays at the recorded pace, while serve with another timing named does not.
    const bool original =
        args.timing == "original" || (args.timing.empty() && args.command == CliCommand::kServe);
    if (original) (void)replay->SetSpeed(1.0);
  }
  int code = kExitOk;
  // Asked only after opening, because it is the session that tells whether it can send.
  if (session.ReadOnly() && CommandSends(args.command)) {
    err << "tessaro-cli: " << args.adapter
        << " is a capture file replayed read-only; nothing can be sent on it\n";
    code = kExitFailure;
  } else {
    // Bundles references to this function's locals, so a command must not keep it beyond its own
    // run.
    const CommandContext context{args, env, session, events, out, err};
    switch (args.command) {
      case CliCommand::kWriteReg:
        code = RunWriteReg(context);
        break;
      case CliCommand::kLoadTable:
        code = RunLoadTable(context);
        break;
      case CliCommand::kSet:
        code = RunSet(context);
        break;
      case CliCommand::kPtz:
        code = RunPtz(context);
        break;
      case CliCommand::kWatch:
        code = RunWatch(context);
        break;
      case CliCommand::kSnapshot:
        code = RunSnapshot(context);
        break;
      case CliCommand::kUpgrade:
        code = RunUpgrade(context);
        break;
      case CliCommand::kRecord:
        code = RunRecord(context);
        break;
      case CliCommand::kProfileApply:
        code = RunProfileApply(context);
        break;
      case CliCommand::kMeasure:
        code = RunMeasure(context);
        break;
      case CliCommand::kCharacterize:
        code = RunCharacterize(context);
        break;
      case CliCommand::kServe:
        code = RunServe(context);
        break;
      case CliCommand::kExport:
        code = RunExport(context);
        break;
      default:
        code = kExitUsage;
        break;
    }
  }
  // The session closes in its order before the listener it calls goes.
  session.Close();
  // Detached only after the close, so events raised while closing still reach the list.
  session.SetListener(nullptr);
  return code;
}

int RunCliCommandLine(std::span<const std::string> args, const CliEnvironment& env,
                      std::ostream& out, std::ostream& err) {
  CliArgs parsed;
  std::string error;
  if (ParseCliArgs(args, parsed, error) != 0) {
    err << "tessaro-cli: " << error << '\n';
    return kExitUsage;
  }
  const int code = RunCli(parsed, env, out, err);
  // A script that lost the results must not read success.
  if (const std::string failure = OutputFailure(out); !failure.empty() && code == kExitOk) {
    // Reached only when the command itself succeeded: a failing command keeps its own exit code
    // and message, and the lost output does not replace them.
    err << "tessaro-cli: writing to standard output failed: " << failure << '\n';
    return kExitFailure;
  }
  return code;
}

}  // namespace tessaro
