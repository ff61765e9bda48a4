// The characterisation's report: DIR/report.html, one self-contained page (inline SVG plots, no
// script, no link outside it) with the figures, the board, the sweep and the plots; and
// DIR/results.json and DIR/steps.csv beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quality/sensor_characterisation.h"
#include "video/frame_measure.h"

namespace tessaro {

// What the report says of the run besides the figures.
struct ReportFacts {
  std::string camera;   // "NT99141 v1"
  std::string adapter;  // "sim", "eth1"
  std::string sweep;    // the sweep's name or file
  std::string dark;     // "iris" or "ask"
  int bus = 0;
  FrameRegion region;
  int width = 0;
  int height = 0;
  double stackExposureSeconds = 0;
  double seconds = 0;
  std::string time;  // when it ran, "2026-12-15 10:31:02.123 UTC"
};

struct ReportInputs {
  ReportFacts facts;
  SensorFigures figures;
  std::vector<SweepStep> steps;
  std::optional<SpatialStatistics> darkStack;
  std::optional<SpatialStatistics> brightStack;
  bool english = true;  // the page's language; Chinese otherwise (the JSON and CSV keys stay)
};

// The figures as one JSON object: the keys of tessaro-cli characterize --json.
std::string CharacterisationJson(const ReportInputs& inputs);
// One line per step: exposure, bright and dark mean and variance, signal, variance, SNR,
// linearity error, and whether the step was in each fit.
std::string CharacterisationCsv(const ReportInputs& inputs);
std::string CharacterisationHtml(const ReportInputs& inputs);

// Writes the three files into `directory` (made when absent), each replaced whole.
[[nodiscard]] Result<void> WriteCharacterisationReport(const std::string& directory,
                                                       const ReportInputs& inputs);

}  // namespace tessaro
