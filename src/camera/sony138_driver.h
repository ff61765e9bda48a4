// The driver for cameras of type "SONY138": the host does not program this sensor.
#pragma once

#include "camera/camera_base.h"

namespace tessaro {

// Counts as initialised at once; every setting is the base driver's and sends nothing.
class CCameraSony138 : public CCameraBase {
 public:
  explicit CCameraSony138(CaptureHandle* captureHandle, DriverContext context = {});

  int Init() override;
};

}  // namespace tessaro
