// The driver for cameras of type "SONY138": the host does not program this sensor.
#pragma once

#include "camera/sensor_driver.h"

namespace tessaro {

// Counts as initialised at once; every setting is the base driver's and sends nothing.
class Sony138Driver : public SensorDriver {
 public:
  explicit Sony138Driver(CaptureHandle* captureHandle, DriverContext context = {});

  int Init() override;
};

}  // namespace tessaro
