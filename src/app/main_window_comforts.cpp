// The main window's everyday comforts: remembered choices, shortcuts, the status line,
// snapshots written at once, recording, reasons on controls that cannot act, readouts sized for
// both languages and the adapter list's marks.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

#include <chrono>
#include <climits>
#include <map>
#include <optional>

#include "base/ui_basics.h"
#include "app/instrument_view.h"
#include "app/main_window.h"
#include "app/window_settings.h"
#include "link/camera_status.h"
#include "session/language_table.h"
#include "session/window_texts.h"
#include "video/video_widget.h"

namespace tessaro {

using namespace window_texts;

namespace {

// The Audio box's caption from the language table.
std::string_view AudioCaption(bool english) {
  // A table without a row for control 1041 gives an empty caption. AudioBoxText then has nothing
  // to put before its note on missing sound.
  for (const LanguageRow& row : kLanguageTable) {
    if (row.controlId == 1041) return RowText(row, english);
  }
  return {};
}

// The adapter's state as the list shows it after its name; empty where nothing is known.
std::string_view StateMark(const AdapterEntry& entry, bool english) {
  // The tests run from least to most known. An entry that is down reads as down whatever its
  // carrier flag says, and the carrier decides between the other two marks: up with no carrier
  // gives kAdapterNoLink. An empty result makes FillAdapterCombo leave out the dash as well.
  if (entry.simulated || !entry.stateKnown) return {};
  if (!entry.up) return Tr(kAdapterDown, english);
  return Tr(entry.carrier ? kAdapterLinkUp : kAdapterNoLink, english);
}

}  // namespace

// Runs after the window's layout, the adapter list and control 1042 exist, because the new buttons
// are placed by searching for those two widgets. The widgets are created without a parent; the
// layout that takes them in gives them one, and Qt's parent tree then deletes them.
void MainWindow::BuildComforts() {
  statusLine_ = new QStatusBar;
  statusLine_->setProperty(kControlIdProperty, -1);
  statusLine_->setSizeGripEnabled(false);  // the window has its own
  auto* mainLayout = static_cast<QBoxLayout*>(layout());
  mainLayout->addWidget(statusLine_);

  // The rescan button sits right of the adapter list, in the list's own row.
  rescanButton_ = new QToolButton;
  rescanButton_->setProperty(kControlIdProperty, -1);
  for (int i = 0; i < mainLayout->count(); ++i) {
    // An item that holds a widget has no layout, and qobject_cast passes that null through, so
    // such items are skipped. The search covers the main layout's direct rows and does not descend
    // further.
    auto* row = qobject_cast<QBoxLayout*>(mainLayout->itemAt(i)->layout());
    if (row != nullptr && row->indexOf(adapterCombo_) >= 0) {
      row->insertWidget(row->indexOf(adapterCombo_) + 1, rescanButton_);
      break;
    }
  }
  connect(rescanButton_, &QToolButton::clicked, this, [this] { RescanAdapters(); });

  // Record sits under PTZ, in PTZ's own group.
  recordButton_ = new QPushButton;
  recordButton_->setProperty(kControlIdProperty, -1);
  // Push buttons in a QDialog are auto-default, so Enter could click this one while it has the
  // focus. Turning that off keeps Enter from starting or stopping a recording.
  recordButton_->setAutoDefault(false);
  for (QGroupBox* group : findChildren<QGroupBox*>()) {
    auto* box = qobject_cast<QBoxLayout*>(group->layout());
    if (box != nullptr && box->indexOf(Control(1042)) >= 0) {
      box->insertWidget(box->indexOf(Control(1042)) + 1, recordButton_);
      break;
    }
  }
  connect(recordButton_, &QPushButton::clicked, this, [this] { ToggleRecording(); });
  // The timer is connected here but stays idle until StartRecording starts it; StopRecording ends
  // it.
  connect(&recordingTimer_, &QTimer::timeout, this, [this] { ShowRecordingState(); });
  // The key and the button differ: Ctrl+R starts at once under a generated name, while the button
  // asks for a file first. Both stop a recording that is running.
  auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  connect(recordKey, &QShortcut::activated, this, [this] { RecordNow(); });

  auto* fullScreenKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
  connect(fullScreenKey, &QShortcut::activated, this, [this] { ToggleFullScreenKey(); });
  auto* snapshotKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(snapshotKey, &QShortcut::activated, this, [this] { SnapshotNow(); });
}

QString MainWindow::StatusLine() const { return statusLine_->currentMessage(); }

// The message has no time-out, so it stays until the next one replaces it. Empty text clears the
// line.
void MainWindow::ShowStatus(std::string_view text) { statusLine_->showMessage(FromUtf8(text)); }

void MainWindow::ToggleFullScreenKey() {
  if (fullScreen_ != 0) {
    LeaveFullScreen();
    return;
  }
  // In through the video area, as its double click goes in, so that its flag and the window
  // stay in step for the double click that comes out.
  if (videoWindow_->FullScreen() == 0) {
    const QPointF centre = QRectF(videoWindow_->rect()).center();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, centre, videoWindow_->mapToGlobal(centre),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, which is why the event can live on the stack. A posted
    // event would have to be allocated on the heap.
    QCoreApplication::sendEvent(videoWindow_, &doubleClick);
  }
}

QString MainWindow::SnapshotFolder() const {
  // An empty folder means that none has been chosen. The current directory is then looked up on
  // each call and is not stored in snapshotFolder_.
  return snapshotFolder_.isEmpty() ? QDir::currentPath() : snapshotFolder_;
}

// Takes the folder and the format from one full file path: "/data/shots/a.bmp" leaves
// "/data/shots" as the folder for later snapshots and quick recordings. The controls are refreshed
// because two of their tooltips name this folder.
void MainWindow::RememberSnapshotPath(const std::string& path) {
  const QFileInfo file(QString::fromStdString(path));
  snapshotFolder_ = file.absolutePath();
  snapshotFormat_ = FormatForPath(path);
  UpdateControlStates();
}

// Asks nothing: the outcome, good or bad, goes to the status line. The frame is first copied into
// local memory and the file is written from that copy.
void MainWindow::SnapshotNow() {
  const bool english = englishUi_ != 0;
  if (session_->Handle() == nullptr) {
    ShowStatus(Substitute(Tr(kSnapshotNotSaved, english), Tr(kNeedsAdapter, english)));
    return;
  }
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  CopySnapshotFrame(copy, width, height);
  const std::string path = (SnapshotFolder() + '/').toStdString() +
                           SnapshotFileName(std::chrono::system_clock::now(), snapshotFormat_);
  std::string why;
  if (WriteSnapshot(path.c_str(), copy.data(), width, height, &why) != 0) {
    ShowStatus(Substitute(Tr(kSnapshotNotSaved, english), path + ": " + why));
  } else {
    ShowStatus(Substitute(Tr(kSnapshotSaved, english), path));
  }
}

std::string MainWindow::AudioBoxText(bool english) const {
  std::string text(AudioCaption(english));
  if (soundReady_ == 0) text += " (" + std::string(Tr(kNoSoundOutput, english)) + ")";
  return text;
}

// Stopping comes first, so a click during a recording never opens the file dialog. Cancelling the
// dialog gives no path and changes nothing.
void MainWindow::ToggleRecording() {
  if (recording_.Active()) {
    StopRecording();
    return;
  }
  // Silent, unlike RecordNow, because UpdateControlStates disables the button while no adapter is
  // open. The shortcut has no such disabled state and therefore has to explain itself.
  if (session_->Handle() == nullptr) return;
  const std::optional<std::string> path = prompts_->SaveFileName("*.pcap", kRecordFilters);
  if (path) StartRecording(*path);
}

void MainWindow::RecordNow() {
  if (recording_.Active()) {
    StopRecording();
    return;
  }
  const bool english = englishUi_ != 0;
  if (session_->Handle() == nullptr) {
    ShowStatus(Substitute(Tr(kRecordFailed, english), Tr(kNeedsAdapter, english)));
    return;
  }
  // The snapshot's timestamped name with the capture file's ending.
  std::string name = SnapshotFileName(std::chrono::system_clock::now(), SnapshotFormat::Bmp);
  // Replaces the last four characters, so "shot.bmp" becomes "shot.pcap". This relies on the
  // bitmap name ending in a dot and three letters.
  name.replace(name.size() - 4, 4, ".pcap");
  StartRecording((SnapshotFolder() + '/').toStdString() + name);
}

void MainWindow::StartRecording(const std::string& path) {
  // The cast gives null for no handle as well as for a handle of another type. Recording needs the
  // tap that TappedHandle offers, so in both cases nothing starts.
  auto* tapped = dynamic_cast<TappedHandle*>(session_->Handle());
  if (tapped == nullptr) return;
  // An empty string means success; other text is the reason for the failure. The timer and the
  // controls are touched after success alone.
  const std::string why = recording_.Start(tapped->Tap(), path);
  if (!why.empty()) {
    ShowStatus(Substitute(Tr(kRecordFailed, englishUi_ != 0), why));
    return;
  }
  // Progress is refreshed every half second. The direct call that follows shows the first state
  // without waiting for a tick.
  recordingTimer_.start(500);
  ShowRecordingState();
  UpdateControlStates();
}

// Does nothing when no recording is active. The path, elapsed time and size are read after Stop,
// so the recording object has to keep them until the next start.
void MainWindow::StopRecording() {
  if (!recording_.Active()) return;
  recordingTimer_.stop();
  const std::string why = recording_.Stop();
  const bool english = englishUi_ != 0;
  if (why.empty()) {
    ShowStatus(Substitute(Tr(kRecorded, english), recording_.Path(), ElapsedText(recording_.Elapsed()),
                          SizeText(recording_.Bytes())));
  } else {
    ShowStatus(Substitute(Tr(kRecordFailed, english), why));
  }
  if (session_) UpdateControlStates();
}

void MainWindow::ShowRecordingState() {
  if (!recording_.Active()) return;
  ShowStatus(Substitute(Tr(kRecording, englishUi_ != 0), recording_.Path(),
                        ElapsedText(recording_.Elapsed()), SizeText(recording_.Bytes())));
}

// Brings captions, tooltips and enabled states in line with the adapter, the language, the
// recording and the snapshot folder. Call it after changing any of these; it can be repeated
// freely and returns early when there is no session.
void MainWindow::UpdateControlStates() {
  if (!session_) return;
  const bool english = englishUi_ != 0;
  const bool open = session_->Handle() != nullptr;
  // Controls that need an open adapter say so instead of doing nothing.
  const QString needsAdapter = FromUtf8(Tr(kNeedsAdapter, english));
  for (int id : {1002, 1004, 1042}) {
    Control(id)->setEnabled(open);
    Control(id)->setToolTip(open ? QString() : needsAdapter);
  }
  if (open) {
    // Has to follow the loop, which clears this tooltip when an adapter is open.
    Control(1004)->setToolTip(
        FromUtf8(Substitute(Tr(kCaptureTip, english), SnapshotFolder().toStdString())));
  }
  videoWindow_->setToolTip(FromUtf8(Tr(kVideoAreaTip, english)));
  recordButton_->setEnabled(open);
  recordButton_->setText(FromUtf8(Tr(recording_.Active() ? kStopRecordButton : kRecordButton, english)));
  recordButton_->setToolTip(
      open ? FromUtf8(Substitute(Tr(kRecordTip, english), SnapshotFolder().toStdString()))
           : needsAdapter);

  // Without sound output the box stays disabled whether or not an adapter is open. RestoreSettings
  // relies on that disabled state to leave remembered audio off.
  if (soundReady_ == 0) {
    auto* audio = qobject_cast<QCheckBox*>(Control(1041));
    audio->setEnabled(false);
    audio->setText(FromUtf8(AudioBoxText(english)));
    audio->setToolTip(FromUtf8(Substitute(Tr(kNoSoundOutputTip, english), soundFailure_)));
  }

  rescanButton_->setText(FromUtf8(Tr(kRescan, english)));
  rescanButton_->setEnabled(!open);
  rescanButton_->setToolTip(FromUtf8(Tr(open ? kRescanOpenTip : kRescanTip, english)));
  // The list is refilled even when its entries are unchanged, since the state marks and the
  // address tooltips depend on the language.
  FillAdapterCombo();
}

// Rebuilds the list in the order of Entries(), so that a row number can be handed to ForSelection.
// The selection is kept by row, not by name: row 2 survives with three entries and falls back to
// row 0 with two. A caller that has changed the entries must therefore restore the selection
// itself, as RescanAdapters does.
void MainWindow::FillAdapterCombo() {
  const bool english = englishUi_ != 0;
  const int selected = adapterCombo_->currentIndex();
  // Clearing and adding rows moves the current index. Blocking the signals keeps handlers from
  // taking that for a choice by the operator.
  const QSignalBlocker quiet(adapterCombo_);
  adapterCombo_->clear();
  for (const AdapterEntry& entry : session_->Adapters().Entries()) {
    QString label = QString::fromStdString(entry.Label());
    const std::string_view mark = StateMark(entry, english);
    if (!mark.empty()) label += " — " + FromUtf8(mark);
    adapterCombo_->addItem(label);
    if (!entry.mac.empty()) {
      adapterCombo_->setItemData(adapterCombo_->count() - 1,
                                 FromUtf8(Substitute(Tr(kAdapterMac, english), entry.mac)),
                                 Qt::ToolTipRole);
    }
  }
  if (adapterCombo_->count() > 0) {
    adapterCombo_->setCurrentIndex(selected >= 0 && selected < adapterCombo_->count() ? selected : 0);
  }
}

void MainWindow::RescanAdapters() {
  if (session_->DeviceOpen()) return;
  const AdapterEntry* current = session_->Adapters().ForSelection(adapterCombo_->currentIndex());
  // The name is copied because the pointer refers to the adapter list, which is about to be filled
  // again.
  const std::string keep = current != nullptr ? current->name : std::string();
  if (options_.devices) {
    session_->Adapters().Fill(*options_.devices, true);
  } else {
    session_->Adapters().FillFromPcap(true);
  }
  // Drops the old row number, which may now belong to another adapter. FillAdapterCombo then
  // starts at the first entry, and SelectAdapter looks for the old one by name.
  adapterCombo_->setCurrentIndex(-1);
  FillAdapterCombo();
  if (keep.empty() || !SelectAdapter(keep)) adapterCombo_->setCurrentIndex(0);
  const bool english = englishUi_ != 0;
  const std::string& why = session_->Adapters().ListError();
  // An empty text on success also clears an earlier message from the status line.
  ShowStatus(why.empty() ? std::string() : Substitute(Tr(kNoAdapterList, english), why));
}

void MainWindow::SizeForBothLanguages() {
  // Each button and label is as wide as its wider text in the two languages, so that a switch
  // changes no minimum and the window keeps its size.
  std::map<QWidget*, int> widest;
  const int chosen = englishUi_;
  for (int english : {0, 1}) {
    // ApplyLanguage works from this member, so it is switched for measuring and put back after the
    // loop. The ApplyLanguage call at the end rewrites the captions in the chosen language.
    englishUi_ = english;
    ApplyLanguage();
    for (const auto& [id, w] : controls_) {
      if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLabel*>(w) != nullptr) {
        // A new map entry starts at 0, so the first pass records its own width and the second can
        // only raise it: 80 and then 95 pixels give 95.
        widest[w] = std::max(widest[w], w->sizeHint().width());
      }
    }
    // Open Device also reads Close once an adapter is open.
    SetControlText(kOpenDevButtonId, OpenDevText(true, english != 0));
    widest[Control(kOpenDevButtonId)] =
        std::max(widest[Control(kOpenDevButtonId)], Control(kOpenDevButtonId)->sizeHint().width());
  }
  englishUi_ = chosen;
  for (const auto& [w, width] : widest) w->setMinimumWidth(std::max(width, w->minimumWidth()));

