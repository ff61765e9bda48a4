// tessaro: the main window on the camera board's adapter.
#include "app/application.h"
#include "video/video_presentation.h"

int main(int argc, char** argv) {
  // Before the QApplication: the probe forks, which is safe only while there is one thread.
  tessaro::SetDefaultVideoPresentation(tessaro::ProbeVideoPresentation());
  tessaro::Application app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
