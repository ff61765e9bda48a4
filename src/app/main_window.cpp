// The main window's controls, start-up, teardown, full screen and small handlers.
#include "app/main_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include "base/ui_basics.h"
#include "app/about_dialog.h"
#include "app/instrument_view.h"
#include "session/dialog_data.h"
#include "session/language_table.h"
#include "session/window_texts.h"
#include "audio/sdl_sound_buffer.h"
#include "maint/debug_dialog.h"
#include "maint/upgrade_owner.h"
#include "ptz/ptz_dialog.h"
#include "video/gl_video_backend.h"
#include "video/scope_panel.h"
#include "video/video_widget.h"
#include "video/navigator_widget.h"

namespace tessaro {

// Writes the status tick's readouts and the Init button's busy state into the controls.
class MainWindow::StatusWriter : public StatusDisplay {
 public:
  explicit StatusWriter(MainWindow& window) : window_(window) {}
  void SetText(int controlId, std::string_view text) override {
    window_.SetControlText(controlId, text);
  }
  void BeginInit() override {
    auto* button = qobject_cast<QPushButton*>(window_.Control(kInitButtonId));
    savedCaption_ = button->text();
    button->setText(FromUtf8(kInitBusyText));
    button->setEnabled(false);
  }
  void EndInit() override {
    auto* button = qobject_cast<QPushButton*>(window_.Control(kInitButtonId));
    button->setText(savedCaption_);
    button->setEnabled(true);
  }

 private:
  MainWindow& window_;
  QString savedCaption_;
};

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), ownPrompts_(this) {
  prompts_ = options_.prompts != nullptr ? options_.prompts : &ownPrompts_;
  statusWriter_ = std::make_unique<StatusWriter>(*this);
  setWindowTitle(kAppTitle);
  setProperty(kControlIdProperty, kTemplateId);
  setSizeGripEnabled(true);
  BuildControls();
  Initialize();
}

MainWindow::~MainWindow() { Shutdown(); }

template <typename T>
T* MainWindow::Add(int controlId, T* widget) {
  widget->setProperty(kControlIdProperty, controlId);
  if (controlId != -1) controls_[controlId] = widget;
  if (widget->focusPolicy() != Qt::NoFocus) tabOrder_.push_back(widget);
  return widget;
}

QPushButton* MainWindow::AddButton(int controlId, const char* text) {
  auto* button = Add(controlId, new QPushButton(QString::fromUtf8(text)));
  // Enter is the window's OK command, not a press of whichever button was last default.
  button->setAutoDefault(false);
  return button;
}

QLabel* MainWindow::AddLabel(int controlId, const char* text, bool sunken) {
  auto* label = Add(controlId, new QLabel(QString::fromUtf8(text)));
  if (sunken) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(110);
  }
  return label;
}

QSlider* MainWindow::AddSlider(int controlId) {
  auto* slider = Add(controlId, new QSlider(Qt::Horizontal));
  slider->setTickPosition(QSlider::NoTicks);
  slider->setMinimumWidth(120);
  slider->installEventFilter(this);
  return slider;
}

