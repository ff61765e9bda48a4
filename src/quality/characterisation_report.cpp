// The report's three files from one set of figures, so that the page, the JSON and the CSV
// cannot disagree.
#include "quality/characterisation_report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/file_io.h"
#include "base/phrase.h"
#include "quality/svg_plot.h"

namespace tessaro {
namespace {

// JSON has no NaN or infinity, so such a value becomes null. Seventeen significant digits let a
// reader get back the same double; the price is text like 0.10000000000000001 for 0.1.
std::string Json(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// For the page only: a value that is not finite becomes an HTML entity for a dash, which would be
// wrong in the JSON or the CSV. Otherwise it is rounded to `decimals` places, so 0.04567 with 4
// gives 0.0457.
std::string Shown(double v, int decimals) {
  if (!std::isfinite(v)) return "&#8211;";
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Escapes the quote and the backslash and drops control bytes, since JSON forbids them raw inside
// a string; a line break in a problem text therefore disappears. Bytes from 0x80 up pass through
// as they are, which the cast to unsigned ensures where char is signed.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

Result<void> WriteWhole(const std::string& path, const std::string& text) {
  ReplacingFile file;
  // The || chain ends at the first step that fails, so Commit runs only after a complete Write,
  // and Error() is read while `file` still exists.
  if (!file.Open(path) ||
      !file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      !file.Commit())
    return Fail(FailureKind::kFile, "cannot write " + path + ": " + file.Error());
  return {};
}

// The three parts go in as markup, without escaping, because callers pass entities and tags such
// as <sub>. Text that comes from the facts must go through HtmlEscape first.
std::string Row(const std::string& name, const std::string& value, const std::string& unit) {
  return "<tr><th>" + name + "</th><td>" + value + "</td><td>" + unit + "</td></tr>\n";
}

// The page's texts. Figures, units and symbols stay as they are in both languages.
namespace report_texts {
// clang-format off
constexpr Phrase kTitle{"传感器特性测试", "Sensor characterisation"};
constexpr Phrase kMethod{"EMVA 1288 方法（第 4 版，线性相机模型），在恒定光照下改变曝光时间。",
                         "EMVA 1288 method (release 4, linear camera model), exposure time varied under constant light."};
constexpr Phrase kBoardAndSweep{"板卡与扫描", "Board and sweep"};
constexpr Phrase kCamera{"相机", "Camera"};
constexpr Phrase kAdapter{"网卡", "Adapter"};
constexpr Phrase kSweep{"扫描", "Sweep"};
constexpr Phrase kSteps{"%1 步", "%1 steps"};
constexpr Phrase kDarkFrames{"暗场帧", "Dark frames"};
constexpr Phrase kIrisClosed{"光圈关闭", "iris closed"};
constexpr Phrase kLensCapped{"镜头加盖", "lens capped"};
constexpr Phrase kRegion{"区域", "Region"};
// The arguments are width, height, x and y in that order: a region of 640 x 480 at 100,50 reads
// "640 x 480 from 100,50". Both languages must keep the same numbering.
constexpr Phrase kRegionValue{"%1 x %2，起点 %3,%4", "%1 x %2 from %3,%4"};
constexpr Phrase kOfFrame{"画面 %1 x %2", "of %1 x %2"};
constexpr Phrase kSensorBus{"传感器总线", "Sensor bus"};
constexpr Phrase kRun{"运行", "Run"};
constexpr Phrase kNoFigures{"没有结果：", "No figures: "};
constexpr Phrase kFigures{"结果", "Figures"};
constexpr Phrase kSystemGain{"系统增益 K", "System gain K"};
constexpr Phrase kDarkNoise{"暗噪声 &#963;<sub>d</sub>", "Dark noise &#963;<sub>d</sub>"};
// The limit in this text is fixed wording. Whether it is shown depends on the quantisationLimited
// flag that comes with the figures, so a change of the limit there needs a change here too.
constexpr Phrase kQuantisationLimited{"（受量化限制：暗场方差低于 0.24 DN&#178;）",
                                      " (quantisation-limited: dark variance below 0.24 DN&#178;)"};
constexpr Phrase kSaturation{"饱和容量 &#956;<sub>e.sat</sub>", "Saturation capacity &#956;<sub>e.sat</sub>"};
constexpr Phrase kNotSaturated{"（扫描未达到饱和）", " (the sweep did not reach saturation)"};
constexpr Phrase kThreshold{"绝对灵敏度阈值", "Absolute sensitivity threshold"};
constexpr Phrase kDynamicRange{"动态范围", "Dynamic range"};
constexpr Phrase kLinearityError{"线性误差", "Linearity error"};
constexpr Phrase kLinearityRange{"%（最小 / 最大，饱和的 5&#8211;95 %）", "% (min / max, 5&#8211;95 % of saturation)"};
constexpr Phrase kDarkCurrent{"暗电流", "Dark current"};
constexpr Phrase kPhotonTransfer{"光子转移", "Photon transfer"};
// The plot labels spell their symbols as UTF-8 byte escapes where the table texts use HTML
// entities. A hex escape runs on over any hex digit after it, so the next character must be
// something else, as the underscore, space or bracket is here.
constexpr Phrase kSignalLessDark{"信号 \xCE\xBC_y \xE2\x88\x92 \xCE\xBC_y.dark (DN)", "signal \xCE\xBC_y \xE2\x88\x92 \xCE\xBC_y.dark (DN)"};
constexpr Phrase kVariance{"方差 (DN\xC2\xB2)", "variance (DN\xC2\xB2)"};
constexpr Phrase kStepsSeries{"各步", "steps"};
constexpr Phrase kFitK{"拟合：K = %1 DN/e-", "fit: K = %1 DN/e-"};
constexpr Phrase kSignalE{"信号 (e\xE2\x88\x92)", "signal (e\xE2\x88\x92)"};
constexpr Phrase kShotNoiseOnly{"仅散粒噪声", "shot noise only"};
constexpr Phrase kLinearity{"线性", "Linearity"};
constexpr Phrase kExposureTime{"曝光时间 (s)", "exposure time (s)"};
constexpr Phrase kSignalDn{"信号 (DN)", "signal (DN)"};
constexpr Phrase kFit{"拟合", "fit"};
constexpr Phrase kDeviation{"偏离拟合 (%)", "deviation from the fit (%)"};
constexpr Phrase kDarkSignal{"暗信号", "Dark signal"};
constexpr Phrase kDarkMean{"暗场均值 (DN)", "dark mean (DN)"};
constexpr Phrase kAveragedPixel{"平均像素值 (DN)", "averaged pixel value (DN)"};
constexpr Phrase kPixels{"像素数", "pixels"};
constexpr Phrase kDarkStack{"DSNU：暗场叠加", "DSNU: dark stack"};
constexpr Phrase kBrightStack{"PRNU：亮场叠加", "PRNU: bright stack"};
constexpr Phrase kFilesBeside{"本页旁的文件：results.json（结果与每一步）、steps.csv。",
                              "Files beside this page: results.json (the figures and every step), steps.csv."};
// clang-format on
}  // namespace report_texts

// The figures as a report shows them: none at all (NaN) when the analysis found no result.
SensorFigures ReportedFigures(const SensorFigures& figures) {
  // Works on a copy, so the caller's figures keep their values. In a failed analysis only the
  // numbers become NaN, which Json turns into null and Shown into a dash; the steps, the flags and
  // the problem text stay, so the measured points can still be plotted.
  if (figures.ok) return figures;
  SensorFigures f = figures;
  const double none = std::nan("");
  // The list is kept by hand: a new double among the figures needs its address here, or a failed
  // analysis would report whatever value it was left with.
  for (double* v :
       {&f.systemGain, &f.darkVarianceDn2, &f.darkNoiseE, &f.saturationSignalDn,
        &f.saturationCapacityE, &f.snrMax, &f.snrMaxDb, &f.sensitivityThresholdE, &f.dynamicRange,
        &f.dynamicRangeDb, &f.linearitySlope, &f.linearityErrorMinPercent,
        &f.linearityErrorMaxPercent, &f.darkCurrentDnPerS, &f.darkCurrentEPerS,
        &f.darkCurrentStdErrorEPerS, &f.dsnuE, &f.dsnuDn, &f.prnuPercent})
    *v = none;
  return f;
}

Plot MakePlot(const std::string& title, const std::string& x, const std::string& y,
              bool logX = false, bool logY = false) {
  Plot p;
  p.title = title;
  p.xLabel = x;
  p.yLabel = y;
  p.logX = logX;
  p.logY = logY;
  return p;
}

}  // namespace

// Built by hand as one object on one line, with the keys in a fixed order. The figures pass
// through ReportedFigures first, so a failed run has the same keys as a good one, with null for
// its numbers and the reason under "problem".
std::string CharacterisationJson(const ReportInputs& in) {
  const SensorFigures f = ReportedFigures(in.figures);
  std::string s = "{\"schema\":1";
  // The std::string around the choice is needed: without it two character pointers would be added,
  // which does not compile.
  s += ",\"ok\":" + std::string(f.ok ? "true" : "false");
  s += ",\"problem\":" + (f.ok ? std::string("null") : Quoted(f.problem));
  s += ",\"camera\":" + Quoted(in.facts.camera) + ",\"adapter\":" + Quoted(in.facts.adapter);
  s += ",\"sweep\":" + Quoted(in.facts.sweep) + ",\"dark\":" + Quoted(in.facts.dark);
  s += ",\"bus\":" + std::to_string(in.facts.bus);
  s += ",\"width\":" + std::to_string(in.facts.width) +
       ",\"height\":" + std::to_string(in.facts.height);
  s += ",\"region\":[" + std::to_string(in.facts.region.x) + "," +
       std::to_string(in.facts.region.y) + "," + std::to_string(in.facts.region.width) + "," +
       std::to_string(in.facts.region.height) + "]";
  s += ",\"time\":" + Quoted(in.facts.time) + ",\"seconds\":" + Json(in.facts.seconds);
  s += ",\"system_gain\":" + Json(f.systemGain);
  s += ",\"dark_noise_e\":" + Json(f.darkNoiseE);
  s += ",\"dark_variance_dn2\":" + Json(f.darkVarianceDn2);
  s += ",\"quantisation_limited\":" + std::string(f.quantisationLimited ? "true" : "false");
  s += ",\"saturation_capacity_e\":" + Json(f.saturationCapacityE);
  s += ",\"saturation_reached\":" + std::string(f.saturationReached ? "true" : "false");
  s += ",\"snr_max\":" + Json(f.snrMax) + ",\"snr_max_db\":" + Json(f.snrMaxDb);
  s += ",\"sensitivity_threshold_e\":" + Json(f.sensitivityThresholdE);
  s += ",\"dynamic_range\":" + Json(f.dynamicRange) +
       ",\"dynamic_range_db\":" + Json(f.dynamicRangeDb);
  s += ",\"linearity_error_min_percent\":" + Json(f.linearityErrorMinPercent);
  s += ",\"linearity_error_max_percent\":" + Json(f.linearityErrorMaxPercent);
  s += ",\"dark_current_e_per_s\":" + Json(f.darkCurrentEPerS);
  s += ",\"dark_current_std_error_e_per_s\":" + Json(f.darkCurrentStdErrorEPerS);
  s += ",\"dsnu_e\":" + Json(f.dsnuE) + ",\"prnu_percent\":" + Json(f.prnuPercent);
  s += ",\"stack_exposure_s\":" + Json(in.facts.stackExposureSeconds);
  // The count is the dark stack's, and 0 when no dark stack was taken; the bright stack's is not
  // written.
  s += ",\"stack_frames\":" + std::to_string(in.darkStack ? in.darkStack->frames : 0);
  s += ",\"steps\":[";
  for (std::size_t i = 0; i < f.steps.size(); ++i) {
    const StepFigures& st = f.steps[i];
    if (i > 0) s += ",";
    // A step outside the linearity fit gets null for its error, so that a reader cannot take an
    // unused number for a measured deviation.
    s += "{\"exposure_s\":" + Json(st.exposureSeconds) + ",\"signal_dn\":" + Json(st.signal) +
         ",\"variance_dn2\":" + Json(st.variance) + ",\"dark_mean_dn\":" + Json(st.darkMean) +
         ",\"dark_variance_dn2\":" + Json(st.darkVariance) + ",\"snr\":" + Json(st.snr) +
         ",\"in_photon_transfer_fit\":" + (st.inPhotonTransferFit ? "true" : "false") +
         ",\"in_linearity_fit\":" + (st.inLinearityFit ? "true" : "false") +
         ",\"linearity_error_percent\":" +
         (st.inLinearityFit ? Json(st.linearityErrorPercent) : "null") + "}";
  }
  return s + "]}\n";
}

// Pairs each step's figures with its raw measurement by index, so both lists must be in the same
// order; the shorter one sets the number of rows. It reads in.figures without ReportedFigures,
// since that changes only the overall figures and none of the steps.
std::string CharacterisationCsv(const ReportInputs& in) {
  std::string s =
      "exposure_s,bright_mean_dn,bright_variance_dn2,dark_mean_dn,dark_variance_dn2,signal_dn,"
      "variance_dn2,snr,"
      "linearity_error_percent,in_photon_transfer_fit,in_linearity_fit\n";
  for (std::size_t i = 0; i < in.figures.steps.size() && i < in.steps.size(); ++i) {
    const StepFigures& f = in.figures.steps[i];
    const SweepStep& st = in.steps[i];
    // A value that is not finite leaves its cell empty, where Json alone would write null into a
    // column of numbers.
    auto n = [](double v) { return std::isfinite(v) ? Json(v) : std::string(); };
    // The eleven cells must follow the header's order. The error cell is empty, not 0, for a step
    // outside the linearity fit, but its comma stays so that the two flags keep their columns.
    s += n(f.exposureSeconds) + "," + n(st.bright.mean) + "," + n(st.bright.variance) + "," +
         n(st.dark.mean) + "," + n(st.dark.variance) + "," + n(f.signal) + "," + n(f.variance) +
         "," + n(f.snr) + "," + (f.inLinearityFit ? n(f.linearityErrorPercent) : "") + "," +
         (f.inPhotonTransferFit ? "1" : "0") + "," + (f.inLinearityFit ? "1" : "0") + "\n";
  }
  return s;
}

// Puts the page together from top to bottom: the board's facts, the figures, the plots, then the
// names of the files beside it. The styles and the plots are part of the text, and `f` holds the
// figures after ReportedFigures, so a failed analysis still gives the full page, with dashes in
// place of numbers.
std::string CharacterisationHtml(const ReportInputs& in) {
  const SensorFigures f = ReportedFigures(in.figures);
  const ReportFacts& facts = in.facts;
  namespace t = report_texts;
  const bool e = in.english;
  // Gives a std::string so that a phrase can be joined with + to literals; Substitute takes the
  // result of Tr directly.
  auto tr = [e](const Phrase& phrase) { return std::string(Tr(phrase, e)); };
  std::string h =
      std::string("<!DOCTYPE html>\n<html lang=\"") + (e ? "en" : "zh-CN") +
      "\"><head><meta charset=\"utf-8\">\n<title>" + tr(t::kTitle) + " &#8211; " +
      HtmlEscape(facts.camera) +
      "</title>\n"
      "<style>body{font-family:sans-serif;margin:24px;color:#222;max-width:1120px}"
      "table{border-collapse:collapse;margin:8px 0 16px}th,td{padding:3px 10px;border-bottom:1px "
      "solid #ddd;"
      "text-align:left}td{font-variant-numeric:tabular-nums}.plots{display:flex;flex-wrap:wrap;gap:"
      "12px}"
      ".note{color:#a40}</style></head><body>\n";
  h += "<h1>" + tr(t::kTitle) + "</h1>\n<p>" + tr(t::kMethod) + "</p>\n";
  h += "<h2>" + tr(t::kBoardAndSweep) + "</h2>\n<table>\n";
  h += Row(tr(t::kCamera), HtmlEscape(facts.camera), "");
  h += Row(tr(t::kAdapter), HtmlEscape(facts.adapter), "");
  h += Row(tr(t::kSweep), HtmlEscape(facts.sweep),
           Substitute(Tr(t::kSteps, e), std::to_string(f.steps.size())));
  // Only the exact word "iris" means a closed iris; any other value is shown as a capped lens.
  h += Row(tr(t::kDarkFrames), tr(facts.dark == "iris" ? t::kIrisClosed : t::kLensCapped), "");
  h += Row(
      tr(t::kRegion),
      Substitute(Tr(t::kRegionValue, e), std::to_string(facts.region.width),
                 std::to_string(facts.region.height), std::to_string(facts.region.x),
                 std::to_string(facts.region.y)),
      Substitute(Tr(t::kOfFrame, e), std::to_string(facts.width), std::to_string(facts.height)));
  h += Row(tr(t::kSensorBus), std::to_string(facts.bus), "");
  h += Row(tr(t::kRun), HtmlEscape(facts.time), Shown(facts.seconds, 1) + " s");
  h += "</table>\n";
  // The note comes on top of the tables and plots and does not replace them, so the measured steps
  // remain visible beside the reason.
  if (!f.ok) {
    h += "<p class=\"note\">" + tr(t::kNoFigures) + HtmlEscape(f.problem) + "</p>\n";
  }
  h += "<h2>" + tr(t::kFigures) + "</h2>\n<table id=\"figures\">\n";
  h += Row(tr(t::kSystemGain), Shown(f.systemGain, 4), "DN/e&#8722;");
  // With the dark variance limited by quantisation the noise is only an upper bound, so the value
  // gets a less-or-equal sign and the unit column the explanation.
  h += Row(tr(t::kDarkNoise), (f.quantisationLimited ? "&#8804; " : "") + Shown(f.darkNoiseE, 2),
           "e&#8722;" + (f.quantisationLimited ? tr(t::kQuantisationLimited) : ""));
  // Without saturation in the sweep, the unit column says so, as the number is then not a measured
  // limit.
  h += Row(tr(t::kSaturation), Shown(f.saturationCapacityE, 0),
           "e&#8722;" + (f.saturationReached ? "" : tr(t::kNotSaturated)));
  h += Row("SNR<sub>max</sub>", Shown(f.snrMax, 1), Shown(f.snrMaxDb, 1) + " dB");
  h += Row(tr(t::kThreshold), Shown(f.sensitivityThresholdE, 2), "e&#8722;");
  h += Row(tr(t::kDynamicRange), Shown(f.dynamicRange, 0), Shown(f.dynamicRangeDb, 1) + " dB");
  h += Row(tr(t::kLinearityError),
           Shown(f.linearityErrorMinPercent, 2) + " / " + Shown(f.linearityErrorMaxPercent, 2),
           tr(t::kLinearityRange));
  h += Row(tr(t::kDarkCurrent),
           Shown(f.darkCurrentEPerS, 1) + " &#177; " + Shown(f.darkCurrentStdErrorEPerS, 1),
           "e&#8722;/s");
  h += Row("DSNU", Shown(f.dsnuE, 2), "e&#8722;");
  h += Row("PRNU", Shown(f.prnuPercent, 2), "%");
  h += "</table>\n<div class=\"plots\">\n";

  // Variance against signal, both in DN: the slope of the fitted line is the system gain K.
  Plot ptc = MakePlot(tr(t::kPhotonTransfer), tr(t::kSignalLessDark), tr(t::kVariance));
  PlotSeries measured{tr(t::kStepsSeries), "#1f5fbf", {}, false, false};
  PlotSeries fit{Substitute(Tr(t::kFitK, e), Shown(f.systemGain, 4)), "#d04010", {}, true, false};
  double fitTop = 0;
  for (const StepFigures& s : f.steps) {
    measured.points.push_back({s.signal, s.variance});
    // Finds the strongest signal that took part in the fit, for the band drawn from 0 to it. The
    // steps need not be sorted for this.
    if (s.inPhotonTransferFit) fitTop = std::max(fitTop, s.signal);
  }
  // Two points are enough for a straight line through the origin: with K = 0.05 and saturation at
  // 200 DN it ends at (200, 10).
  fit.points = {{0, 0}, {f.saturationSignalDn, f.systemGain * f.saturationSignalDn}};
  ptc.series = {measured, fit};
  ptc.band = std::pair{0.0, fitTop};
  h += SvgPlot(ptc);

  // Both axes are logarithmic, which makes the shot noise curve a straight line of slope one half.
  Plot snr = MakePlot("SNR", tr(t::kSignalE), "SNR", true, true);
  PlotSeries snrSteps{tr(t::kStepsSeries), "#1f5fbf", {}, false, false};
  PlotSeries ideal{tr(t::kShotNoiseOnly), "#999", {}, true, false};
  for (const StepFigures& s : f.steps) {
    // Dividing by K turns DN into electrons: 100 DN at K = 0.05 are 2000. The test is false for
    // NaN as well as for 0, so a failed analysis adds no points here.
    if (f.systemGain > 0) snrSteps.points.push_back({s.signal / f.systemGain, s.snr});
  }
  // With shot noise alone the SNR is the square root of the electrons. Doubling spaces the points
  // evenly on the logarithmic axis, and the last is the highest power of two within the capacity:
  // 8192 for 10000. The order of the arguments to std::max matters: when the capacity is NaN it
  // returns the first, 2.0, and the line keeps its points at 1 and 2.
  for (double electrons = 1; electrons <= std::max(2.0, f.saturationCapacityE); electrons *= 2)
    ideal.points.push_back({electrons, std::sqrt(electrons)});
  snr.series = {snrSteps, ideal};
  h += SvgPlot(snr);

  Plot lin = MakePlot(tr(t::kLinearity), tr(t::kExposureTime), tr(t::kSignalDn));
  PlotSeries linSteps{tr(t::kStepsSeries), "#1f5fbf", {}, false, false};
  PlotSeries linFit{tr(t::kFit), "#d04010", {}, true, false};
  // The start values make the first fitted step replace both; linHi still at 0 afterwards means
  // that no step with a positive exposure was in the fit.
  double linLo = 1e300, linHi = 0;
  for (const StepFigures& s : f.steps) {
    linSteps.points.push_back({s.exposureSeconds, s.signal});
    if (s.inLinearityFit) {
      linLo = std::min(linLo, s.exposureSeconds);
      linHi = std::max(linHi, s.exposureSeconds);
    }
  }
  // back() needs at least one step. The line runs from the origin to the last step's exposure, so
  // it spans the points only while the steps come in rising exposure; a slope of 2000 DN/s and a
  // last exposure of 0.05 s end it at 100 DN.
  if (!f.steps.empty())
    linFit.points = {
        {0, 0},
        {f.steps.back().exposureSeconds, f.linearitySlope * f.steps.back().exposureSeconds}};
  lin.series = {linSteps, linFit};
  // Without this test a sweep with no fitted step would get a band from 1e300 to 0.
  if (linHi > 0) lin.band = std::pair{linLo, linHi};
  h += SvgPlot(lin);

  Plot linError = MakePlot(tr(t::kLinearityError), tr(t::kExposureTime), tr(t::kDeviation));
  PlotSeries errorSteps{"", "#1f5fbf", {}, false, false};
  // Steps outside the fit are left out: the report gives them no deviation, and as points they
  // would stretch the axis.
  for (const StepFigures& s : f.steps)
    if (s.inLinearityFit) errorSteps.points.push_back({s.exposureSeconds, s.linearityErrorPercent});
  linError.series = {errorSteps};
  h += SvgPlot(linError);

  Plot dark = MakePlot(tr(t::kDarkSignal), tr(t::kExposureTime), tr(t::kDarkMean));
  PlotSeries darkSteps{"", "#333", {}, false, false};
  // Every step counts here, in the fit or not, since the dark mean does not depend on the bright
  // frames.
  for (const StepFigures& s : f.steps) darkSteps.points.push_back({s.exposureSeconds, s.darkMean});
  dark.series = {darkSteps};
  h += SvgPlot(dark);

  // Draws one stack's histogram as bars. Bin i stands at histogramFrom + i * histogramStep, so
  // with a start of 10 and a step of 0.5 bin 3 is at 11.5. A stack that was not taken gives a plot
  // with no bars, so the page keeps the same layout.
  auto histogram = [&](const std::optional<SpatialStatistics>& stack, const std::string& title,
                       const std::string& colour) {
    Plot p = MakePlot(title, tr(t::kAveragedPixel), tr(t::kPixels));
    PlotSeries bars{"", colour, {}, false, true};
    if (stack) {
      for (std::size_t i = 0; i < stack->histogram.size(); ++i)
        bars.points.push_back({stack->histogramFrom + static_cast<double>(i) * stack->histogramStep,
                               static_cast<double>(stack->histogram[i])});
    }
    p.series = {bars};
    return SvgPlot(p);
  };
  h += histogram(in.darkStack, tr(t::kDarkStack), "#555");
  h += histogram(in.brightStack, tr(t::kBrightStack), "#c08010");
  // The phrase names results.json and steps.csv literally, so it must change together with the
  // names in WriteCharacterisationReport.
  h += "</div>\n<p>" + tr(t::kFilesBeside) + "</p>\n";
  h += "</body></html>\n";
  return h;
}

// Writes the JSON, then the CSV, then the page, and returns the first failure. Files written
// before it stay in the folder, so after a failure the folder can hold new figures beside an
// earlier run's page.
Result<void> WriteCharacterisationReport(const std::string& directory, const ReportInputs& inputs) {
  if (directory.empty()) return Fail(FailureKind::kInvalid, "the report needs a folder");
  // Missing parents are made too: a new run's folder sits below the reports' folder.
  std::error_code error;
  // This overload reports through `error` instead of throwing. Its outcome is not looked at,
  // because the question that counts is the next one: whether the folder is there now, new or old.
  // A plain file of that name fails there.
  std::filesystem::create_directories(directory, error);
  if (!std::filesystem::is_directory(directory, error))
    return Fail(FailureKind::kFile, directory + " is not a folder");
  if (Result<void> r = WriteWhole(directory + "/results.json", CharacterisationJson(inputs));
      !r.Ok())
    return r;
  if (Result<void> r = WriteWhole(directory + "/steps.csv", CharacterisationCsv(inputs)); !r.Ok())
    return r;
  // The page comes last, so a new page appears only once the two files it names have been written.
  return WriteWhole(directory + "/report.html", CharacterisationHtml(inputs));
}

}  // namespace tessaro
