// Dispatching a tessaro-cli command: the adapter listing, opening -i and the exit code.
#include "cli/cli_runner.h"

#include <chrono>
#include <thread>

#include "cli/cli_commands.h"
#include "cli/output_stream.h"
#include "sim/open_adapter.h"

namespace tessaro {
namespace {

const char* PermissionHint() {
  return " (capturing needs CAP_NET_RAW: run as root, or give it to the program once with "
         "'setcap cap_net_raw,cap_net_admin=eip tessaro-cli')";
}

}  // namespace

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int CommandContext::Fail(const std::string& text) const {
  err << "tessaro-cli: " << OneLine(text) << '\n';
  return kExitFailure;
}

void SleepUnless(int milliseconds, const std::function<bool()>& stop) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop()) {
    const auto now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

bool CommandSends(CliCommand command) {
  switch (command) {
    case CliCommand::kWriteReg:
    case CliCommand::kLoadTable:
    case CliCommand::kSet:
    case CliCommand::kPtz:
    case CliCommand::kUpgrade:
    case CliCommand::kProfileApply: return true;
    default: return false;
  }
}

std::string MtuWarning(int mtu) {
  if (mtu < 0 || mtu >= kMtuFor1080p) return {};
  return "! MTU " + std::to_string(mtu) + " is below " + std::to_string(kMtuFor1080p) +
         ": 1080p packets (2006 bytes) would be dropped";
}

int ListAdapters(const CliEnvironment& env, std::ostream& out, std::ostream& err) {
  std::vector<DeviceInfo> devices;
  std::string error;
  const bool listed = env.listDevices(devices, error) == 0;
  AdapterList list;
  list.Fill(devices, true);
  for (const AdapterEntry& entry : list.Entries()) {
    out << entry.name << '\t'
        << (entry.simulated ? std::string(kSimulatedAdapterLabel) : entry.description);
    if (!entry.simulated) {
      const std::string warning = MtuWarning(env.interfaceMtu(entry.name));
      if (!warning.empty()) out << '\t' << warning;
    }
    out << '\n';
  }
  if (!listed) {
    // The simulated board is still offered; say why the host's adapters are not.
    err << "tessaro-cli: listing the host's adapters failed: " << (error.empty() ? "unknown error" : OneLine(error)) << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

CliAdapter OpenCliAdapter(const std::string& name, bool conversation) {
  auto opened = std::make_shared<OpenedAdapter>(OpenAdapterByName(
      name, {}, conversation ? HostEndFrames::kConversation : HostEndFrames::kIncoming));
  CliAdapter adapter;
  adapter.error = opened->error;
  adapter.permissionDenied = opened->permissionDenied;
  adapter.readOnly = name.starts_with(kCaptureFilePrefix);
  // The handle keeps the whole opened adapter alive, so the simulator stops before its link goes.
  if (opened->Ok()) adapter.handle = std::shared_ptr<CaptureHandle>(opened, opened->captureHandle.get());
  return adapter;
}

CliEnvironment DefaultCliEnvironment() {
  CliEnvironment env;
  env.open = OpenCliAdapter;
  env.listDevices = ListPcapDevices;
  env.interfaceMtu = InterfaceMtu;
  return env;
}

int RunCli(const CliArgs& args, const CliEnvironment& env, std::ostream& out, std::ostream& err) {
  if (args.command == CliCommand::kHelp) {
    out << CliUsage();
    return kExitOk;
  }
  if (args.command == CliCommand::kAdapters) return ListAdapters(env, out, err);

  CliAdapter adapter = env.open(args.adapter, args.command == CliCommand::kRecord);
  if (!adapter.handle) {
    err << "tessaro-cli: cannot open " << args.adapter << ": "
        << (adapter.error.empty() ? "unknown error" : OneLine(adapter.error))
        << (adapter.permissionDenied ? PermissionHint() : "") << '\n';
    return kExitFailure;
  }
  if (adapter.readOnly && CommandSends(args.command)) {
    err << "tessaro-cli: " << args.adapter
        << " is a capture file replayed read-only; nothing can be sent on it\n";
    return kExitFailure;
  }

  ObservedHandle handle(*adapter.handle);
  const CommandContext context{args, env, handle, out, err};
  switch (args.command) {
    case CliCommand::kWriteReg: return RunWriteReg(context);
    case CliCommand::kLoadTable: return RunLoadTable(context);
    case CliCommand::kSet: return RunSet(context);
    case CliCommand::kPtz: return RunPtz(context);
    case CliCommand::kWatch: return RunWatch(context);
    case CliCommand::kSnapshot: return RunSnapshot(context);
    case CliCommand::kUpgrade: return RunUpgrade(context);
    case CliCommand::kRecord: return RunRecord(context);
    case CliCommand::kProfileApply: return RunProfileApply(context);
    default: return kExitUsage;
  }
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
    err << "tessaro-cli: writing to standard output failed: " << failure << '\n';
    return kExitFailure;
  }
  return code;
}

}  // namespace tessaro