  // The buttons of their own, too, over both of their captions.
  auto widestCaption = [](QAbstractButton* button, std::initializer_list<const Phrase*> phrases) {
    const QString now = button->text();
    int width = 0;
    for (const Phrase* phrase : phrases) {
      for (bool english : {false, true}) {
        button->setText(FromUtf8(Tr(*phrase, english)));
        width = std::max(width, button->sizeHint().width());
      }
    }
    button->setText(now);
    button->setMinimumWidth(width);
  };
  widestCaption(recordButton_, {&kRecordButton, &kStopRecordButton});
  widestCaption(rescanButton_, {&kRescan});

  // The readouts fit their longest text: the largest totals the tick can write.
  std::vector<std::string> frameRates = {FrameRateText(INT_MAX, INT_MAX - 999),
                                         FrameRateText(-1, INT_MIN)};
  std::vector<std::string> types;
  // Runs one past the last known type, so the text for a code beyond the table is measured as
  // well.
  for (int code = kTypeNone; code <= kTypeSony138 + 1; ++code) types.emplace_back(CameraTypeText(code));
  const std::vector<std::string> versions = {VersionText(255), VersionText(-1)};
  const std::vector<std::string> alarms = {std::string(kAlarmOffText), std::string(kAlarmOnText)};
  const std::pair<int, const std::vector<std::string>*> readouts[] = {
      {kFrameRateReadoutId, &frameRates}, {kCameraTypeReadoutId, &types},
      {kVersionReadoutId, &versions}, {kAlarmReadoutId, &alarms}};
  for (const auto& [id, texts] : readouts) {
    auto* label = qobject_cast<QLabel*>(Control(id));
    int width = 0;
    for (const std::string& text : *texts) {
      width = std::max(width, label->fontMetrics().horizontalAdvance(FromUtf8(text)));
    }
    const QMargins margins = label->contentsMargins();
    // A text of 120 pixels in a label with side margins of 2 and no inner margin needs 120 + 2 + 2
    // + 0 + 4 = 128. A larger minimum already set is kept.
    label->setMinimumWidth(std::max(label->minimumWidth(), width + margins.left() + margins.right() +
                                                               2 * label->margin() + 4));
  }
  ApplyLanguage();
}

