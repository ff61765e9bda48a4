// Painting the focus chart: the time axis is the last 60 s up to the newest score, the score axis
// runs from 0 to a little above the peak.
#include "app/focus_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/measurement_texts.h"
#include "app/ui_basics.h"

namespace tessaro {

namespace {
// Draws the focus scores from a copy of the last data handed in. Show and SetEnglish only store
// and request a repaint; paintEvent works out both axes afresh each time, and without samples or a
// peak paints a notice instead.
constexpr double kSpanSeconds = 60.0;
}  // namespace

FocusChart::FocusChart(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kFocusChartId);
  setMinimumSize(160, 80);
  history_.reserve(1024);
}

void FocusChart::Show(const std::vector<FocusSample>& history, bool hasPeak, double peak) {
  history_.assign(history.begin(), history.end());
  hasPeak_ = hasPeak;
  peak_ = peak;
  update();
}

void FocusChart::SetEnglish(bool english) {
  english_ = english;
  setToolTip(FromUtf8(Tr(measurement_texts::kChartTip, english)));
  update();
}

void FocusChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect area = rect().adjusted(1, 1, -1, -1);
  p.fillRect(rect(), QColor(24, 24, 24));
  if (history_.empty() || !hasPeak_) {
    p.setPen(Qt::gray);
    p.drawText(area, Qt::AlignCenter, FromUtf8(Tr(measurement_texts::kNoFocus, english_)));
    return;
  }
  const double newest = history_.back().seconds;
  // A peak of 200 gives a top of 220, so its line lies at 91% of the height. The floor keeps a
  // peak of 0 from dividing by zero.
  const double top = std::max(peak_ * 1.1, 1e-9);
  auto x = [&](double seconds) {
    // The newest sample lies at the right edge; one 15 s older at 1 - 15/60 = 0.75 of the width.
    return area.left() + (1.0 - (newest - seconds) / kSpanSeconds) * area.width();
  };
  auto y = [&](double score) {
    // Subtracted because y grows downwards on the screen.
    return area.bottom() - std::clamp(score / top, 0.0, 1.0) * area.height();
  };
  QPainterPath line;
  line.moveTo(x(history_.front().seconds), y(history_.front().score));
  for (const FocusSample& s : history_) line.lineTo(x(s.seconds), y(s.score));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(80, 220, 120), 1.5));
  p.drawPath(line);
  p.setPen(QPen(QColor(255, 220, 0), 1, Qt::DashLine));
  p.drawLine(QPointF(area.left(), y(peak_)), QPointF(area.right(), y(peak_)));
}

}  // namespace tessaro