// The controls of template 102, in template order (which is also the tab order), placed in the
// template's grouping: the video area on top, the adapter row, then the five group boxes.
void MainWindow::BuildControls() {
  videoArea_ = new QWidget;
  auto* videoLayout = new QVBoxLayout(videoArea_);
  videoLayout->setContentsMargins(0, 0, 0, 0);
  // Only without a given presentation is the default asked for (it may probe OpenGL in-process).
  videoWindow_ = Add(VideoWidget::kControlId,
                     new VideoWidget(options_.videoPresentation ? *options_.videoPresentation
                                                                : DefaultVideoPresentation()));
  videoWindow_->setMinimumSize(320, 180);
  videoLayout->addWidget(videoWindow_);

  adapterCombo_ = Add(1000, new QComboBox);
  adapterCombo_->setMinimumWidth(230);
  QPushButton* openDev = AddButton(1001, "OpenDev");
  QPushButton* video = AddButton(1002, "Video");
  QLabel* frameRate = AddLabel(1005, "", true);
  QPushButton* exitButton = AddButton(1106, "Exit");
  QPushButton* capture = AddButton(1004, "Capture");
  QLabel* camType = AddLabel(1009, "", true);
  QLabel* camTypeLabel = AddLabel(1102, "CamType:");
  QLabel* fpsLabel = AddLabel(1104, "FPS:");
  QLabel* camVerLabel = AddLabel(1103, "CamVer");
  QLabel* camVer = AddLabel(1010, "", true);
  QLabel* fpsEditLabel = AddLabel(1093, "FPS:");
  fpsEdit_ = Add(1011, new QLineEdit);
  fpsEdit_->setMaximumWidth(100);
  QPushButton* setFps = AddButton(1012, "Set");
  QLabel* powerLabel = AddLabel(1094, "PowerFre:");
  QPushButton* setPower = AddButton(1014, "Set");
  auto* hz50 = Add(1013, new QRadioButton("50HZ"));
  auto* hz60 = Add(1015, new QRadioButton("60HZ"));
  QLabel* colorLabel = AddLabel(1095, "Color:");
  auto* blackWhite = Add(1016, new QRadioButton("Black/w"));
  auto* color = Add(1017, new QRadioButton("Color"));
  QPushButton* setColor = AddButton(1018, "Set");
  QLabel* wdrLabel = AddLabel(1096, "WDR:");
  QSlider* wdr = AddSlider(1019);
  QSlider* brightness = AddSlider(1020);
  QLabel* brightnessLabel = AddLabel(1097, "Brighness:");
  QSlider* contrast = AddSlider(1021);
  QLabel* contrastLabel = AddLabel(1098, "Contrast:");
  QSlider* saturation = AddSlider(1022);
  QLabel* saturationLabel = AddLabel(1099, "Saturation:");
  QSlider* sharpness = AddSlider(1023);
  QLabel* sharpnessLabel = AddLabel(1100, "Sharpness:");
  navigator_ = Add(NavigatorWidget::kControlId, new NavigatorWidget(this));
  QLabel* psnrLabel = AddLabel(-1, "PSNR:");
  QLabel* psnr = AddLabel(1037, "");
  QPushButton* overlay = AddButton(1039, "Overlay");
  auto* audio = Add(1041, new QCheckBox("Audio"));
  QPushButton* ptz = AddButton(1042, "PTZ");
  QLabel* alarmLabel = AddLabel(1105, "Alarm:");
  QLabel* alarm = AddLabel(1064, "");
  alarm->setMinimumWidth(80);
  QLabel* empty1065 = AddLabel(1065, "");
  QPushButton* debug = AddButton(1076, "Debug");
  exposureSlider_ = AddSlider(1025);
  QLabel* exposureLabel = AddLabel(1101, "Exposure:");
  std::array<QLabel*, 6> readouts{};
  for (int i = 0; i < 6; ++i) {
    readouts[i] = AddLabel(1086 + i, "");
    readouts[i]->setMinimumWidth(28);
  }
  QPushButton* init = AddButton(1092, "Init");
  QLabel* stamp = AddLabel(1107, "");
  QPushButton* language = AddButton(1108, "英文");
  // Beyond the template: last in the tab order.
  QPushButton* profiles = AddButton(kProfilesButtonId, "Profiles...");

  sliders_ = {sharpness, saturation, contrast, brightness, wdr};
  powerFreqGroup_ = new QButtonGroup(this);
  powerFreqGroup_->addButton(hz50, 0);
  powerFreqGroup_->addButton(hz60, 1);
  colorModeGroup_ = new QButtonGroup(this);
  colorModeGroup_->addButton(blackWhite, 0);
  colorModeGroup_->addButton(color, 1);

  // Adapter row under the video area.
  auto* adapterRow = new QHBoxLayout;
  adapterRow->addWidget(adapterCombo_);
  adapterRow->addWidget(empty1065);
  adapterRow->addStretch(1);
  adapterRow->addWidget(stamp);
  adapterRow->addStretch(1);
  adapterRow->addWidget(language);
  adapterRow->addWidget(exitButton);

  auto makeGroup = [](QLayout* layout) {
    auto* group = new QGroupBox;
    group->setProperty(kControlIdProperty, -1);
    group->setLayout(layout);
    return group;
  };
  auto* linkBox = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{openDev, video, init, capture}) {
    linkBox->addWidget(w);
  }
  auto* toolsBox = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{overlay, audio, ptz, debug, profiles}) {
    toolsBox->addWidget(w);
  }
  auto* modeGrid = new QGridLayout;
  modeGrid->addWidget(fpsEditLabel, 0, 0);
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
  modeGrid->addWidget(readouts[5], 3, 3);
  auto* sliderGrid = new QGridLayout;
  const std::array<std::array<QWidget*, 3>, 5> sliderRows{{
      {brightnessLabel, brightness, readouts[0]},
      {contrastLabel, contrast, readouts[1]},
      {saturationLabel, saturation, readouts[2]},
      {sharpnessLabel, sharpness, readouts[3]},
      {exposureLabel, exposureSlider_, readouts[4]},
  }};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) sliderGrid->addWidget(sliderRows[r][c], r, c);
  }
  auto* statusGrid = new QGridLayout;
  const std::array<std::array<QWidget*, 2>, 5> statusRows{{
      {camTypeLabel, camType},
      {camVerLabel, camVer},
      {fpsLabel, frameRate},
      {psnrLabel, psnr},
      {alarmLabel, alarm},
  }};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 2; ++c) statusGrid->addWidget(statusRows[r][c], r, c);
  }

  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(makeGroup(linkBox));
  groupRow->addWidget(makeGroup(toolsBox));
  groupRow->addWidget(makeGroup(modeGrid));
  groupRow->addWidget(makeGroup(sliderGrid), 1);
  groupRow->addWidget(makeGroup(statusGrid));

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(8, 8, 8, 8);
  main->addWidget(videoArea_, 1);
  main->addLayout(adapterRow);
  main->addLayout(groupRow);
  BuildComforts();

  // The navigator lies over the video area's top-left corner, drawn above it.
  navigator_->setGeometry(8, 8, 185, 114);
  navigator_->raise();

  for (std::size_t i = 1; i < tabOrder_.size(); ++i) setTabOrder(tabOrder_[i - 1], tabOrder_[i]);

  connect(openDev, &QPushButton::clicked, this, [this] { ToggleDevice(); });
  connect(video, &QPushButton::clicked, this, [this] { StartVideo(); });
  connect(capture, &QPushButton::clicked, this, [this] { CaptureSnapshot(); });
  connect(setFps, &QPushButton::clicked, this, [this] { ApplyFrameRate(); });
  connect(setPower, &QPushButton::clicked, this, [this] { ApplyPowerFrequency(); });
  connect(setColor, &QPushButton::clicked, this, [this] { ApplyColorMode(); });
  connect(overlay, &QPushButton::clicked, this, [this] { ToggleOverlay(); });
  connect(audio, &QCheckBox::clicked, this, [this] { ToggleAudio(); });
  connect(ptz, &QPushButton::clicked, this, [this] { OpenPtzDialog(); });
  connect(debug, &QPushButton::clicked, this, [this] { OpenDebugDialog(); });
  connect(profiles, &QPushButton::clicked, this, [this] { OpenProfileDialog(); });
  connect(init, &QPushButton::clicked, this, [this] { RequestInit(); });
  connect(exitButton, &QPushButton::clicked, this, [this] { accept(); });
  connect(language, &QPushButton::clicked, this, [this] { ToggleLanguage(); });
  connect(videoWindow_, &VideoWidget::fullScreenRequested, this,
          [this](int enter) { SetFullScreen(enter); }, Qt::DirectConnection);
  connect(navigator_, &NavigatorWidget::videoPosition, this,
          [this](int button) { HandleVideoPos(button); }, Qt::QueuedConnection);
  connect(&statusTimer_, &QTimer::timeout, this, [this] { HandleTimer(kStatusTimerId); });
  connect(&alarmTimer_, &QTimer::timeout, this, [this] { HandleTimer(kAlarmTimerId); });
  resize(960, 760);
}

