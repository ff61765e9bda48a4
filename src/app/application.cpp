// The application object: options, the main window and its modal run.
#include "app/application.h"

#include <QApplication>
#include <QCommandLineParser>

#include "app/main_window.h"
#include "app/termination_signals.h"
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
  // Taken before the window starts anything (SDL's audio included); a signal that comes before
  // the window runs waits in the handler's socket until it does.
  int endingSignal = 0;
  MainWindow* running = nullptr;
  TerminationSignals termination([&](int signalNumber) {
    if (endingSignal == 0) endingSignal = signalNumber;
    if (running != nullptr) running->EndOnSignal();
  });
  MainWindow window;
  running = &window;
  if (options_.simulate) window.SelectAdapter(kSimulatedAdapterName);
  window.show();
  if (options_.autostart) {
    window.ToggleDevice();
    window.StartVideo();
  }
  const int result = window.Run();
  running = nullptr;
  // Ended by a signal: the shell's code for it, though the teardown ran in full.
  if (endingSignal != 0) return 128 + endingSignal;
  return result == QDialog::Accepted || result == QDialog::Rejected ? 0 : 1;
}

}  // namespace tessaro
