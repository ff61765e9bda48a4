// Storage of the process-wide upgrade acknowledgement byte.
#include "link/upgrade_ack.h"

namespace tessaro {

std::atomic<std::uint8_t> upgradeAck{0};

}  // namespace tessaro
