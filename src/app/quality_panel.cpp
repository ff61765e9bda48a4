// The quality panel's widgets and the texts of its results, in either language.
#include "app/quality_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "app/quality_texts.h"
#include "app/ui_basics.h"

namespace tessaro {

namespace texts = quality_texts;

namespace {

// The pattern must take exactly one double. snprintf cuts what does not fit, so a huge value comes
// out shortened to 47 characters instead of running past the buffer. "%.2f" with 3.14159 gives
// "3.14".
std::string Format(const char* pattern, double value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Green up to 3, amber up to 6, red beyond: how far a patch is from its reference at a glance.
QColor DeltaEColour(double deltaE) {
  // Both limits belong to the better colour: 3.0 is still green and 6.0 still amber. A NaN fails
  // both comparisons and ends up red.
  if (deltaE <= 3) return QColor(0xC8, 0xF0, 0xC8);
  if (deltaE <= 6) return QColor(0xF8, 0xE8, 0xA8);
  return QColor(0xF8, 0xC0, 0xC0);
}

}  // namespace

MtfCurve::MtfCurve(QWidget* parent) : QWidget(parent) { setMinimumSize(160, 90); }

// Keeps its own copy, so the caller's vector may go away before Qt gets round to the repaint that
// update() schedules. An empty vector clears the line and leaves the frame.
void MtfCurve::Show(const std::vector<SfrPoint>& curve) {
  curve_ = curve;
  update();
}

void MtfCurve::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRectF plot = QRectF(rect()).adjusted(6, 6, -6, -6);
  painter.setPen(QColor(0xCC, 0xCC, 0xCC));
  painter.drawRect(plot);
  // Maps a frequency of 0 to 1 cycles per pixel across the plot and an MTF of 0 to 1.1 up it; the
  // room above 1 keeps an overshoot visible. On a plot 98 pixels high an MTF of 0.55 lies 49 above
  // the bottom. Only the MTF is clamped, the frequency is not.
  auto at = [&](double f, double m) {
    return QPointF(plot.left() + plot.width() * f,
                   plot.bottom() - plot.height() * std::clamp(m, 0.0, 1.1) / 1.1);
  };
  // The half line and Nyquist (0.5 cycles per pixel).
  painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DashLine));
  painter.drawLine(at(0, 0.5), at(1, 0.5));
  painter.drawLine(at(0.5, 0), at(0.5, 1.1));
  // A segment needs two points. The frame and the dashed marks are already drawn by now, so a
  // panel without a result still shows an empty plot.
  if (curve_.size() < 2) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x1F, 0x5F, 0xBF), 1.6));
  for (std::size_t i = 1; i < curve_.size(); ++i)
    painter.drawLine(at(curve_[i - 1].cyclesPerPixel, curve_[i - 1].mtf),
                     at(curve_[i].cyclesPerPixel, curve_[i].mtf));
}

