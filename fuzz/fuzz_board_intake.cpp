// Feeds arbitrary frames to the simulated board's intake: the command and upgrade frame readers,
// the command log with its strobe pairing and the upgrade receiver. Input: frames, each preceded
// by one length byte (times two, so both 80- and 108-byte frames are reachable).
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/protocol.h"
#include "sim/command_log.h"
#include "sim/upgrade_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaro::CommandLog log;
  tessaro::UpgradeReceiver upgrade;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(data[at]) * 2, size - at - 1);
    const std::span<const std::uint8_t> frame(data + at + 1, length);
    at += 1 + length;
    if (auto command = tessaro::ParseCommandFrame(frame)) log.Take(*command, frame);
    if (auto block = tessaro::ParseUpgradeFrame(frame)) (void)upgrade.Take(*block, frame);
  }
  (void)log.Records();
  (void)upgrade.Report();
  return 0;
}
