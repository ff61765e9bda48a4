// Running one tessaro-cli command: a bench session opens the adapter it names, the action runs,
// and the result is an exit code with its text written to the given streams.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "link/adapter_list.h"
#include "link/interface_facts.h"
#include "session/bench_session.h"

namespace tessaro {

// What the runner reaches outside itself; tests replace parts of it.
struct CliEnvironment {
  // Opens an -i name: an adapter, "sim" or "file:PATH"; with kConversation, the host's end hands
  // over the frames the host sends as well (what record keeps). Empty: the session's own opener.
  std::function<OpenedAdapter(const std::string& name, HostEndFrames frames)> open;
  // The host's devices (pcap_findalldevs), -1 with a reason when listing fails.
  std::function<int(std::vector<DeviceInfo>& devices, std::string& error)> listDevices;
  // The MTU of a device, -1 when unknown.
  std::function<int(const std::string& name)> interfaceMtu;
  // What an adapter's interface says of itself; empty: the session reads sysfs.
  std::function<InterfaceFacts(const std::string& name)> interfaceFacts;
  // Set (from a signal handler) to end watch, record, snapshot and upgrade early.
  const std::atomic<bool>* interrupted = nullptr;
  // The output is a terminal: upgrade draws a progress bar instead of printing percentages.
  bool outputIsTerminal = false;
};

// The real adapters, the in-process simulated board and capture files.
CliEnvironment DefaultCliEnvironment();

// The session options a command runs with: the environment's hooks, the frames it needs and
// the upgrade's time-out.
SessionOptions CliSessionOptions(const CliEnvironment& env, const CliArgs& args);

// Runs parsed arguments. Results go to `out`, the one-line reason of a failure to `err`.
int RunCli(const CliArgs& args, const CliEnvironment& env, std::ostream& out, std::ostream& err);

// Parses and runs (without the program name): what main does.
int RunCliCommandLine(std::span<const std::string> args, const CliEnvironment& env,
                      std::ostream& out, std::ostream& err);

// The adapters listing: one line per entry, with the MTU warning where it applies.
int ListAdapters(const CliEnvironment& env, std::ostream& out, std::ostream& err);

// The text of the MTU warning for an adapter whose MTU is `mtu`; empty when it is enough or
// unknown.
std::string MtuWarning(int mtu);

}  // namespace tessaro
