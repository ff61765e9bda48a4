// Sony 138: initialisation succeeds without a table file or a register write.
#include "camera/sony138_driver.h"

namespace tessaro {

CCameraSony138::CCameraSony138(CaptureHandle* captureHandle, DriverContext context)
    : CCameraBase(captureHandle, context) {}

int CCameraSony138::Init() { return 1; }

}  // namespace tessaro
