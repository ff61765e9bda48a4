// Application: the application object. Runs the main window modally and ends when it closes.
#pragma once

#include <memory>
#include <string>

class QCoreApplication;

namespace tessaro {

// Command line options. Without any the program starts with the first adapter selected.
struct AppOptions {
  bool simulate = false;       // --simulate: select the simulated camera board at start
  bool autostart = false;      // --autostart: press OpenDev and then Video at start
  std::string adapter;         // --adapter NAME: select that adapter at start
  bool resetSettings = false;  // --reset-settings: forget the remembered choices first
};

// Exit status for an option the program cannot act on (an adapter that is not listed).
inline constexpr int kBadOptionExit = 2;

// True when the command line asks only for what needs no display: --help (-h, -?, --help-all)
// or --version (-v). Values of options (--adapter NAME) and what follows "--" are not options.
bool AsksForHelpOrVersion(int argc, char** argv);

class Application {
 public:
  // A QApplication, or for --help and --version a QCoreApplication, which needs no display.
  Application(int& argc, char** argv);
  ~Application();

  // Reads the options. --help, --version and an unknown option end the program here, with
  // Qt's text on the terminal.
  void ParseOptions();
  const AppOptions& Options() const { return options_; }

  // InitInstance: builds the main window, runs it modally, returns the exit code.
  int InitInstance();

 private:
  std::unique_ptr<QCoreApplication> app_;
  AppOptions options_;
};

}  // namespace tessaro
