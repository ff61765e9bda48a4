// One place that turns an adapter name into an open capture handle.
#include "sim/open_adapter.h"

#include <net/if.h>
#include <sys/stat.h>

#include "link/memory_link.h"
#include "link/pcap_capture.h"
#include "link/pcap_file_capture.h"
#include "link/send_only_link.h"

namespace tessaro {

OpenedAdapter& OpenedAdapter::operator=(OpenedAdapter&& other) noexcept {
  if (this != &other) {
    Close();
    captureHandle = std::move(other.captureHandle);
    simulator = std::move(other.simulator);
    replay = std::move(other.replay);
    boardEnd_ = std::move(other.boardEnd_);
    error = std::move(other.error);
    permissionDenied = other.permissionDenied;
  }
  return *this;
}

void OpenedAdapter::Close() {
  if (simulator) simulator->Stop();
  simulator.reset();
  boardEnd_.reset();
  captureHandle.reset();
  replay.reset();
}

OpenedAdapter OpenAdapter(const AdapterEntry& entry, const SimConfig& simConfig) {
  return OpenAdapterByName(entry.simulated ? std::string(kSimulatedAdapterName) : entry.name,
                           simConfig);
}

OpenedAdapter OpenAdapterByName(const std::string& name, const SimConfig& simConfig,
                                HostEndOptions host) {
  const HostEndFrames frames = host.frames;
  OpenedAdapter opened;
  if (name == kSimulatedAdapterName) {
    MemoryLinkEnds ends = CreateMemoryLink();
    opened.boardEnd_ = std::move(ends.board);
    opened.simulator = std::make_unique<BoardSimulator>(opened.boardEnd_.get(), simConfig);
    if (opened.simulator->Start() != 1) {
      opened.error = "the simulated board did not start";
      opened.simulator.reset();
      opened.boardEnd_.reset();
      return opened;
    }
    opened.captureHandle = std::move(ends.host);
    return opened;
  }
  const bool conversation = frames == HostEndFrames::kConversation;
  // An adapter that is not there is named as such before any question of privilege, which is
  // what libpcap would answer first without the capability.
  if (!name.starts_with(kCaptureFilePrefix) && ::if_nametoindex(name.c_str()) == 0) {
    opened.error = "no such adapter: " + name + " ('tessaro-cli adapters' lists them)";
    return opened;
  }
  // A regular capture file plays back with a player that can seek; a FIFO or standard input
  // is read as it comes.
  if (name.starts_with(kCaptureFilePrefix)) {
    const std::string path = name.substr(kCaptureFilePrefix.size());
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      Result<std::shared_ptr<CaptureReplay>> replay = CaptureReplay::Open(path, conversation);
      if (!replay.Ok()) {
        opened.error = replay.Reason();
        return opened;
      }
      opened.replay = *replay;
      opened.captureHandle = opened.replay->MakeHandle(name);
      return opened;
    }
  }
  PcapOptions options;
  options.outgoingToo = conversation;
  options.bufferBytes = host.bufferBytes;
  OpenResult result = name.starts_with(kCaptureFilePrefix)
                          ? OpenPcapFile(name.substr(kCaptureFilePrefix.size()),
                                         conversation ? FileFrames::kAll : FileFrames::kBoardOnly)
                      : frames == HostEndFrames::kNone ? OpenSendOnlyLink(name)
                                                       : OpenPcapCapture(name, options);
  opened.captureHandle = std::move(result.handle);
  opened.error = std::move(result.error);
  opened.permissionDenied = result.permissionDenied;
  return opened;
}

}  // namespace tessaro
