// What the Debug dialog's maintenance buttons drive: the Init of a named model, a register table
// with the base driver, one register. The bench session is the one a window has, so that these
// writes take the same path, guard and journal as every other.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "camera/sensor_driver.h"
#include "link/protocol.h"
#include "maint/table_outcome.h"

namespace tessaro {

enum class SensorModel { Nt99141, Ov10633 };

class MaintenanceControl {
 public:
  virtual ~MaintenanceControl() = default;
  // An adapter is open (the buttons' first question).
  virtual bool AdapterOpen() const = 0;
  // The register/value pairs of the table file at `path`, with the driver of `model` (its bus
  // address; kBase: 0x60) made for this call, whatever the board says; journalled under
  // `origin`. `stop` is asked before each write. Safe to call off the window's thread.
  virtual TableOutcome RunTable(const std::string& path, TableModel model, std::string_view origin,
                                const std::function<bool()>& stop) = 0;
  // One register with the base driver (the address's low 16 bits, the value's low 8): the write
  // as it went out, or why not.
  [[nodiscard]] virtual Result<RegisterWrite> SendRegister(int address, int value,
                                                           std::string_view origin) = 0;
};

}  // namespace tessaro
