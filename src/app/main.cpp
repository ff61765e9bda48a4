// tessaro: the main window on the camera board's adapter.
#include "app/application.h"

int main(int argc, char** argv) {
  tessaro::Application app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
