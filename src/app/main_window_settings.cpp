// What the main window remembers between runs, and its controls sized for both languages so
// that a switch moves nothing.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <climits>
#include <map>

#include "app/adapter_picker.h"
#include "app/instrument_view.h"
#include "app/language_table.h"
#include "app/main_window.h"
#include "app/recording_controls.h"
#include "app/snapshot_actions.h"
#include "app/status_line.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "link/camera_status.h"
#include "session/picture_meter.h"

namespace tessaro {

using namespace window_texts;

void MainWindow::RestoreSettings() {
  if (options_.settingsFile.isEmpty()) return;
  const RememberedState state = WindowSettings(options_.settingsFile).Load();
  if (!state.unusable.isEmpty()) {
    statusLine_->Show([file = options_.settingsFile.toStdString(),
                       why = state.unusable.toStdString()](bool english) {
      return Substitute(Tr(kSettingsUnusable, english), file, PathKindText(why, english));
    });
  }
  // Never larger than the screen it lands on, never off it.
  if (state.geometry) setGeometry(FitOnScreen(*state.geometry, AvailableScreenAreas()));
  if (state.english != english_) ToggleLanguage();
  // An adapter that is not there now leaves the first entry selected, and stays remembered.
  rememberedAdapter_ = state.adapter;
  rememberedListed_ =
      !rememberedAdapter_.isEmpty() && adapters_->Select(rememberedAdapter_.toStdString());
  snapshots_->SetRemembered(state.snapshotFolder, state.snapshotFormat);
  if (state.overlay && renderer_ && renderer_->Overlay() == 0) ToggleOverlay();
  auto* audio = controls_.As<QCheckBox>(kAudioCheckId);
  if (state.audio && audio->isEnabled() && !audio->isChecked()) {
    audio->setChecked(true);
    ToggleAudio();
  }
  instrument_->SetZoom(state.zoom);
  instrument_->SetMarks(state.marks);
  instrument_->SetScopesShown(state.scopes);
  instrument_->SetRegion(state.region);
  instrument_->SetMeasureShown(state.measure);
  UpdateControlStates();
}

void MainWindow::SaveSettings() {
  if (options_.settingsFile.isEmpty() || !session_) return;
  RememberedState state;
  state.geometry = fullScreen_ ? savedDialogRect_ : geometry();
  state.english = english_;
  const AdapterEntry* entry = session_->Adapters().ForSelection(adapters_->Selected());
  state.adapter = AdapterToRemember(
      rememberedAdapter_, rememberedListed_,
      entry != nullptr ? QString::fromStdString(entry->name) : QString(), adapterChosen_);
  state.snapshotFolder = snapshots_->RememberedFolder();
  state.snapshotFormat = snapshots_->Format();
  state.overlay = renderer_ && renderer_->Overlay() != 0;
  state.audio = controls_.As<QCheckBox>(kAudioCheckId)->isChecked();
  state.zoom = instrument_->Zoom();
  state.marks = instrument_->Marks();
  state.scopes = instrument_->ScopesShown();
  state.measure = instrument_->MeasureShown();
  state.region = instrument_->Region();
  WindowSettings(options_.settingsFile).Save(state);
}

void MainWindow::SizeForBothLanguages() {
  // Each button and label is as wide as its wider text in the two languages, so that a switch
  // changes no minimum and the window keeps its size. Each control is measured with its own
  // texts; nothing else changes meanwhile.
  auto widest = [](QWidget* w, std::initializer_list<QString> texts) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    auto* label = qobject_cast<QLabel*>(w);
    if (button == nullptr && label == nullptr) return;
    const QString now = button != nullptr ? button->text() : label->text();
    int width = 0;
    for (const QString& text : texts) {
      if (button != nullptr) button->setText(text);
      if (label != nullptr) label->setText(text);
      width = std::max(width, w->sizeHint().width());
    }
    if (button != nullptr) button->setText(now);
    if (label != nullptr) label->setText(now);
    w->setMinimumWidth(std::max(width, w->minimumWidth()));
  };
  for (const LanguageRow& row : kLanguageTable) {
    widest(Control(row.controlId), {FromUtf8(row.chinese), FromUtf8(row.english)});
  }
  widest(Control(kOpenDevButtonId), {FromUtf8(kOpenDeviceChinese), FromUtf8(kOpenDeviceEnglish),
                                     FromUtf8(kCloseDeviceChinese), FromUtf8(kCloseDeviceEnglish)});
  widest(Control(kLanguageButtonId),
         {FromUtf8(kLanguageButtonChinese), FromUtf8(kLanguageButtonEnglish)});
  widest(Control(kProfilesButtonId),
         {FromUtf8(kProfilesButton.chinese), FromUtf8(kProfilesButton.english)});
  widest(recorder_->Button(),
         {FromUtf8(kRecordButton.chinese), FromUtf8(kRecordButton.english),
          FromUtf8(kStopRecordButton.chinese), FromUtf8(kStopRecordButton.english)});
  widest(adapters_->RescanButton(), {FromUtf8(kRescan.chinese), FromUtf8(kRescan.english)});
  if (!soundReady_)
    widest(Control(kAudioCheckId), {FromUtf8(AudioBoxText(false)), FromUtf8(AudioBoxText(true))});

  // The readouts fit their longest text: the largest totals the tick can write.
  std::vector<std::string> frameRates = {FrameRateText(INT_MAX, INT_MAX - 999),
                                         FrameRateText(-1, INT_MIN)};
  std::vector<std::string> types;
  for (int code = kTypeNone; code <= kTypeSony138 + 1; ++code)
    types.emplace_back(CameraTypeText(code));
  const std::vector<std::string> versions = {VersionText(255), VersionText(-1)};
  const std::vector<std::string> alarms = {std::string(kAlarmOffText), std::string(kAlarmOnText)};
  // The PSNR of 8-bit pictures stays below 200 dB (one pixel off in a 1080p frame is 111 dB).
  FrameMeasurement psnr;
  psnr.psnrBasis = PsnrBasis::kFrameY;
  psnr.psnrY = psnr.psnrRgb = 188.88;
  const std::vector<std::string> psnrs = {PsnrReadoutText(psnr)};
  const std::pair<int, const std::vector<std::string>*> readouts[] = {
      {kFrameRateReadoutId, &frameRates},
      {kCameraTypeReadoutId, &types},
      {kVersionReadoutId, &versions},
      {kAlarmReadoutId, &alarms},
      {kPsnrReadoutId, &psnrs}};
  for (const auto& [id, texts] : readouts) {
    auto* label = qobject_cast<QLabel*>(Control(id));
    int width = 0;
    for (const std::string& text : *texts) {
      width = std::max(width, label->fontMetrics().horizontalAdvance(FromUtf8(text)));
    }
    const QMargins margins = label->contentsMargins();
    label->setMinimumWidth(std::max(
        label->minimumWidth(), width + margins.left() + margins.right() + 2 * label->margin() + 4));
  }
}

}  // namespace tessaro
