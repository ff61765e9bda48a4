// The focus score's strip chart: the last minute of scores with the peak as a dashed line, so
// that a lens turned through focus shows where the peak was.
#pragma once

#include <QWidget>
#include <vector>

#include "video/focus_tracker.h"

namespace tessaro {

inline constexpr int kFocusChartId = 1177;

class FocusChart : public QWidget {
  Q_OBJECT

 public:
  explicit FocusChart(QWidget* parent = nullptr);

  // The scores, oldest first, and the peak (copied into storage that is reused).
  void Show(const std::vector<FocusSample>& history, bool hasPeak, double peak);
  void SetEnglish(bool english);

  const std::vector<FocusSample>& Shown() const { return history_; }

  QSize sizeHint() const override { return {260, 110}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<FocusSample> history_;
  bool hasPeak_ = false;
  double peak_ = 0;
  bool english_ = false;
};

}  // namespace tessaro
