// Which driver serves which camera type code.
#include "camera/camera_base.h"
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/sony138_driver.h"

namespace tessaro {

std::unique_ptr<CCameraBase> CreateCameraDriver(int typeCode, CaptureHandle* captureHandle,
                                                DriverContext context) {
  switch (typeCode) {
    case -1:
      return nullptr;  // no packet yet: nothing identifies the camera
    case 1:            // "OV"
    case 3:            // "OV-IR"
      return std::make_unique<CCameraOV10633>(captureHandle, context);
    case 5:
      return std::make_unique<CCameraNt99141>(captureHandle, context);
    case 8:
      return std::make_unique<CCameraSony138>(captureHandle, context);
    default:  // 0 ("aptina") and every unknown code
      return std::make_unique<CCameraBase>(captureHandle, context);
  }
}

}  // namespace tessaro
