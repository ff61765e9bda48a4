// The sweep file of a characterisation: the register writes that turn automatic exposure and
// gain off, those that turn them on again, and the exposure steps, each with its writes and the
// exposure time they give. Either each step is listed, or the exposure register, its line time
// and a range are given and the steps are made from them.
//
//   # comment
//   name  NT99141 in manual mode
//   bus   0x54
//   manual  0x3201 0x00           (one or more: writes before the first step)
//   restore 0x3201 0x01           (writes after the last step, automatic exposure back on)
//   step 0.0010  0x3012 0x00  0x3013 0x25     (seconds, then ADDR VALUE pairs)
//   exposure 0x3012 0x3013 29.63e-6 1080   (high and low byte registers, seconds per line,
//                                           and the frame height it holds for: none for all)
//   range 0.0002 0.030            (shortest and longest exposure, seconds)
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tessaro {

struct SweepWrite {
  int address = 0;
  int value = 0;
  friend bool operator==(const SweepWrite&, const SweepWrite&) = default;
};

struct SweepPoint {
  double exposureSeconds = 0;
  std::vector<SweepWrite> writes;
};

struct SweepPlan {
  std::string name;
  int bus = -1;  // -1: the camera driver's bus
  std::vector<SweepWrite> manual;
  std::vector<SweepWrite> restore;
  std::vector<SweepPoint> steps;  // listed ones
  // The generated form: an exposure register pair, counted in lines.
  int exposureHigh = -1;
  int exposureLow = -1;
  struct LineTime {
    int height = 0;  // 0: any frame height
    double seconds = 0;
  };
  std::vector<LineTime> lineTimes;
  double shortest = 0;
  double longest = 0;
};

inline constexpr int kDefaultSweepSteps = 40;

// Reads a sweep file's text; `source` names it in the reasons ("FILE line 4: ...").
[[nodiscard]] Result<SweepPlan> ParseSweepPlan(const std::string& text, const std::string& source);

// The steps to run on frames `frameHeight` high: `count` of them (0: all listed ones, or
// kDefaultSweepSteps generated), in order of exposure. Listed steps are picked evenly;
// generated ones are spaced evenly in time from the shortest to the longest, each a whole number
// of lines (at least one) of that height's line time.
[[nodiscard]] Result<std::vector<SweepPoint>> SweepSteps(const SweepPlan& plan, int count,
                                                         int frameHeight);

// "simulated" (the shipped sweep below) or a sweep file's path, read and parsed.
[[nodiscard]] Result<SweepPlan> LoadSweepPlan(const std::string& nameOrPath);

// The sweep shipped for the simulated board's manual mode ("--sweep simulated"): manual and
// linear on, gain 1, the exposure in lines of 720p and 1080p.
const std::string& SimulatedBoardSweepText();

// Every register the sweep writes, each once, in the order of its first write.
std::vector<int> SweepRegisters(const SweepPlan& plan, const std::vector<SweepPoint>& steps);

}  // namespace tessaro
