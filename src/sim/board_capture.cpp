// libpcap for the board's end: immediate delivery of the few frames the host sends.
#include "sim/board_capture.h"

namespace tessaro {

namespace {
// The board reads only the host's few frames, but the kernel copies its own outgoing video into
// the ring as well (the direction is filtered after the copy): a ring as big as the host's
// would only be memory.
constexpr int kBoardBufferBytes = 4'194'304;
}  // namespace

OpenResult OpenBoardCapture(const std::string& device) {
  return OpenPcapCapture(device, PcapOptions{.immediate = true, .bufferBytes = kBoardBufferBytes});
}

}  // namespace tessaro
