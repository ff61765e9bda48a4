// The application object: options, the main window and its modal run.
#include "app/application.h"

#include <QApplication>
#include <QCommandLineParser>

#include "app/main_window.h"
#include "link/adapter_list.h"

namespace tessaro {

Application::Application(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(kAppTitle);
  QApplication::setApplicationVersion("1.0");
}

Application::~Application() = default;

void Application::ParseOptions() {
  QCommandLineParser parser;
  parser.setApplicationDescription("Bench tool for a raw-Ethernet camera board.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate("simulate", "Select the simulated camera board at start.");
  const QCommandLineOption autostart("autostart", "Open the selected adapter and start the video.");
  parser.addOption(simulate);
  parser.addOption(autostart);
  parser.process(*app_);  // prints help, version or an unknown option and exits
  options_.simulate = parser.isSet(simulate);
  options_.autostart = parser.isSet(autostart);
}

int Application::InitInstance() {
  MainWindow window;
  if (options_.simulate) window.SelectAdapter(kSimulatedAdapterName);
  window.show();
  if (options_.autostart) {
    window.ToggleDevice();
    window.StartVideo();
  }
  const int result = window.exec();
  return result == QDialog::Accepted || result == QDialog::Rejected ? 0 : 1;
}

}  // namespace tessaro