void MainWindow::Initialize() {
  UpdateData(false);
  SetControlText(1107, FormatBuildTimeStamp(__DATE__, __TIME__));

  // The renderer for the video window, the player, then the video path that feeds both and the
  // link that owns the adapter list (made before the list is filled, which needs it).
  rendererBackend_ = options_.rendererBackend ? options_.rendererBackend(*videoWindow_)
                                              : MakeGlBackend(*videoWindow_);
  if (rendererBackend_) {
    renderer_ = std::make_unique<Renderer>(*rendererBackend_);
    renderer_->SetColorKey(kVideoColorKey);
    renderer_->SetFormat(1280, 720);
  }
  audioPlayer_ = std::make_unique<AudioPlayer>(options_.audioDumpPath);
  soundReady_ = audioPlayer_->Create(options_.soundDevice ? options_.soundDevice
                                                         : SoundDeviceFactory(OpenSdlSoundDevice));
  if (soundReady_ == 0 && !options_.soundDevice) soundFailure_ = SdlSoundFailure();
  videoPath_ = std::make_unique<VideoPath>(renderer_.get(), audioPlayer_.get());
  videoPath_->frameWidth = 1280;
  videoPath_->frameHeight = 720;
  DriverContext driverContext;
  driverContext.pacer = options_.pacer;
  driverContext.prompts = prompts_;
  driverContext.journal = &journal_;
  LinkSessionHooks hooks = options_.linkHooks
                               ? *options_.linkHooks
                               : DefaultLinkSessionHooks(driverContext, options_.simConfig);
  hooks.journal = &journal_;
  // Every opened handle gets a recording tap in front, for Record.
  hooks.open = [open = std::move(hooks.open)](const AdapterEntry& entry) {
    OpenedAdapter opened = open(entry);
    if (opened.captureHandle) {
      opened.captureHandle = std::make_unique<TappedHandle>(std::move(opened.captureHandle));
    }
    return opened;
  };
  session_ = std::make_unique<LinkSession>(*videoPath_, std::move(hooks));

  // The instruments go under the classic controls, so that those keep their places.
  instrument_ = new InstrumentView(*videoPath_, *videoWindow_, *navigator_,
                                   [this] { return session_ && session_->DeviceOpen(); }, this);
  auto* mainLayout = static_cast<QBoxLayout*>(layout());
  mainLayout->addWidget(instrument_->Scopes());
  mainLayout->addWidget(instrument_->HealthRow());
  mainLayout->addWidget(instrument_->ToolRow());

  ApplyLanguage();

  // FillAdapterList: the host's devices, then the simulated board; its result is not used.
  if (options_.devices) {
    session_->Adapters().Fill(*options_.devices, true);
  } else {
    session_->Adapters().FillFromPcap(true);
  }
  FillAdapterCombo();
  if (!session_->Adapters().ListError().empty()) {
    ShowStatus(Substitute(Tr(window_texts::kNoAdapterList, englishUi_ != 0),
                          session_->Adapters().ListError()));
  }

  navigator_->hide();

  for (QSlider* slider : sliders_) {
    slider->setRange(0, 255);
    slider->setPageStep(20);
    slider->setSingleStep(1);
    slider->setValue(128);
  }
  exposureSlider_->setRange(0, 100);
  exposureSlider_->setValue(0);

  alarmTimer_.start(kAlarmTimerMs);
  videoWindow_->lower();
  SizeForBothLanguages();
  RestoreSettings();
}