QualityPanel::QualityPanel(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kQualityPanelId);
  // The widgets are made without a parent; the layouts installed on the panel and on patchGrid_
  // further down adopt them, and Qt deletes them with the panel.
  mtf_ = WithControlId(new QCheckBox, kMtfCheckId);
  chart_ = WithControlId(new QCheckBox, kChartCheckId);
  characterise_ = WithControlId(new QPushButton, kCharacteriseButtonId);
  // Inside a dialog, Enter must not press this button by way of Qt's auto-default.
  characterise_->setAutoDefault(false);
  mtfText_ = new QLabel;
  mtfText_->setWordWrap(true);
  mtfText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  chartText_ = new QLabel;
  chartText_->setWordWrap(true);
  chartText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  curve_ = new MtfCurve;
  patchGrid_ = new QWidget;
  auto* grid = new QGridLayout(patchGrid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  // The index runs row by row, the order that kPatchNames and the results' patches use as well.
  // With six columns, patch 7 sits in row 1, column 1, both counted from 0.
  for (int i = 0; i < kCheckerPatches; ++i) {
    auto* cell = new QLabel("-");
    cell->setAlignment(Qt::AlignCenter);
    cell->setMinimumWidth(40);
    // Without this the label would not paint the palette's Window colour, which ApplyTexts uses to
    // grade the patch.
    cell->setAutoFillBackground(true);
    patches_[static_cast<std::size_t>(i)] = cell;
    grid->addWidget(cell, i / kCheckerColumns, i % kCheckerColumns);
  }
  auto* mtfColumn = new QVBoxLayout;
  mtfColumn->addWidget(mtf_);
  mtfColumn->addWidget(mtfText_);
  mtfColumn->addStretch(1);
  auto* chartColumn = new QVBoxLayout;
  chartColumn->addWidget(chart_);
  chartColumn->addWidget(chartText_);
  chartColumn->addStretch(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addLayout(mtfColumn, 1);
  row->addWidget(curve_);
  row->addLayout(chartColumn, 1);
  row->addWidget(patchGrid_);
  row->addWidget(characterise_, 0, Qt::AlignTop);
  // Both boxes start unchecked, so what belongs to them starts hidden; the toggled handlers below
  // keep the two in step.
  curve_->setVisible(false);
  patchGrid_->setVisible(false);
  // Switching off drops the result, so that switching on again cannot bring back an old figure.
  // The signal goes out last: a listener that answers with ShowMtf at once is not overwritten by
  // the clearing.
  connect(mtf_, &QCheckBox::toggled, this, [this](bool on) {
    curve_->setVisible(on);
    if (!on) ShowMtf(nullptr);
    emit mtfToggled(on);
  });
  connect(chart_, &QCheckBox::toggled, this, [this](bool on) {
    patchGrid_->setVisible(on);
    if (!on) ShowChart(nullptr);
    emit chartToggled(on);
  });
  connect(characterise_, &QPushButton::clicked, this, &QualityPanel::characteriseRequested);
  // Has to come after all widgets exist, since it writes into every one of them.
  ApplyTexts();
}

void QualityPanel::SetEnglish(bool english) {
  english_ = english;
  ApplyTexts();
}

bool QualityPanel::MtfOn() const { return mtf_->isChecked(); }
bool QualityPanel::ChartOn() const { return chart_->isChecked(); }

// The result is copied, so the pointer need only be valid during the call and SetEnglish can word
// the same figures again later. On null the old copy stays in mtfShown_, but haveMtf_ keeps it
// from being shown.
void QualityPanel::ShowMtf(const EdgeSfr* result) {
  haveMtf_ = result != nullptr;
  if (result) mtfShown_ = *result;
  // A failed measurement empties the plot too, so no earlier curve stands beside the reason for
  // the failure.
  curve_->Show(haveMtf_ && mtfShown_.ok ? mtfShown_.curve : std::vector<SfrPoint>{});
  ApplyTexts();
}

void QualityPanel::ShowChart(const ChartColourError* result) {
  haveChart_ = result != nullptr;
  if (result) chartShown_ = *result;
  ApplyTexts();
}

QString QualityPanel::MtfText() const { return mtfText_->text(); }
QString QualityPanel::ChartText() const { return chartText_->text(); }
// The patch must be from 0 to kCheckerPatches - 1; the index is not checked.
QString QualityPanel::PatchText(int patch) const {
  return patches_[static_cast<std::size_t>(patch)]->text();
}

// Rewrites every text from the stored state instead of patching single labels, so a change of
// language and a new result take the same path and cannot disagree.
void QualityPanel::ApplyTexts() {
  const bool e = english_;
  mtf_->setText(FromUtf8(Tr(texts::kMtf, e)));
  mtf_->setToolTip(FromUtf8(Tr(texts::kMtfTip, e)));
  chart_->setText(FromUtf8(Tr(texts::kChart, e)));
  chart_->setToolTip(FromUtf8(Tr(texts::kChartTip, e)));
  characterise_->setText(FromUtf8(Tr(texts::kCharacterise, e)));
  characterise_->setToolTip(FromUtf8(Tr(texts::kCharacteriseTip, e)));

  std::string mtf;
  // With the box off the text stays empty. With it on there are three cases: no result yet, a
  // result with a reason for failing, or figures.
  if (MtfOn()) {
    if (!haveMtf_) {
      mtf = Tr(texts::kNoFrame, e);
    } else if (!mtfShown_.ok) {
      mtf = Substitute(Tr(texts::kNoMtf, e),
                       Tr(texts::kSfrProblems[static_cast<std::size_t>(mtfShown_.problemKind)], e));
    } else {
      // An mtf50 that is not finite is shown as "> 1", while 0.25 is shown as "0.2500".
      mtf = Substitute(
          Tr(texts::kMtfReadout, e),
          std::isfinite(mtfShown_.mtf50) ? Format("%.4f", mtfShown_.mtf50) : std::string("> 1"),
          Format("%.3f", mtfShown_.mtfHalfNyquist), Format("%.2f", mtfShown_.angleDeg));
    }
  }
  mtfText_->setText(FromUtf8(mtf));

  std::string chart;
  // Decides for the whole grid: unless the box is on and a good result is there, all cells show a
  // dash, whatever chartShown_ still holds.
  const bool figures = ChartOn() && haveChart_ && chartShown_.ok;
  if (ChartOn()) {
    if (!haveChart_) {
      chart = Tr(texts::kNoFrame, e);
    } else if (!chartShown_.ok) {
      chart = Substitute(
          Tr(texts::kNoChart, e),
          Tr(texts::kChartProblems[static_cast<std::size_t>(chartShown_.problemKind)], e));
    } else {
      chart =
          Substitute(Tr(texts::kChartReadout, e), Format("%.2f", chartShown_.deltaEMean),
                     Format("%.2f", chartShown_.deltaEMax),
                     Tr(texts::kPatchNames[static_cast<std::size_t>(chartShown_.worstPatch)], e),
                     Format("%.2f", chartShown_.whiteBalanceError));
    }
  }
  chartText_->setText(FromUtf8(chart));
  for (int i = 0; i < kCheckerPatches; ++i) {
    QLabel* cell = patches_[static_cast<std::size_t>(i)];
    const double deltaE = chartShown_.patches[static_cast<std::size_t>(i)].deltaE;
    cell->setText(figures ? FromUtf8(Format("%.1f", deltaE)) : QStringLiteral("-"));
    cell->setToolTip(FromUtf8(Tr(texts::kPatchNames[static_cast<std::size_t>(i)], e)));
    QPalette palette = cell->palette();
    // Only Window is ever changed, so the cell's own Base remains the neutral colour to return to
    // when the figures go.
    palette.setColor(QPalette::Window,
                     figures ? DeltaEColour(deltaE) : palette.color(QPalette::Base));
    cell->setPalette(palette);
  }
}

}  // namespace tessaro
