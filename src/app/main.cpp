// tessaro: the main window on the camera board's adapter.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/video/video_presentation.h"
#include "tessaro_version.h"

namespace {

// Beside the window's settings: tessaro/gl-probe under the user's configuration folder.
std::string RememberedProbeFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return std::string(config) + "/tessaro/gl-probe";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/tessaro/gl-probe";
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version" || std::string_view(argv[i]) == "-v") {
      std::printf("tessaro %.*s\n", static_cast<int>(tessaro::kTessaroVersion.size()),
                  tessaro::kTessaroVersion.data());
      return 0;
    }
  }
  // Before the QApplication: the probe forks, which is safe only while there is one thread.
  // --help and --version need no display, so neither the probe nor a window is made for them.
  // A remembered answer lets the window start without waiting; the re-probe joins at exit.
  tessaro::StartupPresentation startup;
  if (!tessaro::AsksForHelpOrVersion(argc, argv)) {
    startup = tessaro::StartVideoPresentation(RememberedProbeFile());
    if (startup.presentation) tessaro::SetDefaultVideoPresentation(*startup.presentation);
  }
  tessaro::Application app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
