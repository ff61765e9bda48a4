// What the Debug dialog's maintenance buttons drive: the Init of a named model, a register table
// with the base driver, one register. The bench session is the one a window has, so that these
// writes take the same path, guard and journal as every other.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "link/protocol.h"

namespace tessaro {

enum class SensorModel { Nt99141, Ov10633 };

class MaintenanceControl {
 public:
  virtual ~MaintenanceControl() = default;
  // An adapter is open (the buttons' first question).
  virtual bool AdapterOpen() const = 0;
  // The Init table of `model` with a driver of that model for this call, whatever the board
  // says; journalled under `origin`. Why not: the link's reason, the table file (kFile: its
  // name, folder and reason, in English when `english`), a refused send.
  [[nodiscard]] virtual Result<void> InitModel(SensorModel model, std::string_view origin,
                                               bool english) = 0;
  // The register/value pairs of a table file with the base driver; the writes sent. Why not:
  // the link's reason, a file that cannot be read (kFile), a first line that is no entry
  // (kInvalid), a refused send.
  [[nodiscard]] virtual Result<int> SendTable(const std::string& path, std::string_view origin) = 0;
  // One register with the base driver (the address's low 16 bits, the value's low 8): the write
  // as it went out, or why not.
  [[nodiscard]] virtual Result<RegisterWrite> SendRegister(int address, int value,
                                                           std::string_view origin) = 0;
};

}  // namespace tessaro