QWidget* MainWindow::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

QString MainWindow::ControlText(int controlId) const {
  QWidget* w = Control(controlId);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

void MainWindow::SetControlText(int controlId, std::string_view text) {
  QWidget* w = Control(controlId);
  const QString value = FromUtf8(text);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(value);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(value);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(value);
  }
}

bool MainWindow::SelectAdapter(std::string_view name) {
  const int index = session_->Adapters().IndexOf(name);
  if (index < 0) return false;
  adapterCombo_->setCurrentIndex(index);
  return true;
}

bool MainWindow::UpdateData(bool saveAndValidate) {
  if (!saveAndValidate) {
    fpsEdit_->setText(QString::number(fpsValue_));
    if (QAbstractButton* b = powerFreqGroup_->button(powerFreqIndex_)) b->setChecked(true);
    if (QAbstractButton* b = colorModeGroup_->button(colorModeIndex_)) b->setChecked(true);
    return true;
  }
  const std::optional<std::uint32_t> fps = ParseUnsignedDecimal(fpsEdit_->text().toStdString());
  if (!fps) {
    prompts_->Message(kPositiveIntegerText);
    fpsEdit_->setFocus();
    fpsEdit_->selectAll();
    return false;
  }
  fpsValue_ = *fps;
  powerFreqIndex_ = powerFreqGroup_->checkedId();
  colorModeIndex_ = colorModeGroup_->checkedId();
  return true;
}

