// The simulated board's own opening of a network interface through libpcap.
#pragma once

#include <string>

#include "link/pcap_capture.h"

namespace tessaro {

// Opens `device` for the board's side of the cable: like the host's handle (promiscuous, only
// frames coming in), but with a 4 MiB buffer, and in immediate mode, because a board answers each
// upgrade frame at once and must not wait for a capture block to fill or time out.
OpenResult OpenBoardCapture(const std::string& device);

}  // namespace tessaro
