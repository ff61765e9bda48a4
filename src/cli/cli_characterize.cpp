// characterize: the EMVA 1288 sweep on the open board, with a progress bar on a terminal, the
// report folder, and the figures as text or one JSON object.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "camera/register_journal.h"
#include "cli/cli_commands.h"
#include "cli/command_journal.h"
#include "quality/characterisation_report.h"
#include "session/characterisation_run.h"

namespace tessaro {
namespace {

// A NaN or infinite figure becomes "-" instead of "nan" or "inf"; others are rounded to the given
// decimals, so 37.6 with 0 decimals gives "38".
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Summary(const SensorFigures& f) {
  std::string s;
  s += "system gain K        " + Fixed(f.systemGain, 4) + " DN/e-\n";
  // When quantisation limits the measurement the figure is only an upper bound, so 0.29 prints as
  // "<= 0.29 e- (quantisation-limited)".
  s += "dark noise           " + std::string(f.quantisationLimited ? "<= " : "") +
       Fixed(f.darkNoiseE, 2) + " e-" + (f.quantisationLimited ? " (quantisation-limited)" : "") +
       "\n";
  s += "saturation capacity  " + Fixed(f.saturationCapacityE, 0) + " e-" +
       (f.saturationReached ? "" : " (saturation not reached)") + "\n";
  s += "SNR max              " + Fixed(f.snrMaxDb, 1) + " dB\n";
  s += "dynamic range        " + Fixed(f.dynamicRangeDb, 1) + " dB\n";
  s += "linearity error      " + Fixed(f.linearityErrorMinPercent, 2) + " % / " +
       Fixed(f.linearityErrorMaxPercent, 2) + " %\n";
  s += "dark current         " + Fixed(f.darkCurrentEPerS, 1) + " e-/s\n";
  s += "DSNU                 " + Fixed(f.dsnuE, 2) + " e-\n";
  s += "PRNU                 " + Fixed(f.prnuPercent, 2) + " %\n";
  return s;
}

// The locale's language, as the C library reads it: LC_ALL, then LC_MESSAGES, then LANG.
bool LocaleIsEnglish() {
  // The first variable that is set and not empty decides alone, by its first two characters:
  // "zh_CN.UTF-8" gives false, "C" gives true. With none set the answer is English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string_view(value).substr(0, 2) != "zh";
  }
  return true;
}

}  // namespace

// The terminal check and the sweep plan come before the journal opens, so their failures return
// directly. Once it is open, each return goes through journal.Finish with the exit code.
int RunCharacterize(const CommandContext& c) {
  const CliArgs& args = c.args;
  // The bar goes to stderr, so its test is on stderr too; stdout carries just the figures or the
  // JSON and can be piped.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (args.darkAsk && ::isatty(STDIN_FILENO) != 1)
    return c.Fail("--dark ask needs a terminal to ask on (or use --dark iris)");
  Result<SweepPlan> plan = LoadSweepPlan(args.sweep);
  if (!plan.Ok()) return c.Fail(plan.Reason());
  CommandJournal journal(c);
  if (const int opened = journal.Open(); opened != kExitOk) return opened;
  c.session.PinCameraType(args.typeCode);

  CharacterisationSetup setup;
  setup.plan = *plan;
  setup.stepCount = args.steps;
  setup.bus = SensorBusForType(args.typeCode);
  setup.dark = args.darkAsk ? DarkMethod::kAsk : DarkMethod::kIris;
  setup.region = args.roi;
  setup.ptzAddress = args.ptzAddress;
  // 10 is the default in CliArgs, so the setup keeps its own speed unless another value was given.
  if (args.ptzSpeed != 10) setup.ptzSpeed = args.ptzSpeed;
  // True needs a line read from stdin and no interrupt before or after the wait; end of input
  // counts as a refusal.
  setup.ask = [&c](const std::string& request) {
    c.err << request << " Press Enter." << std::endl;
    std::string line;
    return !c.Interrupted() && static_cast<bool>(std::getline(std::cin, line)) && !c.Interrupted();
  };
  const auto wallStart = std::chrono::system_clock::now();
  int lastShown = -1;
  auto progress = [&](const CharacterisationProgress& p) {
    if (!terminal) return;
    const int width = 30;
    // Integer division rounds down: 7 of 20 steps fill 30 * 7 / 20 = 10 cells. A total of 0 shows
    // an empty bar instead of dividing by zero.
    const int filled = p.total > 0 ? width * p.done / p.total : 0;
    if (filled == lastShown && p.what.find("of") != std::string::npos && p.done != p.total) {
      // Still redraw the text: it names the step.
    }
    lastShown = filled;
    // The carriage return redraws over the same line, and the closing escape erases what a longer
    // previous text left behind.
    c.err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << p.done << "/"
          << p.total << " " << p.what << "\x1b[K" << std::flush;
  };
  Result<CharacterisationOutcome> run =
      RunCharacterisation(c.session, setup, progress, [&c] { return c.Interrupted(); });
  // Ends the bar's line, so that a failure message starts on its own.
  if (terminal) c.err << "\n";
  if (!run.Ok()) return journal.Finish(c.Fail(run.Reason()));

  ReportInputs report = ReportOf(*run, setup.plan.name.empty() ? args.sweep : setup.plan.name,
                                 args.darkAsk ? "ask" : "iris", wallStart);
  report.english = args.english.value_or(LocaleIsEnglish());
  if (Result<void> written = WriteCharacterisationReport(args.reportDir, report); !written.Ok())
    return journal.Finish(c.Fail(written.Reason()));
  if (args.json) {
    c.out << CharacterisationJson(report);
  } else {
    c.out << Summary(run->figures) << "report: " << args.reportDir << "/report.html\n";
  }
  // Checked last, so a run without valid figures still leaves its report and printed output before
  // the command fails.
  if (!run->figures.ok) return journal.Finish(c.Fail("no figures: " + run->figures.problem));
  return journal.Finish(kExitOk);
}

}  // namespace tessaro
