// The player bar under the picture while a recording plays in the window: play and pause, a
// step either way, a slider and a frame number to seek with, the speed, loop, and the frame and
// capture time shown. It drives the session's player of the capture file.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace tessaro {

class BenchSession;
class CaptureReplay;

class PlayerBar : public QWidget {
  Q_OBJECT

 public:
  PlayerBar(BenchSession& session, QWidget* parent = nullptr);

  // Follows the session: shown with the player of a replayed file, hidden without one.
  void Update();
  void SetEnglish(bool english);

  void TogglePlaying();
  void StepFrames(int delta);
  void SeekTo(int frame);       // 0-based, as the file counts them
  void ChooseSpeed(int index);  // an index into kReplaySpeeds
  void SetLoop(bool on);

  // The frame and time as shown ("帧 12 / 340  12:03:04.120").
  QString PositionText() const;
  QSlider* Slider() const { return slider_; }
  QSpinBox* FrameBox() const { return frameBox_; }
  QComboBox* SpeedBox() const { return speed_; }
  QPushButton* PlayButton() const { return play_; }

 private:
  std::shared_ptr<CaptureReplay> Replay() const;
  void ApplyTexts();

  BenchSession& session_;
  QPushButton* play_;
  QPushButton* back_;
  QPushButton* forward_;
  QSlider* slider_;
  QSpinBox* frameBox_;
  QComboBox* speed_;
  QCheckBox* loop_;
  QLabel* position_;
  QTimer timer_;
  bool english_ = false;
  bool showing_ = false;  // the controls say what the player does, not what the operator does
};

}  // namespace tessaro
