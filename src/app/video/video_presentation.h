// How the video area puts frames on the screen, chosen once at start: by an OpenGL shader, or,
// where OpenGL is a software rasteriser, converted on the CPU and painted.
#pragma once

#include <string_view>

namespace tessaro {

enum class VideoPresentation {
  kOpenGl,    // uploaded as UYVY and converted by a shader in a native OpenGL window
  kSoftware,  // converted to RGB on the CPU and painted into the widget
};

// True for the renderer names of software rasterisers (Mesa's llvmpipe, softpipe and swrast,
// and the like).
bool IsSoftwareRenderer(std::string_view glRenderer);

// Software when OpenGL is missing or a software rasteriser, else OpenGL. Asks a short-lived
// child process, so that a software driver (about 60 MB resident once loaded) never enters this
// one. Call before the QApplication exists: forking is safe only while the process has one thread.
VideoPresentation ProbeVideoPresentation();

// The presentation of video widgets made without one: what the program set, else probed in
// this process on first use (needs the QGuiApplication).
void SetDefaultVideoPresentation(VideoPresentation presentation);
VideoPresentation DefaultVideoPresentation();

}  // namespace tessaro
