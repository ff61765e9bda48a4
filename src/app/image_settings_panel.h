// The image settings of the window: frame rate, mains frequency and colour with their Set
// buttons, and the WDR, brightness, contrast, saturation, sharpness and exposure sliders with
// their readouts (spin boxes that show the value and take a typed one). Each change goes to the
// session's driver for the camera's type.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/control_registry.h"
#include "camera/image_settings.h"
#include "camera/tuning_profile.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace tessaro {

class BenchSession;
class Prompts;

// The notification a slider gives when an action is over.
inline constexpr int kEndScroll = 8;

class ImageSettingsPanel : public QObject {
  Q_OBJECT

 public:
  // Builds the controls into `controls`; `prompts` says a frame rate that is not a number;
  // `failed` hears why a change was not sent.
  ImageSettingsPanel(ControlRegistry& controls, BenchSession& session, Prompts& prompts,
                     std::function<void(const std::string&)> failed, QObject* parent = nullptr);

  // The two groups, to be placed in the window's layout.
  QGroupBox* ModeBox() const { return modeBox_; }
  QGroupBox* SliderBox() const { return sliderBox_; }

  // The Set buttons and the end of a slider's action.
  void ApplyFrameRate();
  void ApplyPowerFrequency();
  void ApplyColorMode();
  void ApplySlider(int code, QSlider* slider);

  // Greys the controls whose setting cannot go out now, with the reason as their tooltip: a
  // driver without that setting, a camera whose status flags are 0 (the slider box says so), a
  // replayed capture file. Called with each status tick.
  void UpdateAvailability(bool english);

  // Data exchange. true: controls to fields, refusing a frame rate that is not an unsigned
  // number (message, focus to the box, the exchange stops there); false: fields to controls.
  bool UpdateData(bool saveAndValidate);

  // The settings of the controls as a profile; nullopt when the frame rate box holds no number
  // (the window says so).
  std::optional<TuningProfile> CurrentProfile();
  // The controls show `profile` (the driver calls are the session's).
  void ShowProfile(const TuningProfile& profile);

  std::uint32_t FpsValue() const { return fpsValue_; }
  int PowerFrequencyIndex() const { return powerFrequencyIndex_; }
  int ColorModeIndex() const { return colorModeIndex_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Send(ImageSetting setting, long long value);
  // The spin box beside a slider took a typed or stepped value.
  void ApplyTypedValue(QSlider* slider, int value);
  void SetEnabledWithReason(QWidget* control, const std::string& reason);

  ControlRegistry& controls_;
  BenchSession& session_;
  Prompts& prompts_;
  std::function<void(const std::string&)> failed_;
  QGroupBox* modeBox_;
  QGroupBox* sliderBox_;
  QLineEdit* fpsEdit_ = nullptr;
  QButtonGroup* powerFrequencyGroup_ = nullptr;
  QButtonGroup* colorModeGroup_ = nullptr;
  QLabel* heldBack_ = nullptr;  // why settings are not sent while the flags are 0
  std::uint32_t fpsValue_ = 30;
  int powerFrequencyIndex_ = 0;
  int colorModeIndex_ = 0;
};

}  // namespace tessaro
