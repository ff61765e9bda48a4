// Sony 138: initialisation succeeds without a table file or a register write.
#include "camera/sony138_driver.h"

namespace tessaro {

Sony138Driver::Sony138Driver(CaptureHandle* handle, DriverContext driverContext)
    : SensorDriver(handle, std::move(driverContext)) {}

int Sony138Driver::Init() { return 1; }

}  // namespace tessaro
