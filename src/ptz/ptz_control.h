// What the PTZ dialog drives: one Pelco-D message, a button's press or its release. The bench
// session is the one a window has.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace tessaro {

class PtzControl {
 public:
  virtual ~PtzControl() = default;
  // Sends the press (released false) or the stop of the move with that command number; why not
  // when it could not go out (no adapter, a replayed file, a refused send).
  [[nodiscard]] virtual Result<void> SendPtz(int commandNumber, bool released, int speed,
                                             std::uint8_t address) = 0;
};

}  // namespace tessaro
