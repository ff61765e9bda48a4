// Axes first, then the band, the series and the legend, each as plain SVG elements.
#include "quality/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tessaro {
namespace {

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string TickText(double v) {
  char text[32];
  const double a = std::abs(v);
  // Zero is caught first because it would otherwise fall under the 1e-3 limit and print in
  // exponent form. Elsewhere 200000 becomes "2e+05" and 0.25 stays "0.25".
  if (v == 0) return "0";
  if (a >= 1e5 || a < 1e-3)
    std::snprintf(text, sizeof text, "%.0e", v);
  else
    std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Round tick values covering [lo, hi].
std::vector<double> Ticks(double lo, double hi, bool log) {
  std::vector<double> out;
  if (log) {
    // One tick per whole decade, rounded outwards, so `lo` must be positive. For 3 to 200 this
    // yields 1, 10, 100 and 1000; the caller skips those outside the axis.
    for (double d = std::floor(std::log10(lo)); d <= std::ceil(std::log10(hi)); d += 1)
      out.push_back(std::pow(10, d));
    return out;
  }
  const double span = hi - lo;
  const double raw = span / 5;
  // Picks the smallest step of 1, 2, 5 or 10 times a power of ten that leaves at most six
  // intervals. A span of 10 has raw 2 and magnitude 1: step 1 gives ten intervals, step 2 gives
  // five and is taken. The span must be above zero for the logarithm.
  const double magnitude = std::pow(10, std::floor(std::log10(raw)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (span / step <= 6) break;
  }
  // Starts at the first multiple of the step not below `lo`. The small tolerance keeps a last tick
  // that accumulated rounding has pushed just past `hi`, and a tick that is almost zero is stored
  // as exactly 0 so that its label reads "0".
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    out.push_back(std::abs(t) < step * 1e-9 ? 0 : t);
  return out;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  // A single pass over the input, so the ampersands of the inserted entities are not escaped
  // again. Single quotes pass unchanged, so the result belongs in element text or in double-quoted
  // attributes, as SvgPlot uses it.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SvgPlot(const Plot& plot, int width, int height) {
  const double left = 64, right = 16, top = 28, bottom = 44;
  // The ranges start inverted at infinity, so the first usable point sets all four ends. If none
  // is usable, x0 stays infinite, which is what the "no data" branch tests.
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  // A logarithmic axis has no place for zero or negative values, so such points are left out of
  // both the ranges and the drawing.
  auto usable = [&](const PlotPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && (!plot.logX || p.x > 0) &&
           (!plot.logY || p.y > 0);
  };
  for (const PlotSeries& s : plot.series) {
    for (const PlotPoint& p : s.points) {
      if (!usable(p)) continue;
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscape(plot.title) + "\">";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
  svg += "<text x=\"" + Num(width / 2.0) +
         "\" y=\"18\" text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\">" +
         HtmlEscape(plot.title) + "</text>";
  if (!std::isfinite(x0)) {
    svg += "<text x=\"" + Num(width / 2.0) + "\" y=\"" + Num(height / 2.0) +
           "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#666\">no data</text></svg>";
    return svg;
  }
  bool bars = false;
  for (const PlotSeries& s : plot.series) bars = bars || s.bars;
  // A linear y axis over positive data is extended down to zero, which also gives bars their
  // baseline. A logarithmic axis cannot contain zero and keeps its lowest value.
  if (!plot.logY && (bars || y0 > 0)) y0 = std::min(y0, 0.0);
  // Equal ends would make the divisor in `tx` zero. On a linear axis a single x of 5 widens to 4
  // to 6, which puts the point in the middle.
  if (x1 <= x0) {
    x0 -= 1;
    x1 += 1;
  }
  if (y1 <= y0) {
    y0 -= 1;
    y1 += 1;
  }
  // Headroom so that the highest point does not sit on the frame: 0 to 100 becomes 0 to 105. This
  // follows the widening above, so the range is already positive.
  if (!plot.logY) y1 += (y1 - y0) * 0.05;
  if (!plot.logX && !bars) x1 += (x1 - x0) * 0.03;
  auto tx = [&](double x) {
    const double u = plot.logX
                         ? (std::log10(x) - std::log10(x0)) / (std::log10(x1) - std::log10(x0))
                         : (x - x0) / (x1 - x0);
    return left + u * (width - left - right);
  };
  // SVG's y grows downwards, so the share `u` is taken off the bottom edge. At height 320, y0
  // lands at 276 and y1 at 28.
  auto ty = [&](double y) {
    const double u = plot.logY
                         ? (std::log10(y) - std::log10(y0)) / (std::log10(y1) - std::log10(y0))
                         : (y - y0) / (y1 - y0);
    return height - bottom - u * (height - top - bottom);
  };
  if (plot.band) {
    // Clipped to the x range so that the shading stays inside the frame; a band wholly outside it
    // draws nothing.
    const double a = std::max(plot.band->first, x0), b = std::min(plot.band->second, x1);
    if (b > a)
      svg += "<rect class=\"band\" x=\"" + Num(tx(a)) + "\" y=\"" + Num(top) + "\" width=\"" +
             Num(tx(b) - tx(a)) + "\" height=\"" + Num(height - top - bottom) +
             "\" fill=\"#e8f0ff\"/>";
  }
  // Axes and ticks.
  svg += "<g font-size=\"11\" fill=\"#333\" stroke=\"none\">";
  for (const double t : Ticks(x0, x1, plot.logX)) {
    // Ticks can return values beyond the axis, such as the outer decades. The slack, relative plus
    // absolute, keeps a tick that misses an end only by rounding, also where that end is zero.
    if (t < x0 * (1 - 1e-9) - 1e-12 || t > x1 * (1 + 1e-9) + 1e-12) continue;
    svg += "<line x1=\"" + Num(tx(t)) + "\" x2=\"" + Num(tx(t)) + "\" y1=\"" + Num(top) +
           "\" y2=\"" + Num(height - bottom) + "\" stroke=\"#ddd\"/>";
    svg += "<text x=\"" + Num(tx(t)) + "\" y=\"" + Num(height - bottom + 14) +
           "\" text-anchor=\"middle\">" + TickText(t) + "</text>";
  }
  for (const double t : Ticks(y0, y1, plot.logY)) {
    if (t < y0 * (1 - 1e-9) - 1e-12 || t > y1 * (1 + 1e-9) + 1e-12) continue;
    svg += "<line x1=\"" + Num(left) + "\" x2=\"" + Num(width - right) + "\" y1=\"" + Num(ty(t)) +
           "\" y2=\"" + Num(ty(t)) + "\" stroke=\"#ddd\"/>";
    svg += "<text x=\"" + Num(left - 4) + "\" y=\"" + Num(ty(t) + 4) + "\" text-anchor=\"end\">" +
           TickText(t) + "</text>";
  }
  svg += "<text x=\"" + Num((left + width - right) / 2) + "\" y=\"" + Num(height - 8.0) +
         "\" text-anchor=\"middle\">" + HtmlEscape(plot.xLabel) + "</text>";
  svg += "<text transform=\"translate(14 " + Num((top + height - bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + HtmlEscape(plot.yLabel) + "</text></g>";
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" +
         Num(width - left - right) + "\" height=\"" + Num(height - top - bottom) +
         "\" fill=\"none\" stroke=\"#333\"/>";
  // Series.
  int legend = 0;
  for (const PlotSeries& s : plot.series) {
    // `line` is tested first, so a series with both flags set is drawn as a line.
    if (s.line) {
      std::string path;
      for (const PlotPoint& p : s.points) {
        if (!usable(p)) continue;
        // The first usable point starts the path with M and later ones add L. A skipped point
        // leaves no gap: its neighbours are joined directly.
        path += (path.empty() ? "M" : " L") + Num(tx(p.x)) + " " + Num(ty(p.y));
      }
      if (!path.empty())
        svg += "<path class=\"series\" d=\"" + path + "\" fill=\"none\" stroke=\"" + s.colour +
               "\" stroke-width=\"1.6\"/>";
    } else if (s.bars) {
      // The width is 90 % of the distance between the first two points, so the points are taken as
      // evenly spaced and in ascending x. Dense histograms keep bars of at least one pixel, and a
      // lone point gets four.
      const double w =
          s.points.size() > 1 ? std::max(1.0, (tx(s.points[1].x) - tx(s.points[0].x)) * 0.9) : 4;
      for (const PlotPoint& p : s.points) {
        if (!usable(p) || p.y <= 0) continue;
        svg += "<rect class=\"series\" x=\"" + Num(tx(p.x) - w / 2) + "\" y=\"" + Num(ty(p.y)) +
               "\" width=\"" + Num(w) + "\" height=\"" + Num(ty(0) - ty(p.y)) + "\" fill=\"" +
               s.colour + "\"/>";
      }
    } else {
      for (const PlotPoint& p : s.points) {
        if (!usable(p)) continue;
        svg += "<circle class=\"series\" cx=\"" + Num(tx(p.x)) + "\" cy=\"" + Num(ty(p.y)) +
               "\" r=\"3\" fill=\"" + s.colour + "\"/>";
      }
    }
    if (!s.label.empty()) {
      // The row counter advances only for labelled series, so unlabelled ones leave no hole: the
      // first label sits at 42, the next at 56.
      const double ly = top + 14 + 14 * legend++;
      svg += "<rect x=\"" + Num(left + 8) + "\" y=\"" + Num(ly - 8) +
             "\" width=\"10\" height=\"10\" fill=\"" + s.colour + "\"/><text x=\"" +
             Num(left + 22) + "\" y=\"" + Num(ly + 1) + "\" font-size=\"11\">" +
             HtmlEscape(s.label) + "</text>";
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace tessaro
