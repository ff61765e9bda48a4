// tessaro: the main window on the camera board's adapter.
#include "app/tessaro_app.h"

int main(int argc, char** argv) {
  tessaro::CTessaroApp app(argc, argv);
  app.ParseOptions();
  return app.InitInstance();
}
