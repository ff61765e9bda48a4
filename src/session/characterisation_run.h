// A sensor characterisation on the open board: the sweep's register writes through the session
// (journalled), two bright and two dark frames of the region at every exposure step, averaged
// stacks for DSNU and PRNU, the dark frames behind the closed iris or a cap, and the registers
// put back at the end, also when it is stopped or fails. Runs on the caller's thread; the window
// runs it on a worker of its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quality/characterisation_report.h"
#include "quality/sensor_characterisation.h"
#include "quality/sweep_plan.h"
#include "video/frame_measure.h"

namespace tessaro {

class BenchSession;

enum class DarkMethod {
  kIris,  // the lens's iris closed with Pelco-D, opened again at the end
  kAsk,   // the user caps the lens when asked
};

inline constexpr std::string_view kCharacterisationOrigin = "Characterisation";

struct CharacterisationSetup {
  SweepPlan plan;
  int stepCount = 0;  // as SweepSteps takes it, for the first frame's height
  int bus = 0x60;     // the sensor's bus when the plan names none
  DarkMethod dark = DarkMethod::kIris;
  std::optional<FrameRegion> region;  // none: the whole frame
  int stackFrames = 16;               // frames in each averaged stack
  int settleFrames = 2;               // frames let go after each change
  int ptzAddress = 0;
  int ptzSpeed = 0x3F;
  std::chrono::milliseconds irisTravel{4000};  // a full close or open
  std::chrono::milliseconds frameTimeout{3000};
  // kAsk: shows the request ("cap the lens") and returns once it is done; false stops the run.
  std::function<bool(const std::string& request)> ask;
};

enum class CharacterisationPhase {
  kBright,       // step `step` of `steps`, light on
  kBrightStack,  // the averaged bright stack
  kClosingIris,
  kWaitingForCap,
  kDark,  // step `step` of `steps`, no light
  kDarkStack,
  kOpeningIris,
  kDone,
};

struct CharacterisationProgress {
  int done = 0;
  int total = 0;
  CharacterisationPhase phase = CharacterisationPhase::kBright;
  int step = 0;  // 1-based, in the two step phases
  int steps = 0;
  std::string what;  // "bright 3 of 40"
};

struct CharacterisationOutcome {
  SensorFigures figures;
  std::vector<SweepStep> steps;
  std::optional<SpatialStatistics> darkStack;
  std::optional<SpatialStatistics> brightStack;
  double stackExposureSeconds = 0;
  FrameRegion region;
  int width = 0;
  int height = 0;
  std::string camera;  // the board as its status bytes say
  std::string adapter;
  int bus = 0;
  std::vector<SweepWrite> restored;  // what went out at the end
  double seconds = 0;                // how long it ran
};

// Runs the sweep. `stop` is looked at between frames; a stop ends it with kInterrupted after the
// registers are back. The video is started when it is not running.
[[nodiscard]] Result<CharacterisationOutcome> RunCharacterisation(
    BenchSession& session, const CharacterisationSetup& setup,
    const std::function<void(const CharacterisationProgress&)>& progress,
    const std::function<bool()>& stop);

// What the report of a finished run shows: its figures and facts, with the sweep's and the dark
// method's names as the front end gave them and the wall time the run started.
ReportInputs ReportOf(const CharacterisationOutcome& run, const std::string& sweepName,
                      const std::string& darkName, std::chrono::system_clock::time_point started);

// The bus of a camera type's sensor (the NT99141's 0x54, the others' 0x60).
int SensorBusForType(int typeCode);

}  // namespace tessaro
