// The report's three files from one set of figures, so that the page, the JSON and the CSV
// cannot disagree.
#include "quality/characterisation_report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/file_io.h"
#include "quality/svg_plot.h"

namespace tessaro {
namespace {

std::string Json(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string Shown(double v, int decimals) {
  if (!std::isfinite(v)) return "&#8211;";
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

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
  if (!file.Open(path) ||
      !file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      !file.Commit())
    return Fail(FailureKind::kFile, "cannot write " + path + ": " + file.Error());
  return {};
}

std::string Row(const std::string& name, const std::string& value, const std::string& unit) {
  return "<tr><th>" + name + "</th><td>" + value + "</td><td>" + unit + "</td></tr>\n";
}

// The figures as a report shows them: none at all (NaN) when the analysis found no result.
SensorFigures ReportedFigures(const SensorFigures& figures) {
  if (figures.ok) return figures;
  SensorFigures f = figures;
  const double none = std::nan("");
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

std::string CharacterisationJson(const ReportInputs& in) {
  const SensorFigures f = ReportedFigures(in.figures);
  std::string s = "{\"schema\":1";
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
  s += ",\"stack_frames\":" + std::to_string(in.darkStack ? in.darkStack->frames : 0);
  s += ",\"steps\":[";
  for (std::size_t i = 0; i < f.steps.size(); ++i) {
    const StepFigures& st = f.steps[i];
    if (i > 0) s += ",";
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

std::string CharacterisationCsv(const ReportInputs& in) {
  std::string s =
      "exposure_s,bright_mean_dn,bright_variance_dn2,dark_mean_dn,dark_variance_dn2,signal_dn,"
      "variance_dn2,snr,"
      "linearity_error_percent,in_photon_transfer_fit,in_linearity_fit\n";
  for (std::size_t i = 0; i < in.figures.steps.size() && i < in.steps.size(); ++i) {
    const StepFigures& f = in.figures.steps[i];
    const SweepStep& st = in.steps[i];
    auto n = [](double v) { return std::isfinite(v) ? Json(v) : std::string(); };
    s += n(f.exposureSeconds) + "," + n(st.bright.mean) + "," + n(st.bright.variance) + "," +
         n(st.dark.mean) + "," + n(st.dark.variance) + "," + n(f.signal) + "," + n(f.variance) +
         "," + n(f.snr) + "," + (f.inLinearityFit ? n(f.linearityErrorPercent) : "") + "," +
         (f.inPhotonTransferFit ? "1" : "0") + "," + (f.inLinearityFit ? "1" : "0") + "\n";
  }
  return s;
}

std::string CharacterisationHtml(const ReportInputs& in) {
  const SensorFigures f = ReportedFigures(in.figures);
  const ReportFacts& facts = in.facts;
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Sensor characterisation &#8211; " +
      HtmlEscape(facts.camera) +
      "</title>\n"
      "<style>body{font-family:sans-serif;margin:24px;color:#222;max-width:1120px}"
      "table{border-collapse:collapse;margin:8px 0 16px}th,td{padding:3px 10px;border-bottom:1px "
      "solid #ddd;"
      "text-align:left}td{font-variant-numeric:tabular-nums}.plots{display:flex;flex-wrap:wrap;gap:"
      "12px}"
      ".note{color:#a40}</style></head><body>\n";
  h += "<h1>Sensor characterisation</h1>\n<p>EMVA 1288 method (release 4, linear camera model), "
       "exposure time "
       "varied under constant light.</p>\n";
  h += "<h2>Board and sweep</h2>\n<table>\n";
  h += Row("Camera", HtmlEscape(facts.camera), "");
  h += Row("Adapter", HtmlEscape(facts.adapter), "");
  h += Row("Sweep", HtmlEscape(facts.sweep), std::to_string(f.steps.size()) + " steps");
  h += Row("Dark frames", facts.dark == "iris" ? "iris closed" : "lens capped", "");
  h += Row("Region",
           std::to_string(facts.region.width) + " x " + std::to_string(facts.region.height) +
               " from " + std::to_string(facts.region.x) + "," + std::to_string(facts.region.y),
           "of " + std::to_string(facts.width) + " x " + std::to_string(facts.height));
  h += Row("Sensor bus", std::to_string(facts.bus), "");
  h += Row("Run", HtmlEscape(facts.time), Shown(facts.seconds, 1) + " s");
  h += "</table>\n";
  if (!f.ok) {
    h += "<p class=\"note\">No figures: " + HtmlEscape(f.problem) + "</p>\n";
  }
  h += "<h2>Figures</h2>\n<table id=\"figures\">\n";
  h += Row("System gain K", Shown(f.systemGain, 4), "DN/e&#8722;");
  h += Row("Dark noise &#963;<sub>d</sub>",
           (f.quantisationLimited ? "&#8804; " : "") + Shown(f.darkNoiseE, 2),
           std::string("e&#8722;") +
               (f.quantisationLimited ? " (quantisation-limited: dark variance below 0.24 DN&#178;)"
                                      : ""));
  h += Row("Saturation capacity &#956;<sub>e.sat</sub>", Shown(f.saturationCapacityE, 0),
           std::string("e&#8722;") +
               (f.saturationReached ? "" : " (the sweep did not reach saturation)"));
  h += Row("SNR<sub>max</sub>", Shown(f.snrMax, 1), Shown(f.snrMaxDb, 1) + " dB");
  h += Row("Absolute sensitivity threshold", Shown(f.sensitivityThresholdE, 2), "e&#8722;");
  h += Row("Dynamic range", Shown(f.dynamicRange, 0), Shown(f.dynamicRangeDb, 1) + " dB");
  h += Row("Linearity error",
           Shown(f.linearityErrorMinPercent, 2) + " / " + Shown(f.linearityErrorMaxPercent, 2),
           "% (min / max, 5&#8211;95 % of saturation)");
  h += Row("Dark current",
           Shown(f.darkCurrentEPerS, 1) + " &#177; " + Shown(f.darkCurrentStdErrorEPerS, 1),
           "e&#8722;/s");
  h += Row("DSNU", Shown(f.dsnuE, 2), "e&#8722;");
  h += Row("PRNU", Shown(f.prnuPercent, 2), "%");
  h += "</table>\n<div class=\"plots\">\n";

  Plot ptc = MakePlot("Photon transfer", "signal \xCE\xBC_y \xE2\x88\x92 \xCE\xBC_y.dark (DN)",
                      "variance (DN\xC2\xB2)");
  PlotSeries measured{"steps", "#1f5fbf", {}, false, false};
  PlotSeries fit{"fit: K = " + Shown(f.systemGain, 4) + " DN/e-", "#d04010", {}, true, false};
  double fitTop = 0;
  for (const StepFigures& s : f.steps) {
    measured.points.push_back({s.signal, s.variance});
    if (s.inPhotonTransferFit) fitTop = std::max(fitTop, s.signal);
  }
  fit.points = {{0, 0}, {f.saturationSignalDn, f.systemGain * f.saturationSignalDn}};
  ptc.series = {measured, fit};
  ptc.band = std::pair{0.0, fitTop};
  h += SvgPlot(ptc);

  Plot snr = MakePlot("SNR", "signal (e\xE2\x88\x92)", "SNR", true, true);
  PlotSeries snrSteps{"steps", "#1f5fbf", {}, false, false};
  PlotSeries ideal{"shot noise only", "#999", {}, true, false};
  for (const StepFigures& s : f.steps) {
    if (f.systemGain > 0) snrSteps.points.push_back({s.signal / f.systemGain, s.snr});
  }
  for (double e = 1; e <= std::max(2.0, f.saturationCapacityE); e *= 2)
    ideal.points.push_back({e, std::sqrt(e)});
  snr.series = {snrSteps, ideal};
  h += SvgPlot(snr);

  Plot lin = MakePlot("Linearity", "exposure time (s)", "signal (DN)");
  PlotSeries linSteps{"steps", "#1f5fbf", {}, false, false};
  PlotSeries linFit{"fit", "#d04010", {}, true, false};
  double linLo = 1e300, linHi = 0;
  for (const StepFigures& s : f.steps) {
    linSteps.points.push_back({s.exposureSeconds, s.signal});
    if (s.inLinearityFit) {
      linLo = std::min(linLo, s.exposureSeconds);
      linHi = std::max(linHi, s.exposureSeconds);
    }
  }
  if (!f.steps.empty())
    linFit.points = {
        {0, 0},
        {f.steps.back().exposureSeconds, f.linearitySlope * f.steps.back().exposureSeconds}};
  lin.series = {linSteps, linFit};
  if (linHi > 0) lin.band = std::pair{linLo, linHi};
  h += SvgPlot(lin);

  Plot linError = MakePlot("Linearity error", "exposure time (s)", "deviation from the fit (%)");
  PlotSeries errorSteps{"", "#1f5fbf", {}, false, false};
  for (const StepFigures& s : f.steps)
    if (s.inLinearityFit) errorSteps.points.push_back({s.exposureSeconds, s.linearityErrorPercent});
  linError.series = {errorSteps};
  h += SvgPlot(linError);

  Plot dark = MakePlot("Dark signal", "exposure time (s)", "dark mean (DN)");
  PlotSeries darkSteps{"", "#333", {}, false, false};
  for (const StepFigures& s : f.steps) darkSteps.points.push_back({s.exposureSeconds, s.darkMean});
  dark.series = {darkSteps};
  h += SvgPlot(dark);

  auto histogram = [&](const std::optional<SpatialStatistics>& stack, const std::string& title,
                       const std::string& colour) {
    Plot p = MakePlot(title, "averaged pixel value (DN)", "pixels");
    PlotSeries bars{"", colour, {}, false, true};
    if (stack) {
      for (std::size_t i = 0; i < stack->histogram.size(); ++i)
        bars.points.push_back({stack->histogramFrom + static_cast<double>(i) * stack->histogramStep,
                               static_cast<double>(stack->histogram[i])});
    }
    p.series = {bars};
    return SvgPlot(p);
  };
  h += histogram(in.darkStack, "DSNU: dark stack", "#555");
  h += histogram(in.brightStack, "PRNU: bright stack", "#c08010");
  h += "</div>\n<p>Files beside this page: results.json (the figures and every step), "
       "steps.csv.</p>\n";
  h += "</body></html>\n";
  return h;
}

Result<void> WriteCharacterisationReport(const std::string& directory, const ReportInputs& inputs) {
  if (directory.empty()) return Fail(FailureKind::kInvalid, "the report needs a folder");
  // Missing parents are made too: a new run's folder sits below the reports' folder.
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (!std::filesystem::is_directory(directory, error))
    return Fail(FailureKind::kFile, directory + " is not a folder");
  if (Result<void> r = WriteWhole(directory + "/results.json", CharacterisationJson(inputs));
      !r.Ok())
    return r;
  if (Result<void> r = WriteWhole(directory + "/steps.csv", CharacterisationCsv(inputs)); !r.Ok())
    return r;
  return WriteWhole(directory + "/report.html", CharacterisationHtml(inputs));
}

}  // namespace tessaro
