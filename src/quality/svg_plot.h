// Small line and point plots as inline SVG for the reports: linear or logarithmic axes with
// round ticks, several series, and a shaded band (a fit's range).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

struct PlotPoint {
  double x = 0;
  double y = 0;
};

struct PlotSeries {
  std::string label;
  std::string colour;  // CSS colour
  std::vector<PlotPoint> points;
  bool line = false;  // joined; otherwise markers
  bool bars = false;  // a histogram's bars from the x axis
};

struct Plot {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  bool logX = false;
  bool logY = false;
  std::vector<PlotSeries> series;
  std::optional<std::pair<double, double>> band;  // x range shaded
};

// The plot as an <svg> element, `width` x `height` pixels; a plot without a finite point says
// so in its place.
std::string SvgPlot(const Plot& plot, int width = 520, int height = 320);

// `text` with &, <, > and quotes escaped for HTML.
std::string HtmlEscape(const std::string& text);

}  // namespace tessaro
