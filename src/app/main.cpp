// tessaro: the main window on the camera board's adapter.
#include <cstdio>
#include <string_view>

#include "app/application.h"
#include "app/video/video_presentation.h"
#include "tessaro_version.h"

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
  if (!tessaro::AsksForHelpOrVersion(argc, argv)) {
    tessaro::SetDefaultVideoPresentation(tessaro::ProbeVideoPresentation());
  }
  tessaro::Application app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
