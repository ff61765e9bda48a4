// The OpenGL renderer's name, read in a child process (the program) or in this one (tests).
#include "app/video/video_presentation.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>

namespace tessaro {

namespace {

constexpr int kProbeTimeoutMs = 5000;

std::mutex defaultLock;  // guards the value below
std::optional<VideoPresentation> defaultPresentation;

// The renderer's name with a current context, or empty when OpenGL cannot be had.
std::string ReadRendererName() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string out = name != nullptr ? name : "";
  context.doneCurrent();
  return out;
}

VideoPresentation FromRendererName(const std::string& name) {
  return name.empty() || IsSoftwareRenderer(name) ? VideoPresentation::kSoftware
                                                  : VideoPresentation::kOpenGl;
}

}  // namespace

bool IsSoftwareRenderer(std::string_view glRenderer) {
  std::string lower(glRenderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

VideoPresentation ProbeVideoPresentation() {
  int fds[2];
  if (pipe(fds) != 0) return VideoPresentation::kSoftware;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return VideoPresentation::kSoftware;
  }
  if (pid == 0) {
    // The child connects to the display, reads the name and leaves without running anything of
    // the parent's (no destructors, no atexit handlers).
    close(fds[0]);
    int argc = 1;
    char name[] = "tessaro-gl-probe";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const std::string renderer = ReadRendererName();
    const ssize_t written = write(fds[1], renderer.data(), renderer.size());
    _exit(written == static_cast<ssize_t>(renderer.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string renderer;
  std::array<char, 256> buffer{};
  pollfd readable{fds[0], POLLIN, 0};
  bool ended = false;
  while (!ended && poll(&readable, 1, kProbeTimeoutMs) > 0) {
    const ssize_t n = read(fds[0], buffer.data(), buffer.size());
    if (n > 0) renderer.append(buffer.data(), static_cast<std::size_t>(n));
    ended = n <= 0;
  }
  close(fds[0]);
  int status = 0;
  if (!ended) kill(pid, SIGKILL);  // a display that does not answer: no OpenGL
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return VideoPresentation::kSoftware;
  return FromRendererName(renderer);
}

void SetDefaultVideoPresentation(VideoPresentation presentation) {
  std::lock_guard lock(defaultLock);
  defaultPresentation = presentation;
}

VideoPresentation DefaultVideoPresentation() {
  std::lock_guard lock(defaultLock);
  if (!defaultPresentation) defaultPresentation = FromRendererName(ReadRendererName());
  return *defaultPresentation;
}

}  // namespace tessaro
