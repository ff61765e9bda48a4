// The stream health readout along the bottom of the main window: geometry and rates, then each
// loss counter with a tooltip saying what it counts; amber after losses in the last second, red
// after a lost frame; what part of the frame a fitted view shows when it is not all of it; and
// a context menu that resets the counters.
#pragma once

#include <QWidget>
#include <array>

#include "app/elided_label.h"
#include "session/stream_health.h"

class QLabel;

namespace tessaro {

inline constexpr int kHealthBarId = 1121;

class HealthBar : public QWidget {
  Q_OBJECT

 public:
  explicit HealthBar(QWidget* parent = nullptr);

  void Show(const HealthReadout& readout);
  void SetEnglish(bool english);
  // The fitted view shows `shownWidth` x `shownHeight` of a frame `frameWidth` x `frameHeight`;
  // zeros: the whole frame (nothing is said).
  void SetCrop(int shownWidth, int shownHeight, int frameWidth, int frameHeight);

  const HealthReadout& Shown() const { return shown_; }
  // The background colour of the state shown (none while good, idle or closed).
  QString StateColour() const;
  // The label of counter `index` in the order of kCounterNames, for tests.
  QLabel* Counter(int index) const { return counters_[static_cast<std::size_t>(index)]; }
  QLabel* Rates() const { return rates_; }
  ElidedLabel* Crop() const { return crop_; }
  // What the link is doing when it is not simply streaming, and the MTU's warning.
  ElidedLabel* Condition() const { return condition_; }

  static constexpr int kCounters = 10;

 signals:
  // "Reset counters" was chosen in the context menu.
  void resetRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ApplyTexts();

  HealthReadout shown_;
  bool english_ = false;
  QLabel* rates_;
  ElidedLabel* crop_;
  ElidedLabel* condition_;
  std::array<QLabel*, kCounters> counters_{};
  std::array<int, 4> cropSizes_{};  // shown width, height; frame width, height
};

}  // namespace tessaro
