// How the video area puts frames on the screen, chosen once at start: by an OpenGL shader, or,
// where OpenGL is a software rasteriser, converted on the CPU and painted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// The probe's answer remembered per display, so that a second start need not wait for it.
struct RememberedProbe {
  VideoPresentation presentation = VideoPresentation::kSoftware;
  std::string renderer;  // the OpenGL renderer's name the answer came from (empty: no OpenGL)
};
// The display this process would connect to ("xcb :0", "wayland wayland-0", "offscreen").
std::string DisplayKey();
// The answer remembered in `file` for `display`; none when the file or the line is missing or
// unreadable.
std::optional<RememberedProbe> ReadRememberedProbe(const std::string& file,
                                                   const std::string& display);
// Keeps `probe` for `display` in `file`, leaving other displays' lines as they were. False when
// the file cannot be written (the next start then probes again).
bool RememberProbe(const std::string& file, const std::string& display,
                   const RememberedProbe& probe);

// How the program chooses at start. Without a remembered answer it waits for the probe and
// remembers it. With one it does not wait: the probe runs beside the window's start and its
// answer is remembered for the next start, so a changed driver is noticed then. A remembered
// OpenGL answer is not taken on trust: `presentation` is left empty, and the first video
// widget checks OpenGL in this process (the OpenGL path loads the driver anyway), falling back
// to software when it is gone. Call before the QApplication exists, like the probe.
struct StartupPresentation {
  std::optional<VideoPresentation> presentation;  // for SetDefaultVideoPresentation
  bool waited = false;                            // the probe's child was waited for
  std::jthread background;                        // the re-probe; joins when destroyed
};
StartupPresentation StartVideoPresentation(const std::string& rememberedFile);

// The presentation of video widgets made without one: what the program set, else probed in
// this process on first use (needs the QGuiApplication).
void SetDefaultVideoPresentation(VideoPresentation presentation);
VideoPresentation DefaultVideoPresentation();

}  // namespace tessaro
