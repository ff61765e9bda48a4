// Which driver serves which camera type code.
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/sensor_driver.h"
#include "camera/sony138_driver.h"

namespace tessaro {

std::unique_ptr<SensorDriver> CreateCameraDriver(int typeCode, CaptureHandle* captureHandle,
                                                 const DriverContext& context) {
  switch (typeCode) {
    case -1:
      return nullptr;  // no packet yet: nothing identifies the camera
    case 1:            // "OV"
    case 3:            // "OV-IR"
      return std::make_unique<Ov10633Driver>(captureHandle, context);
    case 5:
      return std::make_unique<Nt99141Driver>(captureHandle, context);
    case 8:
      return std::make_unique<Sony138Driver>(captureHandle, context);
    default:  // 0 ("aptina") and every unknown code
      return std::make_unique<SensorDriver>(captureHandle, context);
  }
}

int TableModelTypeCode(TableModel model) {
  switch (model) {
    case TableModel::kNt99141:
      return 5;
    case TableModel::kOv10633:
      return 1;
    case TableModel::kBase:
      break;
  }
  return 0;
}

}  // namespace tessaro
