// The application object: options, the main window and its modal run.
#include "app/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/main_window.h"
#include "app/termination_signals.h"
#include "app/window_settings.h"
#include "link/adapter_list.h"
#include "tessaro_version.h"

namespace tessaro {

namespace {

// The one line for an adapter that is not listed: what is, and why the list is short when
// libpcap could not read it.
void PrintUnknownAdapter(const std::string& name, const AdapterList& list) {
  std::string names;
  for (const AdapterEntry& entry : list.Entries()) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  std::string why;
  if (!list.ListError().empty()) why = " (libpcap: " + list.ListError() + ")";
  std::fprintf(stderr, "tessaro: no adapter named '%s'; adapters: %s%s\n", name.c_str(),
               names.c_str(), why.c_str());
}

}  // namespace

bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--adapter") {
      ++i;  // its value, whatever it reads
      continue;
    }
    if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
        arg == "--version") {
      return true;
    }
  }
  return false;
}

Application::Application(int& argc, char** argv)
    : app_(AsksForHelpOrVersion(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                                            : std::make_unique<QApplication>(argc, argv)) {
  QCoreApplication::setApplicationName(kAppTitle);
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(kTessaroVersion.data(), static_cast<qsizetype>(kTessaroVersion.size())));
}

Application::~Application() = default;

void Application::ParseOptions() {
  QCommandLineParser parser;
  parser.setApplicationDescription("Bench tool for a raw-Ethernet camera board.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate("simulate", "Select the simulated camera board at start.");
  const QCommandLineOption autostart("autostart", "Open the selected adapter and start the video.");
  const QCommandLineOption adapter(
      "adapter",
      "Select the adapter NAME at start (with --autostart, open it and start the video).", "NAME");
  const QCommandLineOption resetSettings(
      "reset-settings", "Forget the remembered window settings and start as the first time.");
  parser.addOption(simulate);
  parser.addOption(autostart);
  parser.addOption(adapter);
  parser.addOption(resetSettings);
  parser.process(*app_);  // prints help, version or an unknown option and exits
  options_.simulate = parser.isSet(simulate);
  options_.autostart = parser.isSet(autostart);
  options_.adapter = parser.value(adapter).toStdString();
  options_.resetSettings = parser.isSet(resetSettings);
}

int Application::InitInstance() {
  // Only --help and --version run without a display, and both ended in ParseOptions.
  if (qobject_cast<QApplication*>(app_.get()) == nullptr) return kBadOptionExit;
  const QString settingsFile = WindowSettings::DefaultFile();
  if (options_.resetSettings) WindowSettings(settingsFile).Clear();
  std::string adapter = options_.adapter;
  if (options_.simulate) {
    if (!adapter.empty() && adapter != kSimulatedAdapterName) {
      std::fprintf(stderr, "tessaro: --simulate and --adapter %s name two adapters\n",
                   adapter.c_str());
      return kBadOptionExit;
    }
    adapter = kSimulatedAdapterName;
  }
  // Checked before the window starts anything, so that a mistyped name costs one line.
  if (!adapter.empty()) {
    AdapterList list;
    list.FillFromPcap(true);
    if (list.IndexOf(adapter) < 0) {
      PrintUnknownAdapter(adapter, list);
      return kBadOptionExit;
    }
  }
  // Taken before the window starts anything (SDL's audio included); a signal that comes before
  // the window runs waits in the handler's socket until it does.
  int endingSignal = 0;
  MainWindow* running = nullptr;
  // A closed standard output (tessaro | head) fails that write, not the program in a send.
  std::signal(SIGPIPE, SIG_IGN);
  TerminationSignals termination([&](int signalNumber) {
    if (endingSignal == 0) endingSignal = signalNumber;
    if (running != nullptr) running->EndOnSignal();
  });
  MainWindowOptions windowOptions;
  windowOptions.settingsFile = settingsFile;
  windowOptions.simConfig = ProgramSimConfig();
  MainWindow window(std::move(windowOptions));
  running = &window;
  // Gone since the check above: the same line, rather than opening another adapter.
  if (!adapter.empty() && !window.SelectAdapter(adapter)) {
    PrintUnknownAdapter(adapter, window.Session().Adapters());
    return kBadOptionExit;
  }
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
