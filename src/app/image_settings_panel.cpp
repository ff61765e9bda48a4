// The image settings' controls, their data exchange and their driver calls through the session.
#include "app/image_settings_panel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "app/ui_basics.h"
#include "base/phrase.h"
#include "base/prompts.h"
#include "session/bench_session.h"
#include "session/dialog_data.h"

namespace tessaro {
namespace {

// A slider, the setting it carries, its readout and its caption.
struct SliderRow {
  ImageSetting setting;
  int sliderId;
  int readoutId;
  int labelId;
  const char* caption;
};

constexpr SliderRow kSliderRows[] = {
    {ImageSetting::kBrightness, kBrightnessSliderId, 1086, kBrightnessLabelId, "Brighness:"},
    {ImageSetting::kContrast, kContrastSliderId, 1087, kContrastLabelId, "Contrast:"},
    {ImageSetting::kSaturation, kSaturationSliderId, 1088, kSaturationLabelId, "Saturation:"},
    {ImageSetting::kSharpness, kSharpnessSliderId, 1089, kSharpnessLabelId, "Sharpness:"},
    {ImageSetting::kExposure, kExposureSliderId, 1090, kExposureLabelId, "Exposure:"},
    {ImageSetting::kWdr, kWdrSliderId, 1091, kWdrLabelId, "WDR:"},
};

const SliderRow* RowOfSlider(int sliderId) {
  for (const SliderRow& row : kSliderRows) {
    if (row.sliderId == sliderId) return &row;
  }
  return nullptr;
}

// Keys with which a slider moves; their release ends the action.
bool IsSliderKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

// Why a control cannot send. %1 is the camera's model.
constexpr Phrase kNotInDriver{"%1 的驱动没有此设置: 不会发送",
                              "The driver for %1 has no such setting: nothing would be sent"};
constexpr Phrase kFlagsZero{"摄像机状态标志为 0: 设置暂不发送, 直到摄像机就绪",
                            "The camera's status flags are 0: settings are held back until it is "
                            "ready"};
constexpr Phrase kReplaying{"正在播放捕获文件: 不发送任何内容",
                            "A capture file is playing: nothing is sent"};

QGroupBox* Group(QLayout* layout) {
  auto* group = new QGroupBox;
  group->setLayout(layout);
  return group;
}

}  // namespace

ImageSettingsPanel::ImageSettingsPanel(ControlRegistry& controls, BenchSession& session,
                                       Prompts& prompts,
                                       std::function<void(const std::string&)> failed,
                                       QObject* parent)
    : QObject(parent),
      controls_(controls),
      session_(session),
      prompts_(prompts),
      failed_(std::move(failed)) {
  auto button = [&](int id, const char* text) {
    auto* b = controls.Add(id, new QPushButton(QString::fromUtf8(text)));
    // Enter never presses whichever button was last default.
    b->setAutoDefault(false);
    return b;
  };
  auto label = [&](int id, const char* text) {
    return controls.Add(id, new QLabel(QString::fromUtf8(text)));
  };
  auto slider = [&](const SliderRow& row) {
    auto* s = controls.Add(row.sliderId, new QSlider(Qt::Horizontal));
    s->setTickPosition(QSlider::NoTicks);
    s->setMinimumWidth(120);
    const ImageSettingRow& info = ImageSettingInfo(row.setting);
    s->setRange(static_cast<int>(info.minimum), static_cast<int>(info.maximum));
    if (row.setting == ImageSetting::kExposure) {
      s->setValue(0);
    } else {
      s->setPageStep(20);
      s->setSingleStep(1);
      s->setValue(128);
    }
    s->installEventFilter(this);
    return s;
  };
  // The readout shows the slider's value from the start and takes a typed one.
  auto readout = [&](const SliderRow& row) {
    auto* r = controls.Add(row.readoutId, new QSpinBox);
    const ImageSettingRow& info = ImageSettingInfo(row.setting);
    r->setRange(static_cast<int>(info.minimum), static_cast<int>(info.maximum));
    r->setKeyboardTracking(false);  // a typed number goes when Enter or the focus leaves
    QSlider* s = controls.As<QSlider>(row.sliderId);
    r->setValue(s->value());
    connect(s, &QSlider::valueChanged, r, [r](int value) {
      const QSignalBlocker quiet(r);
      r->setValue(value);
    });
    connect(r, &QSpinBox::valueChanged, this, [this, s](int value) { ApplyTypedValue(s, value); });
    return r;
  };

  // The frame rate, the mains frequency, colour and WDR.
  QLabel* fpsLabel = label(kFpsLabelId, "FPS:");
  fpsEdit_ = controls.Add(kFpsEditId, new QLineEdit);
  fpsEdit_->setMaximumWidth(100);
  QPushButton* setFps = button(kFpsSetId, "Set");
  QLabel* powerLabel = label(kPowerLabelId, "PowerFre:");
  QPushButton* setPower = button(kPowerSetId, "Set");
  auto* hz50 = controls.Add(kHz50Id, new QRadioButton("50HZ"));
  auto* hz60 = controls.Add(kHz60Id, new QRadioButton("60HZ"));
  QLabel* colorLabel = label(kColorLabelId, "Color:");
  auto* blackWhite = controls.Add(kBlackWhiteId, new QRadioButton("Black/w"));
  auto* color = controls.Add(kColorId, new QRadioButton("Color"));
  QPushButton* setColor = button(kColorSetId, "Set");
  const SliderRow& wdrRow = kSliderRows[5];
  QLabel* wdrLabel = label(wdrRow.labelId, wdrRow.caption);
  QSlider* wdr = slider(wdrRow);
  powerFrequencyGroup_ = new QButtonGroup(this);
  powerFrequencyGroup_->addButton(hz50, 0);
  powerFrequencyGroup_->addButton(hz60, 1);
  colorModeGroup_ = new QButtonGroup(this);
  colorModeGroup_->addButton(blackWhite, 0);
  colorModeGroup_->addButton(color, 1);

  auto* modeGrid = new QGridLayout;
  modeGrid->addWidget(fpsLabel, 0, 0);
  modeGrid->addWidget(fpsEdit_, 0, 1, 1, 2);
  modeGrid->addWidget(setFps, 0, 3);
  modeGrid->addWidget(powerLabel, 1, 0);
  modeGrid->addWidget(hz50, 1, 1);
  modeGrid->addWidget(hz60, 1, 2);
  modeGrid->addWidget(setPower, 1, 3);
  modeGrid->addWidget(colorLabel, 2, 0);
  modeGrid->addWidget(blackWhite, 2, 1);
  modeGrid->addWidget(color, 2, 2);
  modeGrid->addWidget(setColor, 2, 3);
  modeGrid->addWidget(wdrLabel, 3, 0);
  modeGrid->addWidget(wdr, 3, 1, 1, 2);
  modeGrid->addWidget(readout(wdrRow), 3, 3);
  modeBox_ = Group(modeGrid);

  // The five picture sliders.
  auto* sliderGrid = new QGridLayout;
  for (int r = 0; r < 5; ++r) {
    const SliderRow& row = kSliderRows[r];
    sliderGrid->addWidget(label(row.labelId, row.caption), r, 0);
    sliderGrid->addWidget(slider(row), r, 1);
    sliderGrid->addWidget(readout(row), r, 2);
  }
  heldBack_ = new QLabel;
  heldBack_->setWordWrap(true);
  heldBack_->hide();
  sliderGrid->addWidget(heldBack_, 5, 0, 1, 3);
  sliderBox_ = Group(sliderGrid);

  connect(setFps, &QPushButton::clicked, this, [this] { ApplyFrameRate(); });
  // Enter in the box is its Set.
  connect(fpsEdit_, &QLineEdit::returnPressed, this, [this] { ApplyFrameRate(); });
  connect(setPower, &QPushButton::clicked, this, [this] { ApplyPowerFrequency(); });
  connect(setColor, &QPushButton::clicked, this, [this] { ApplyColorMode(); });
  UpdateData(false);
}

bool ImageSettingsPanel::UpdateData(bool saveAndValidate) {
  if (!saveAndValidate) {
    fpsEdit_->setText(QString::number(fpsValue_));
    if (QAbstractButton* b = powerFrequencyGroup_->button(powerFrequencyIndex_))
      b->setChecked(true);
    if (QAbstractButton* b = colorModeGroup_->button(colorModeIndex_)) b->setChecked(true);
    return true;
  }
  const std::optional<std::uint32_t> fps = ParseUnsignedDecimal(fpsEdit_->text().toStdString());
  if (!fps) {
    prompts_.Message(kPositiveIntegerText);
    fpsEdit_->setFocus();
    fpsEdit_->selectAll();
    return false;
  }
  fpsValue_ = *fps;
  powerFrequencyIndex_ = powerFrequencyGroup_->checkedId();
  colorModeIndex_ = colorModeGroup_->checkedId();
  return true;
}

void ImageSettingsPanel::Send(ImageSetting setting, long long value) {
  const Result<DriverReport> sent =
      session_.ApplySetting(setting, value, ImageSettingInfo(setting).journalOrigin);
  // A camera without that setting is no fault of the operator's: its driver simply has none.
  if (!sent.Ok() && sent.Kind() != FailureKind::kUnsupported && failed_) failed_(sent.Reason());
}

// A frame rate box that cannot be read sends nothing (not the value read before): the message
// already says why.
void ImageSettingsPanel::ApplyFrameRate() {
  if (UpdateData(true)) Send(ImageSetting::kFrameRate, fpsValue_);
}

void ImageSettingsPanel::ApplyPowerFrequency() {
  if (UpdateData(true)) Send(ImageSetting::kPowerFrequency, powerFrequencyIndex_);
}

void ImageSettingsPanel::ApplyColorMode() {
  if (UpdateData(true)) Send(ImageSetting::kColorMode, colorModeIndex_);
}

void ImageSettingsPanel::ApplySlider(int code, QSlider* slider) {
  // Settings go to the camera only while its status flags say it is there.
  if (session_.Camera().flags == 0 || code != kEndScroll || slider == nullptr) return;
  const SliderRow* row = RowOfSlider(slider->property(kControlIdProperty).toInt());
  if (row == nullptr) return;
  Send(row->setting, slider->value());
}

void ImageSettingsPanel::ApplyTypedValue(QSlider* slider, int value) {
  if (slider->value() == value) return;
  slider->setValue(value);
  ApplySlider(kEndScroll, slider);
}

void ImageSettingsPanel::SetEnabledWithReason(QWidget* control, const std::string& reason) {
  control->setEnabled(reason.empty());
  control->setToolTip(FromUtf8(reason));
}

void ImageSettingsPanel::UpdateAvailability(bool english) {
  const CameraState camera = session_.Camera();
  const bool replay = session_.IsOpen() && session_.ReadOnly();
  // The driver the session would use: the board's type while it is seen or a driver is kept.
  const int type = session_.HasDriver() || camera.known ? camera.lastType : kTypeNone;
  const bool held = !replay && camera.known && camera.flags == 0;
  const auto reasonFor = [&](ImageSetting setting, bool slider) -> std::string {
    if (replay) return std::string(Tr(kReplaying, english));
    if (type == kTypeNone) return {};  // no camera yet: the send says why, as it is tried
    if (!DriverAppliesSetting(type, setting))
      return Substitute(Tr(kNotInDriver, english), CameraTypeText(type));
    if (held && slider) return std::string(Tr(kFlagsZero, english));
    return {};
  };
  for (const SliderRow& row : kSliderRows) {
    const std::string why = reasonFor(row.setting, true);
    SetEnabledWithReason(controls_.Control(row.sliderId), why);
    SetEnabledWithReason(controls_.Control(row.readoutId), why);
  }
  SetEnabledWithReason(controls_.Control(kFpsSetId), reasonFor(ImageSetting::kFrameRate, false));
  SetEnabledWithReason(controls_.Control(kPowerSetId),
                       reasonFor(ImageSetting::kPowerFrequency, false));
  SetEnabledWithReason(controls_.Control(kColorSetId), reasonFor(ImageSetting::kColorMode, false));
  heldBack_->setText(FromUtf8(Tr(kFlagsZero, english)));
  heldBack_->setVisible(held);
}

// A slider's action is over when the mouse button or the key that moved it is released. A key
// has moved the slider by its release; a mouse release or a wheel step is handled after the
// slider has taken the event, so the position read is the final one.
bool ImageSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (auto* slider = qobject_cast<QSlider*>(watched)) {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat() && IsSliderKey(key->key())) ApplySlider(kEndScroll, slider);
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Wheel) {
      QMetaObject::invokeMethod(
          this, [this, slider] { ApplySlider(kEndScroll, slider); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

std::optional<TuningProfile> ImageSettingsPanel::CurrentProfile() {
  if (!UpdateData(true)) return std::nullopt;
  TuningProfile profile;
  for (const SliderRow& row : kSliderRows) {
    SetProfileValue(profile, row.setting, controls_.As<QSlider>(row.sliderId)->value());
  }
  profile.frameRate = fpsValue_;
  profile.powerFrequency = powerFrequencyIndex_;
  profile.colorMode = colorModeIndex_;
  return profile;
}

void ImageSettingsPanel::ShowProfile(const TuningProfile& profile) {
  for (const SliderRow& row : kSliderRows) {
    const auto position = static_cast<int>(ProfileValue(profile, row.setting));
    controls_.As<QSlider>(row.sliderId)->setValue(position);  // its spin box follows
  }
  fpsValue_ = profile.frameRate;
  powerFrequencyIndex_ = profile.powerFrequency;
  colorModeIndex_ = profile.colorMode;
  UpdateData(false);
}

}  // namespace tessaro
