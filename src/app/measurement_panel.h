// The picture measurements on screen: a table of Y, U, V, R, G, B statistics over the region,
// the SNR of Y, the focus score with its peak and strip chart, and the controls of the region,
// the reference and the difference picture. It shows readings and asks for changes; the
// instrument view carries them out.
#pragma once

#include <QWidget>
#include <array>

#include "session/picture_meter.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessaro {

class FocusChart;

inline constexpr int kMeasurePanelId = 1170;
inline constexpr int kSetReferenceButtonId = 1171;
inline constexpr int kLoadReferenceButtonId = 1172;
inline constexpr int kClearReferenceButtonId = 1173;
inline constexpr int kDifferenceCheckId = 1174;
inline constexpr int kResetPeakButtonId = 1175;
inline constexpr int kWholeFrameButtonId = 1176;

class MeasurementPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kChannels = 6;  // Y, U, V, R, G, B
  static constexpr int kColumns = 6;   // mean, sigma, min, max, share at 0, share at 255

  explicit MeasurementPanel(QWidget* parent = nullptr);

  void Show(const PictureReading& reading);
  void SetEnglish(bool english);
  // The difference picture's gain, for its tooltip.
  void SetDifferenceGain(int gain);

  // What is shown, for tests: a cell of the table, and the readouts beside it.
  QString Cell(int channel, int column) const;
  QString SnrText() const;
  QString FocusText() const;
  QString PeakText() const;
  QString RegionText() const;
  QString ReferenceText() const;
  QCheckBox* Difference() const { return difference_; }
  FocusChart* Chart() const { return chart_; }

  QSize sizeHint() const override { return {900, 180}; }

 signals:
  void resetPeakRequested();
  void wholeFrameRequested();
  void setReferenceRequested();
  void loadReferenceRequested();
  void clearReferenceRequested();
  void differenceToggled(bool on);

 private:
  void ApplyTexts();

  PictureReading shown_;
  bool english_ = false;
  int gain_ = kDefaultDifferenceGain;
  std::array<QLabel*, kColumns> headers_{};
  std::array<std::array<QLabel*, kColumns>, kChannels> cells_{};
  QLabel* snr_;
  QLabel* focus_;
  QLabel* peak_;
  QLabel* region_;
  QLabel* reference_;
  QLabel* problem_;
  QPushButton* resetPeak_;
  QPushButton* wholeFrame_;
  QPushButton* setReference_;
  QPushButton* loadReference_;
  QPushButton* clearReference_;
  QCheckBox* difference_;
  FocusChart* chart_;
};

}  // namespace tessaro
