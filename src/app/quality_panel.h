// The image-quality figures under the picture measurements: the slanted-edge MTF of the region
// with its curve, the colour checker's error with a ΔE table of its 24 patches, and the button
// that opens the characterisation. It shows results and asks for changes; the instrument view
// computes them.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "base/colour_checker.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessaro {

inline constexpr int kQualityPanelId = 1180;
inline constexpr int kMtfCheckId = 1181;
inline constexpr int kChartCheckId = 1182;
inline constexpr int kCharacteriseButtonId = 1183;

// The MTF curve up to twice Nyquist, with the 0.5 line and Nyquist marked.
class MtfCurve : public QWidget {
  Q_OBJECT

 public:
  explicit MtfCurve(QWidget* parent = nullptr);
  void Show(const std::vector<SfrPoint>& curve);
  const std::vector<SfrPoint>& Shown() const { return curve_; }
  QSize sizeHint() const override { return {220, 110}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<SfrPoint> curve_;
};

class QualityPanel : public QWidget {
  Q_OBJECT

 public:
  explicit QualityPanel(QWidget* parent = nullptr);

  void SetEnglish(bool english);
  // The newest results (none: nothing measured, e.g. no picture yet).
  void ShowMtf(const EdgeSfr* result);
  void ShowChart(const ChartColourError* result);

  bool MtfOn() const;
  bool ChartOn() const;
  QCheckBox* MtfCheck() const { return mtf_; }
  QCheckBox* ChartCheck() const { return chart_; }
  QPushButton* CharacteriseButton() const { return characterise_; }
  // What is shown, for tests.
  QString MtfText() const;
  QString ChartText() const;
  QString PatchText(int patch) const;
  MtfCurve* Curve() const { return curve_; }

 signals:
  void mtfToggled(bool on);
  void chartToggled(bool on);
  void characteriseRequested();

 private:
  void ApplyTexts();

  bool english_ = false;
  bool haveMtf_ = false;
  EdgeSfr mtfShown_;
  bool haveChart_ = false;
  ChartColourError chartShown_;
  QCheckBox* mtf_;
  QCheckBox* chart_;
  QPushButton* characterise_;
  QLabel* mtfText_;
  QLabel* chartText_;
  MtfCurve* curve_;
  QWidget* patchGrid_;
  std::array<QLabel*, kCheckerPatches> patches_{};
};

}  // namespace tessaro
