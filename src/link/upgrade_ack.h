// The one byte through which the board acknowledges upgrade frames.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessaro {

// Set by the receive thread from every non-zero reply byte of a video packet; read and cleared
// by the upgrade worker.
extern std::atomic<std::uint8_t> upgradeAck;

}  // namespace tessaro
