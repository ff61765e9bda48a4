// An adapter opened for sending only: a packet socket that receives nothing, for the commands
// that never read what the board sends.
#pragma once

#include <string>

#include "link/pcap_capture.h"

namespace tessaro {

// Opens `device` for sending whole Ethernet frames. A capture handle sets up a receive ring and
// a kernel hook for every frame, which costs tens of milliseconds to make and to free; this
// handle has neither. Next() receives nothing: it waits for BreakLoop or the read time-out.
OpenResult OpenSendOnlyLink(const std::string& device);

}  // namespace tessaro
