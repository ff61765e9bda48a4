// libpcap for the board's end: immediate delivery of the few frames the host sends.
#include "sim/board_capture.h"

namespace tessaro {

OpenResult OpenBoardCapture(const std::string& device) {
  return OpenPcapCapture(device, PcapOptions{.immediate = true});
}

}  // namespace tessaro
