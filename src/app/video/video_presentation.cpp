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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

namespace {

// The probe's child started: its pid and the read end of its pipe (-1: could not start).
struct ProbeChild {
  pid_t pid = -1;
  int fd = -1;
};

ProbeChild StartProbeChild() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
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
  return {pid, fds[0]};
}

// Waits for the child's answer; an empty name when it failed or did not answer in time.
std::string FinishProbeChild(ProbeChild child) {
  if (child.pid < 0) return {};
  const int fd = child.fd;
  const pid_t pid = child.pid;
  std::string renderer;
  std::array<char, 256> buffer{};
  pollfd readable{fd, POLLIN, 0};
  bool ended = false;
  while (!ended && poll(&readable, 1, kProbeTimeoutMs) > 0) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) renderer.append(buffer.data(), static_cast<std::size_t>(n));
    ended = n <= 0;
  }
  close(fd);
  int status = 0;
  if (!ended) kill(pid, SIGKILL);  // a display that does not answer: no OpenGL
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return renderer;
}

RememberedProbe Answer(std::string renderer) {
  return {FromRendererName(renderer), std::move(renderer)};
}

}  // namespace

VideoPresentation ProbeVideoPresentation() {
  return FromRendererName(FinishProbeChild(StartProbeChild()));
}

std::string DisplayKey() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string key = platform != nullptr && *platform != '\0' ? platform : "default";
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    key += ' ';
    key += value != nullptr ? value : "";
  }
  return key;
}

std::optional<RememberedProbe> ReadRememberedProbe(const std::string& file,
                                                   const std::string& display) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // display <tab> opengl|software <tab> renderer
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || line.substr(0, first) != display) continue;
    const std::string answer = line.substr(first + 1, second - first - 1);
    if (answer != "opengl" && answer != "software") return std::nullopt;
    return RememberedProbe{
        answer == "opengl" ? VideoPresentation::kOpenGl : VideoPresentation::kSoftware,
        line.substr(second + 1)};
  }
  return std::nullopt;
}

bool RememberProbe(const std::string& file, const std::string& display,
                   const RememberedProbe& probe) {
  std::vector<std::string> kept;
  {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.substr(0, line.find('\t')) != display) kept.push_back(line);
    }
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  // Written aside and renamed, so that a start reading it meanwhile sees one whole version.
  const std::string aside = file + ".new" + std::to_string(getpid());
  {
    std::ofstream out(aside, std::ios::trunc);
    for (const auto& line : kept) out << line << '\n';
    std::string renderer = probe.renderer;
    std::replace(renderer.begin(), renderer.end(), '\n', ' ');
    out << display << '\t'
        << (probe.presentation == VideoPresentation::kOpenGl ? "opengl" : "software") << '\t'
        << renderer << '\n';
    if (!out.flush()) {
      std::filesystem::remove(aside, ignored);
      return false;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(aside, file, renamed);
  if (renamed) std::filesystem::remove(aside, ignored);
  return !renamed;
}

StartupPresentation StartVideoPresentation(const std::string& rememberedFile) {
  const std::string display = DisplayKey();
  StartupPresentation out;
  const auto remembered = ReadRememberedProbe(rememberedFile, display);
  if (!remembered) {
    const RememberedProbe answer = Answer(FinishProbeChild(StartProbeChild()));
    RememberProbe(rememberedFile, display, answer);
    out.presentation = answer.presentation;
    out.waited = true;
    return out;
  }
  if (remembered->presentation == VideoPresentation::kSoftware) {
    out.presentation = VideoPresentation::kSoftware;  // works on any display
  }
  // Forked here, while the process has one thread; only the waiting is left to the thread.
  const ProbeChild child = StartProbeChild();
  out.background = std::jthread([child, rememberedFile, display] {
    RememberProbe(rememberedFile, display, Answer(FinishProbeChild(child)));
  });
  return out;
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
