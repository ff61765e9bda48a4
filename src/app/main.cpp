// tessaro: the main window on the camera board's adapter.
#include "app/application.h"
#include "video/video_presentation.h"

int main(int argc, char** argv) {
  // Before the QApplication: the probe forks, which is safe only while there is one thread.
  // --help and --version need no display, so neither the probe nor a window is made for them.
  if (!tessaro::AsksForHelpOrVersion(argc, argv)) {
    tessaro::SetDefaultVideoPresentation(tessaro::ProbeVideoPresentation());
  }
  tessaro::Application app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