bool MainWindow::ConfirmEnd() {
  const std::shared_ptr<UpgradeJob> job = UpgradeOwner::Instance().Current();
  if (job == nullptr || !job->Running()) return true;
  // Cut half-way, an upgrade can leave the board without a program that starts.
  const bool english = englishUi_ != 0;
  const std::string_view question = EndDuringUpgradeText(english);
  if (options_.confirm) return options_.confirm(question);
  return ownPrompts_.Ask(question, english ? kEndAnswerYesEnglish : kEndAnswerYesChinese,
                         english ? kEndAnswerNoEnglish : kEndAnswerNoChinese);
}

void MainWindow::accept() {
  if (UpdateData(true) && ConfirmEnd()) QDialog::accept();
}

void MainWindow::reject() {
  if (ConfirmEnd()) QDialog::reject();
}

void MainWindow::done(int result) {
  QDialog::done(result);
  Shutdown();
}

int MainWindow::Run() {
  runLevel_ = QThread::currentThread()->loopLevel() + 1;
  return exec();
}

void MainWindow::EndOnSignal() {
  // A menu or dialog over the window runs an event loop of its own inside one of its handlers,
  // which may still use the link once that loop returns: they end first, and the window only
  // when control is back in its own loop.
  constexpr int kRetryMs = 10;
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
  } else if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  } else if (runLevel_ == 0 || QThread::currentThread()->loopLevel() <= runLevel_) {
    done(QDialog::Rejected);
    return;
  }
  QTimer::singleShot(kRetryMs, this, [this] { EndOnSignal(); });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Where the Exit button is hidden, Escape is the way back, as in every picture viewer.
  if (event->key() == Qt::Key_Escape && fullScreen_ != 0) {
    LeaveFullScreen();
    return;
  }
  // Enter presses the focused push button, else it is the window's OK command.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // Where a Linux user finds the window menu's about item.
  QMenu menu(this);
  bool aboutChosen = false;
  QAction* about = menu.addAction(FromUtf8(kAboutMenuText));
  connect(about, &QAction::triggered, &menu, [&] { aboutChosen = true; });
  menu.exec(event->globalPos());
  // The about box opens once the menu has gone.
  if (aboutChosen) HandleSystemCommand(kAboutCommandId);
}

void MainWindow::HandleSystemCommand(int commandId) {
  if ((commandId & 0xFFF0) == kAboutCommandId) {
    AboutDialog about(this);
    about.exec();
  }
}

void MainWindow::Shutdown() {
  if (destroyed_) return;
  destroyed_ = true;
  SaveSettings();
  StopRecording();  // the file is complete before the handle its tap sits on goes
  // Video threads first, then a running upgrade, then the handle (all inside Shutdown): nothing
  // may still read or send on it. The renderer and the player go only after the threads.
  if (instrument_) instrument_->Stop();
  if (session_) session_->Shutdown();
  statusTimer_.stop();
  alarmTimer_.stop();
  session_.reset();
  videoPath_.reset();
  renderer_.reset();
  rendererBackend_.reset();
  if (audioPlayer_) audioPlayer_->Destroy();
  audioPlayer_.reset();
}

