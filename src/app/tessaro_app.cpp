// The application object: options, the main window and its modal run.
#include "app/tessaro_app.h"

#include <QApplication>
#include <QCommandLineParser>

#include "app/tessaro_dlg.h"
#include "link/adapter_list.h"

namespace tessaro {

// Starts Qt, reads the command line and runs the main window until it closes. ParseOptions has to
// come before InitInstance, which acts on the options stored there.
CTessaroApp::CTessaroApp(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(kAppTitle);
  QApplication::setApplicationVersion("1.0");
}

CTessaroApp::~CTessaroApp() = default;

void CTessaroApp::ParseOptions() {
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

int CTessaroApp::InitInstance() {
  CTessaroDlg dlg;
  if (options_.simulate) dlg.SelectAdapter(kSimulatedAdapterName);
  dlg.show();
  // The adapter is selected before this point, so with both options given the simulated board is
  // the one opened; the device is opened before the video is started.
  if (options_.autostart) {
    dlg.OnOpenDev();
    dlg.OnVideo();
  }
  const int result = dlg.exec();
  // Both ordinary ways to close the dialog count as success; another result code makes the exit
  // status 1.
  return result == QDialog::Accepted || result == QDialog::Rejected ? 0 : 1;
}

}  // namespace tessaro
