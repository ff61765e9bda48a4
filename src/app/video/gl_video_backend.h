// The Qt/OpenGL renderer backend: screens are the QScreens, the window is a VideoWidget, a
// surface is a UYVY staging buffer handed to the window's GL painter.
#pragma once

#include <memory>

#include "video/renderer_backend.h"

namespace tessaro {

class VideoWidget;

struct GlBackendOptions {
  // false: report a device without overlay support (the renderer then blits).
  bool overlay = true;
};

// Create on the GUI thread; `window` must outlive the backend, and the backend must outlive
// the Renderer using it. Typical use:
//   auto backend = MakeGlBackend(videoWindow);
//   auto renderer = std::make_unique<Renderer>(*backend);
std::unique_ptr<RendererBackend> MakeGlBackend(VideoWidget& window,
                                               const GlBackendOptions& options = {});

}  // namespace tessaro