void MainWindow::RestoreSettings() {
  if (options_.settingsFile.isEmpty()) return;
  const RememberedState state = WindowSettings(options_.settingsFile).Load();
  // An unusable file is reported but does not end the restore; the values that Load returned are
  // still applied.
  if (!state.unusable.isEmpty()) {
    ShowStatus(Substitute(Tr(kSettingsUnusable, englishUi_ != 0),
                          options_.settingsFile.toStdString(),
                          PathKindText(state.unusable.toStdString(), englishUi_ != 0)));
  }
  if (state.geometry) setGeometry(FitOnScreen(*state.geometry, AvailableScreenAreas()));
  // ToggleLanguage flips the language, so it is called only when the remembered one differs. The
  // overlay below is guarded in the same way.
  if (state.english != (englishUi_ != 0)) ToggleLanguage();
  // An adapter that is gone leaves the first entry selected, as at a first start.
  if (!state.adapter.isEmpty()) SelectAdapter(state.adapter.toStdString());
  snapshotFolder_ = state.snapshotFolder;
  snapshotFormat_ = state.snapshotFormat;
  if (state.overlay && renderer_ && renderer_->Overlay() == 0) ToggleOverlay();
  auto* audio = qobject_cast<QCheckBox*>(Control(1041));
  if (state.audio && audio->isEnabled() && !audio->isChecked()) {
    // setChecked does not emit clicked, so the handler is called directly once the box shows its
    // new state.
    audio->setChecked(true);
    ToggleAudio();
  }
  instrument_->SetZoom(state.zoom);
  instrument_->SetMarks(state.marks);
  instrument_->SetScopesShown(state.scopes);
  // The snapshot folder was assigned directly above, so the tooltips that name it still need this
  // refresh.
  UpdateControlStates();
}

// Has to run while the session, the renderer and the widgets still exist. Without a session
// nothing is written, and without a renderer the overlay would be stored as off.
void MainWindow::SaveSettings() {
  if (options_.settingsFile.isEmpty() || !session_) return;
  RememberedState state;
  // In full screen the current geometry is not the one to come back to, so the saved dialog
  // rectangle is stored.
  state.geometry = fullScreen_ != 0 ? savedDialogRect_ : geometry();
  state.english = englishUi_ != 0;
  if (const AdapterEntry* entry = session_->Adapters().ForSelection(adapterCombo_->currentIndex())) {
    state.adapter = QString::fromStdString(entry->name);
  }
  // Stores the member rather than SnapshotFolder(), so an unchosen folder stays empty and does not
  // become fixed to this run's current directory.
  state.snapshotFolder = snapshotFolder_;
  state.snapshotFormat = snapshotFormat_;
  state.overlay = renderer_ && renderer_->Overlay() != 0;
  state.audio = qobject_cast<QCheckBox*>(Control(1041))->isChecked();
  state.zoom = instrument_->Zoom();
  state.marks = instrument_->Marks();
  state.scopes = instrument_->ScopesShown();
  WindowSettings(options_.settingsFile).Save(state);
}

}  // namespace tessaro