void MainWindow::SetFullScreen(int enter) {
  // The video area (holding the video window) leaves the layout and covers the whole window,
  // over the other controls; the OpenGL window itself is never reparented.
  auto* mainLayout = static_cast<QBoxLayout*>(layout());
  if (enter != 0) {
    savedDialogRect_ = geometry();
    savedVideoRect_ = videoWindow_->geometry();
    fullScreen_ = 1;
    navigator_->hide();
    instrument_->SetFullScreen(true);
    mainLayout->removeWidget(videoArea_);
    showFullScreen();
    // Without a window manager nobody acts on the full-screen request: size the window to its
    // screen as well.
    const QRect screen = this->screen() != nullptr ? this->screen()->geometry() : geometry();
    setGeometry(screen);
    videoArea_->setGeometry(0, 0, screen.width(), screen.height());
    videoArea_->raise();
    videoWindow_->update();
  } else {
    showNormal();
    setGeometry(savedDialogRect_);
    mainLayout->insertWidget(0, videoArea_, 1);
    videoArea_->lower();
    mainLayout->activate();
    videoWindow_->update();
    fullScreen_ = 0;
    instrument_->SetFullScreen(false);
  }
}

void MainWindow::LeaveFullScreen() {
  // The video area keeps the flag its double click flips; going through it keeps that flag and
  // the window in step, so the next double click enters full screen again.
  if (videoWindow_->FullScreen() != 0) {
    const QPointF centre = QRectF(videoWindow_->rect()).center();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, centre, videoWindow_->mapToGlobal(centre),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(videoWindow_, &doubleClick);
  }
  if (fullScreen_ != 0) SetFullScreen(0);
}

int MainWindow::HandleVideoPos(int button) {
  if (button == 0) instrument_->NavigatorMoved();  // the selection moved: pan there
  return 0;
}

void MainWindow::ToggleOverlay() {
  if (!renderer_) return;
  auto* button = qobject_cast<QPushButton*>(Control(1039));
  if (button->text() == FromUtf8(kOverlayOnCommand)) {
    button->setText(FromUtf8(kOverlayOffCommand));
    renderer_->SetOverlay(1);
    videoWindow_->update();
  } else {
    button->setText(FromUtf8(kOverlayOnCommand));
    renderer_->SetOverlay(0);
  }
}

void MainWindow::ToggleAudio() {
  if (!audioPlayer_) return;
  if (qobject_cast<QCheckBox*>(Control(1041))->isChecked()) {
    audioPlayer_->Play();
  } else {
    audioPlayer_->Stop();
  }
}

// A dialog's message boxes belong to the dialog, so that no window manager stacks them behind it.
void MainWindow::OpenPtzDialog() {
  QtPrompts dialogPrompts;
  PtzDialog dialog(session_->Handle(), options_.prompts ? *options_.prompts : dialogPrompts, this,
                   options_.pacer);
  dialogPrompts.SetParent(&dialog);
  dialog.exec();
}

void MainWindow::OpenDebugDialog() {
  QtPrompts dialogPrompts;
  DebugDialog dialog(session_->Handle(), options_.prompts ? *options_.prompts : dialogPrompts,
                     this, UpgradeOwner::Instance(), options_.pacer);
  dialogPrompts.SetParent(&dialog);
  dialogPrompts.SetEnglish(englishUi_ != 0);
  dialog.SetEnglish(englishUi_ != 0);
  dialog.SetJournal(&journal_, [this] { return CameraText(); });
  dialog.exec();
}

std::string MainWindow::CameraText() const {
  return CameraIdentityText(videoPath_->status.type.load(), videoPath_->status.version.load());
}

void MainWindow::RequestInit() { session_->RequestInit(); }

void MainWindow::HandleTimer(int timerId) {
  if (timerId == kStatusTimerId) {
    session_->StatusTick(fullScreen_ != 0, *statusWriter_, *prompts_);
  } else if (timerId == kAlarmTimerId) {
    if (auto text = AlarmTick(videoPath_->status.flags.load(), alarmOffShown_)) {
      SetControlText(kAlarmReadoutId, *text);
    }
  }
}

}  // namespace tessaro
