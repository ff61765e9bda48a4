// The main window: its controls in the template's grouping, the session under them, the
// handlers that drive it, the language, the keys and the window's end.
#include "app/main_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QThread>
#include <QTranslator>

#include "app/about_dialog.h"
#include "app/adapter_picker.h"
#include "app/audio/sdl_sound_buffer.h"
#include "app/characterise_dialog.h"
#include "app/image_settings_panel.h"
#include "app/instrument_view.h"
#include "app/language_table.h"
#include "app/measurement_panel.h"
#include "app/player_bar.h"
#include "app/quality_panel.h"
#include "app/recording_controls.h"
#include "app/snapshot_actions.h"
#include "app/status_line.h"
#include "app/status_readouts.h"
#include "app/ui_basics.h"
#include "app/video/gl_video_backend.h"
#include "app/video/navigator_widget.h"
#include "app/video/scope_panel.h"
#include "app/video/video_widget.h"
#include "app/window_texts.h"
#include "link/privilege_hint.h"
#include "session/dialog_data.h"
#include "session/open_failure_text.h"

namespace tessaro {

using namespace window_texts;

// Hears the session on its monitor thread and hands each event to the window's own thread; an
// event that arrives after the window has gone is dropped with it.
class MainWindow::Listener final : public SessionListener {
 public:
  explicit Listener(MainWindow& window) : window_(window) {}
  void OnSessionEvent(const SessionEvent& event) override {
    QMetaObject::invokeMethod(
        &window_, [window = &window_, event] { window->OnSessionEvent(event); },
        Qt::QueuedConnection);
  }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), ownPrompts_(this) {
  prompts_ = options_.prompts != nullptr ? options_.prompts : &ownPrompts_;
  setWindowTitle(kAppTitle);
  SetControlId(this, kTemplateId);
  setSizeGripEnabled(true);

  // The video area first: the renderer draws into it, and the session shows frames through
  // the renderer.
  videoArea_ = new QWidget;
  // One cell: the no-signal mark lies over the picture.
  auto* videoLayout = new QGridLayout(videoArea_);
  videoLayout->setContentsMargins(0, 0, 0, 0);
  // Only without a given presentation is the default asked for (it may probe OpenGL in-process).
  videoWindow_ =
      controls_.Add(VideoWidget::kControlId,
                    new VideoWidget(options_.videoPresentation ? *options_.videoPresentation
                                                               : DefaultVideoPresentation()));
  videoWindow_->setMinimumSize(320, 180);
  videoLayout->addWidget(videoWindow_, 0, 0);
  noSignal_ = new QLabel;
  noSignal_->setAlignment(Qt::AlignCenter);
  noSignal_->setAttribute(Qt::WA_TransparentForMouseEvents);  // the picture's clicks stay its own
  noSignal_->setStyleSheet(
      "background-color: rgba(0, 0, 0, 140); color: #ffd24a; font-size: 20pt; font-weight: bold;"
      "border: 3px solid #ffd24a;");
  noSignal_->hide();
  videoLayout->addWidget(noSignal_, 0, 0);
  navigator_ = controls_.Add(NavigatorWidget::kControlId, new NavigatorWidget(this));

  rendererBackend_ = options_.rendererBackend ? options_.rendererBackend(*videoWindow_)
                                              : MakeGlBackend(*videoWindow_);
  if (rendererBackend_) {
    renderer_ = std::make_unique<Renderer>(*rendererBackend_);
    renderer_->SetColorKey(kVideoColorKey);
    renderer_->SetFormat(1280, 720);
  }
  SessionOptions sessionOptions;
  sessionOptions.display = renderer_.get();
  sessionOptions.sound =
      options_.soundDevice ? options_.soundDevice : SoundDeviceFactory(OpenSdlSoundDevice);
  sessionOptions.audioDumpPath = options_.audioDumpPath;
  sessionOptions.pacer = options_.pacer;
  sessionOptions.prompts = prompts_;
  sessionOptions.simConfig = options_.simConfig;
  if (options_.devices) {
    sessionOptions.listDevices = [devices = *options_.devices](std::vector<DeviceInfo>& out,
                                                               std::string&) {
      out = devices;
      return 0;
    };
  }
  if (options_.sessionOptions) options_.sessionOptions(sessionOptions);
  session_ = std::make_unique<BenchSession>(std::move(sessionOptions));
  soundReady_ = session_->AudioAvailable();
  if (!soundReady_ && !options_.soundDevice) soundFailure_ = SdlSoundFailure();
  listener_ = std::make_unique<Listener>(*this);
  session_->SetListener(listener_.get());

  BuildControls();
  Initialize();
}

MainWindow::~MainWindow() { Shutdown(); }

QPushButton* MainWindow::AddButton(int controlId, const char* text) {
  auto* button = controls_.Add(controlId, new QPushButton(QString::fromUtf8(text)));
  // Enter never presses whichever button was last default.
  button->setAutoDefault(false);
  return button;
}

// The controls of template 102 in the template's grouping: the video area on top, the adapter
// row, then the five group boxes; the instruments and the status line under them.
void MainWindow::BuildControls() {
  statusLine_ = new tessaro::StatusLine;
  // Kept out of the status line until an upgrade runs: even hidden they would make it taller.
  upgradeBar_ = new QProgressBar(statusLine_);
  upgradeBar_->setRange(0, 100);
  upgradeBar_->setMaximumWidth(180);
  upgradeBar_->hide();
  stopUpgrade_ = new QPushButton(statusLine_);
  stopUpgrade_->setAutoDefault(false);
  stopUpgrade_->hide();
  connect(stopUpgrade_, &QPushButton::clicked, this, [this] {
    session_->StopUpgrade();
    UpdateUpgradeIndicator();
  });
  readouts_ = std::make_unique<StatusReadouts>(controls_, *prompts_);
  readouts_->SetInitDoneHandler([this](const TableOutcome& outcome) {
    statusLine_->Show([outcome](bool english) {
      return Substitute(Tr(window_texts::kInitDone, english), TableOutcomeText(outcome, english));
    });
  });
  adapters_ = new AdapterPicker;
  controls_.Add(kAdapterComboId, adapters_->Combo());
  imageSettings_ = new ImageSettingsPanel(
      controls_, *session_, *prompts_,
      [this](const std::string& why) {
        statusLine_->Show([why](bool english) {
          return Substitute(Tr(window_texts::kSettingNotSent, english), why);
        });
      },
      this);
  snapshots_ = new SnapshotActions(
      *session_, *prompts_, *statusLine_,
      [this](std::vector<std::uint8_t>& copy, int& width, int& height) {
        return instrument_ != nullptr && instrument_->CopyFrozenFrame(copy, width, height);
      },
      this);
  recorder_ = new RecordingControls(
      *session_, *prompts_, *statusLine_, [this] { return SnapshotFolder(); }, this);

  QPushButton* openDev = AddButton(kOpenDevButtonId, "OpenDev");
  QPushButton* video = AddButton(kVideoButtonId, "Video");
  QPushButton* exitButton = AddButton(kExitButtonId, "Exit");
  QPushButton* capture = AddButton(kCaptureButtonId, "Capture");
  QPushButton* overlay = AddButton(kOverlayButtonId, "Overlay");
  auto* audio = controls_.Add(kAudioCheckId, new QCheckBox("Audio"));
  QPushButton* ptz = AddButton(kPtzButtonId, "PTZ");
  QPushButton* debug = AddButton(kDebugButtonId, "Debug");
  QPushButton* init = AddButton(kInitButtonId, "Init");
  QPushButton* language = AddButton(kLanguageButtonId, "英文");
  QPushButton* profiles = AddButton(kProfilesButtonId, "Profiles...");
  QLabel* empty1065 = controls_.Add(kEmptyLabelId, new QLabel);
  QLabel* stamp = controls_.Add(kBuildStampId, new QLabel);
  QPushButton* openRecording = AddButton(kOpenRecordingButtonId, "");
  player_ = new PlayerBar(*session_);
  readouts_->SetInitButton(init);

  // Adapter row under the video area.
  auto* adapterRow = new QHBoxLayout;
  adapterRow->addWidget(adapters_);
  adapterRow->addWidget(openRecording);
  adapterRow->addWidget(empty1065);
  adapterRow->addStretch(1);
  adapterRow->addWidget(stamp);
  adapterRow->addStretch(1);
  adapterRow->addWidget(language);
  adapterRow->addWidget(exitButton);

  auto group = [](std::initializer_list<QWidget*> widgets) {
    auto* box = new QGroupBox;
    auto* column = new QVBoxLayout(box);
    for (QWidget* w : widgets) column->addWidget(w);
    return box;
  };
  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(group({openDev, video, init, capture}));
  groupRow->addWidget(group({overlay, audio, ptz, recorder_->Button(), debug, profiles}));
  groupRow->addWidget(imageSettings_->ModeBox());
  groupRow->addWidget(imageSettings_->SliderBox(), 1);
  groupRow->addWidget(readouts_->Box());

  // The instruments go under the classic controls, so that those keep their places.
  instrument_ =
      new InstrumentView(*session_, *videoWindow_, *navigator_, *prompts_, *statusLine_, this);
  connect(instrument_, &InstrumentView::psnrChanged, this,
          [this](const QString& text) { SetControlText(kPsnrReadoutId, text.toStdString()); });

  mainLayout_ = new QVBoxLayout(this);
  mainLayout_->setContentsMargins(8, 8, 8, 8);
  mainLayout_->addWidget(videoArea_, 1);
  mainLayout_->addWidget(player_);
  mainLayout_->addLayout(adapterRow);
  mainLayout_->addLayout(groupRow);
  mainLayout_->addWidget(instrument_->Scopes());
  mainLayout_->addWidget(instrument_->Measurement());
  mainLayout_->addWidget(instrument_->Quality());
  mainLayout_->addWidget(instrument_->HealthRow());
  mainLayout_->addWidget(instrument_->ToolRow());
  mainLayout_->addWidget(statusLine_);

  // The navigator lies over the video area's top-left corner, drawn above it.
  navigator_->setGeometry(8, 8, 185, 114);
  navigator_->raise();
  controls_.ApplyTabOrder();

  connect(openDev, &QPushButton::clicked, this, [this] { ToggleDevice(); });
  connect(openRecording, &QPushButton::clicked, this, [this] { OpenRecording(); });
  connect(video, &QPushButton::clicked, this, [this] { StartVideo(); });
  connect(capture, &QPushButton::clicked, this, [this] { CaptureSnapshot(); });
  connect(overlay, &QPushButton::clicked, this, [this] { ToggleOverlay(); });
  connect(audio, &QCheckBox::clicked, this, [this] { ToggleAudio(); });
  connect(ptz, &QPushButton::clicked, this, [this] { OpenPtzDialog(); });
  connect(debug, &QPushButton::clicked, this, [this] { OpenDebugDialog(); });
  connect(profiles, &QPushButton::clicked, this, [this] { OpenProfileDialog(); });
  connect(instrument_->Quality(), &QualityPanel::characteriseRequested, this,
          [this] { OpenCharacteriseDialog(); });
  connect(init, &QPushButton::clicked, this, [this] { RequestInit(); });
  // The table file an Init reads is chosen from the button's own menu.
  init->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(init, &QPushButton::customContextMenuRequested, this, [this, init](QPoint at) {
    QMenu menu(this);
    menu.addAction(FromUtf8(Tr(kChooseInitTable, english_)), this, [this] { ChooseInitTable(); });
    menu.exec(init->mapToGlobal(at));
  });
  connect(exitButton, &QPushButton::clicked, this, [this] { accept(); });
  connect(language, &QPushButton::clicked, this, [this] { ToggleLanguage(); });
  connect(adapters_, &AdapterPicker::rescanRequested, this, [this] { RescanAdapters(); });
  connect(adapters_->Combo(), &QComboBox::activated, this, [this] { adapterChosen_ = true; });
  connect(snapshots_, &SnapshotActions::rememberedChanged, this, [this] { UpdateControlStates(); });
  connect(
      videoWindow_, &VideoWidget::fullScreenRequested, this,
      [this](int enter) { SetFullScreen(enter); }, Qt::DirectConnection);
  connect(
      navigator_, &NavigatorWidget::videoPosition, this,
      [this](int button) { HandleVideoPos(button); }, Qt::QueuedConnection);
  connect(&statusTimer_, &QTimer::timeout, this, [this] { HandleTimer(kStatusTimerId); });
  connect(&alarmTimer_, &QTimer::timeout, this, [this] { HandleTimer(kAlarmTimerId); });
  auto* fullScreenKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
  connect(fullScreenKey, &QShortcut::activated, this, [this] { ToggleFullScreenKey(); });
  auto* snapshotKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(snapshotKey, &QShortcut::activated, this, [this] { SnapshotNow(); });
  resize(960, 760);
}

void MainWindow::Initialize() {
  SetControlText(kBuildStampId, FormatBuildTimeStamp(__DATE__, __TIME__));
  ApplyLanguage();

  // FillAdapterList: the host's devices, then the simulated board.
  session_->RescanAdapters();
  adapters_->Show(session_->Adapters());
  if (const std::string why = session_->Adapters().ListError(); !why.empty()) {
    statusLine_->Show([why](bool english) { return Substitute(Tr(kNoAdapterList, english), why); });
  }
  navigator_->hide();
  alarmTimer_.start(kAlarmTimerMs);
  videoWindow_->lower();
  SizeForBothLanguages();
  RestoreSettings();
}

QString MainWindow::ControlText(int controlId) const {
  QWidget* w = Control(controlId);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* n = qobject_cast<QAbstractSpinBox*>(w)) return n->text();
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
  const bool listed = adapters_->Select(name);
  if (listed) adapterChosen_ = true;
  return listed;
}

QString MainWindow::StatusLine() const { return statusLine_->Text(); }

QString MainWindow::NoSignalText() const {
  return noSignal_->isHidden() ? QString() : noSignal_->text();
}

QString MainWindow::SnapshotFolder() const { return snapshots_->Folder(); }

SnapshotFormat MainWindow::SnapshotFileFormat() const { return snapshots_->Format(); }

std::string MainWindow::CameraText() const {
  const CameraState camera = session_->Camera();
  return BoardText(camera.lastType, camera.lastVersion);
}

// ---------------------------------------------------------------------------------------------
// The link

void MainWindow::ToggleDevice() {
  // Closing stops the receive path, which alone brings a running upgrade its answers.
  if (session_->IsOpen() && !ConfirmStopReceive()) return;
  // OpenDev's first half: the video stops, whichever way it goes.
  session_->StopVideo();
  if (session_->IsOpen()) {
    recorder_->StopRecording();  // its message, before the session closes it anyway
    readouts_->StopInit(true);   // an Init still writing stops before the link goes
    session_->Close();
    statusTimer_.stop();
  } else {
    const AdapterEntry* entry = session_->Adapters().ForSelection(adapters_->Selected());
    if (entry == nullptr) return;  // nothing listed: nothing at all
    if (Result<void> opened = session_->Open(entry->name); !opened.Ok()) {
      prompts_->Message(kOpenDeviceFailedText,
                        OpenFailureText(opened.Reason(), opened.Kind() == FailureKind::kPermission,
                                        CurrentBinaryPath(), english_));
      return;
    }
    statusTimer_.start(kStatusTimerMs);
  }
  SetControlText(kOpenDevButtonId, OpenDevText(session_->IsOpen(), english_));
  UpdateControlStates();
  imageSettings_->UpdateAvailability(english_);
  UpdateLiveMark();
}

void MainWindow::OpenRecording() {
  if (session_->IsOpen()) {
    if (!ConfirmStopReceive()) return;
    ToggleDevice();  // closes, with the recording's and the video's own ends
    if (session_->IsOpen()) return;
  }
  const std::optional<std::string> path = prompts_->OpenFileName(kRecordFilters);
  if (!path) return;
  const std::string name = std::string(kCaptureFilePrefix) + *path;
  if (Result<void> opened = session_->Open(name); !opened.Ok()) {
    prompts_->Message(Substitute(Tr(kRecordingNotOpened, english_), *path, opened.Reason()));
    return;
  }
  // In the window a recording plays at its own pace and holds its last frame at the end.
  if (const auto replay = session_->Replay()) {
    replay->SetHoldAtEnd(true);
    (void)replay->SetSpeed(1.0);
  }
  if (Result<void> started = session_->StartVideo(); !started.Ok()) ShowVideoFailure(started);
  statusTimer_.start(kStatusTimerMs);
  SetControlText(kOpenDevButtonId, OpenDevText(session_->IsOpen(), english_));
  UpdateControlStates();
  imageSettings_->UpdateAvailability(english_);
}

void MainWindow::StartVideo() {
  if (Result<void> started = session_->StartVideo(); !started.Ok()) ShowVideoFailure(started);
}

void MainWindow::ShowVideoFailure(const Result<void>& failed) {
  statusLine_->Show([why = failed.Reason()](bool english) {
    return Substitute(Tr(window_texts::kVideoNotStarted, english), why);
  });
}

void MainWindow::RescanAdapters() {
  if (session_->IsOpen()) return;
  session_->RescanAdapters();
  adapters_->Show(session_->Adapters());
  const std::string why = session_->Adapters().ListError();
  if (why.empty()) {
    statusLine_->Clear();
  } else {
    statusLine_->Show([why](bool english) { return Substitute(Tr(kNoAdapterList, english), why); });
  }
}

void MainWindow::RequestInit() { session_->RequestInit(); }

void MainWindow::ChooseInitTable() {
  // The table is the camera type's: a file for an NT99141 is no table for an OV10633.
  const CameraState camera = session_->Camera();
  if (!camera.known) {
    prompts_->Message(Tr(kInitTableNeedsCamera, english_));
    return;
  }
  const std::optional<std::string> path = prompts_->OpenFileName(Tr(kInitTableFilter, english_));
  if (!path) return;
  session_->SetInitTableFile(camera.lastType, *path);
  controls_.Control(kInitButtonId)
      ->setToolTip(FromUtf8(
          Substitute(Tr(kInitTableTip, english_), CameraTypeText(camera.lastType), *path)));
}

void MainWindow::HandleTimer(int timerId) {
  if (timerId == kStatusTimerId) {
    session_->StatusTick(*readouts_, fullScreen_, english_);
    // The list's link marks stay current while an adapter is open (and cannot be rescanned).
    if (session_->RefreshAdapterStates()) adapters_->Show(session_->Adapters());
    imageSettings_->UpdateAvailability(english_);
    statusLine_->Refresh();  // a message of the link's state counts its seconds on
  } else if (timerId == kAlarmTimerId) {
    // A board that has gone silent has no alarm state to show.
    const CameraState camera = session_->Camera();
    const bool silent = session_->VideoRunning() && !camera.known && camera.lastType != kTypeNone;
    readouts_->AlarmTick(camera.flags, silent);
    // The list's marks follow the adapters once a second, open or not (a deleted one says so).
    if (++alarmTicks_ % (kStatusTimerMs / kAlarmTimerMs) == 0 && !session_->IsOpen() &&
        session_->RefreshAdapterStates()) {
      adapters_->Show(session_->Adapters());
    }
    UpdateLiveMark();
    UpdateUpgradeIndicator();
  }
}

void MainWindow::UpdateUpgradeIndicator() {
  const std::shared_ptr<UpgradeJob> job = session_ ? session_->CurrentUpgrade() : nullptr;
  const bool running = job && job->Running();
  if (running != upgradeShown_) {
    upgradeShown_ = running;
    for (QWidget* w : {static_cast<QWidget*>(upgradeBar_), static_cast<QWidget*>(stopUpgrade_)}) {
      if (running) {
        statusLine_->addPermanentWidget(w);
        w->show();
      } else {
        statusLine_->removeWidget(w);
      }
    }
  }
  if (!running) return;
  const int progress = std::max(job->Progress(), 0);
  upgradeBar_->setValue(progress);
  upgradeBar_->setFormat(
      FromUtf8(Substitute(Tr(kUpgradeRunning, english_), std::to_string(progress))));
  upgradeBar_->setTextVisible(true);
  stopUpgrade_->setText(FromUtf8(Tr(kUpgradeStop, english_)));
  stopUpgrade_->setToolTip(FromUtf8(Tr(kUpgradeStopTip, english_)));
}

void MainWindow::UpdateLiveMark() {
  const LinkState state = session_->Condition().state;
  const bool stopped = session_->VideoRunning() &&
                       (state == LinkState::kNoVideo || state == LinkState::kLinkDown ||
                        state == LinkState::kAdapterGone || state == LinkState::kCaptureError);
  // Only a picture that was there can look live.
  const bool notLive = stopped && session_->Stats().framesCompleted > 0;
  if (notLive && noSignalSince_.isEmpty()) {
    // The link calls a board silent a while after its last packet: the mark names that time.
    const int silent = session_->Condition().silentSeconds;
    noSignalSince_ = QDateTime::currentDateTime().addSecs(-silent).toString("HH:mm:ss");
  } else if (!notLive) {
    noSignalSince_.clear();
  }
  noSignal_->setText(
      notLive ? FromUtf8(Substitute(Tr(kNoSignalSince, english_), noSignalSince_.toStdString()))
              : QString());
  noSignal_->setVisible(notLive);
  instrument_->SetLive(!notLive);
}

void MainWindow::OnSessionEvent(const SessionEvent& event) {
  // Whether the status line says it as its text; the buttons and the Debug dialog show what
  // it does not say.
  const bool said = std::visit(Overloaded{
                                   [](const AdapterOpened&) { return false; },
                                   [](const AdapterClosed&) { return false; },
                                   [](const UpgradeProgressed&) { return false; },
                                   [&](const RecordingEnded&) {
                                     recorder_->RecordingEnded(event);
                                     return false;
                                   },
                                   [&](const LinkChanged& e) {
                                     // Streaming is news only after the link was said to be
                                     // otherwise.
                                     const LinkState state = e.link.state;
                                     if (state == LinkState::kIdle || state == LinkState::kClosed)
                                       return false;
                                     if (state == LinkState::kStreaming && !linkTroubled_)
                                       return false;
                                     linkTroubled_ = state != LinkState::kStreaming;
                                     // The same source as the health row: the session's condition
                                     // as it is now, while it is still the state this event told (a
                                     // newer state brings its own event).
                                     statusLine_->Show([this, told = e](bool english) {
                                       LinkCondition now =
                                           session_ ? session_->Condition() : told.link;
                                       if (now.state != told.link.state) now = told.link;
                                       return LinkConditionText(now, told.adapter, english);
                                     });
                                     UpdateLiveMark();
                                     return false;
                                   },
                                   [](const AdapterReopened&) { return true; },
                                   [](const CameraChanged&) { return true; },
                                   [](const UpgradeEnded&) { return true; },
                                   [](const AudioDumpFailed&) { return true; },
                                   [](const MtuTooLow&) { return true; },
                               },
                               static_cast<const SessionEventKinds&>(event));
  if (said) statusLine_->Show([event](bool english) { return EventText(event, english); });
}

// ---------------------------------------------------------------------------------------------
// Picture, sound, snapshots

void MainWindow::ToggleOverlay() {
  if (!renderer_) return;
  auto* button = controls_.As<QPushButton>(kOverlayButtonId);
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
  // Returns at once: the refill with silence is the playback thread's.
  session_->SetAudioPlaying(controls_.As<QCheckBox>(kAudioCheckId)->isChecked());
}

void MainWindow::CaptureSnapshot() { snapshots_->CaptureSnapshot(); }

void MainWindow::SnapshotNow() { snapshots_->SnapshotNow(); }

// ---------------------------------------------------------------------------------------------
// Language and the controls' states

void MainWindow::ToggleLanguage() {
  english_ = !english_;
  ApplyLanguage();
}

void MainWindow::ApplyLanguage() {
  ApplyQtTranslation();
  SetControlText(kOpenDevButtonId, OpenDevText(session_->IsOpen(), english_));
  for (const LanguageRow& row : kLanguageTable)
    SetControlText(row.controlId, RowText(row, english_));
  SetControlText(kLanguageButtonId, LanguageButtonText(english_));
  SetControlText(kProfilesButtonId, Tr(kProfilesButton, english_));
  adapters_->SetEnglish(english_);
  statusLine_->SetEnglish(english_);
  ownPrompts_.SetEnglish(english_);
  snapshots_->SetEnglish(english_);
  if (instrument_ != nullptr) instrument_->SetEnglish(english_);
  UpdateControlStates();
  imageSettings_->UpdateAvailability(english_);
  if (noSignal_ != nullptr && !noSignalSince_.isEmpty())
    noSignal_->setText(
        FromUtf8(Substitute(Tr(kNoSignalSince, english_), noSignalSince_.toStdString())));
}

void MainWindow::ApplyQtTranslation() {
  if (english_) {
    if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
    return;
  }
  if (!qtTranslator_) {
    qtTranslator_ = std::make_unique<QTranslator>();
    // Without the translations installed Qt's dialogs stay in English; the window still works.
    if (!qtTranslator_->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      qtTranslator_.reset();
      return;
    }
  }
  QCoreApplication::installTranslator(qtTranslator_.get());
}

std::string MainWindow::AudioBoxText(bool english) const {
  std::string text;
  for (const LanguageRow& row : kLanguageTable) {
    if (row.controlId == kAudioCheckId) text = RowText(row, english);
  }
  if (!soundReady_) text += " (" + std::string(Tr(kNoSoundOutput, english)) + ")";
  return text;
}

void MainWindow::UpdateControlStates() {
  const bool open = session_->IsOpen();
  // Controls that need an open adapter say so instead of doing nothing.
  const QString needsAdapter = FromUtf8(Tr(kNeedsAdapter, english_));
  for (int id : {kVideoButtonId, kCaptureButtonId, kPtzButtonId}) {
    Control(id)->setEnabled(open);
    Control(id)->setToolTip(open ? QString() : needsAdapter);
  }
  if (open) {
    Control(kCaptureButtonId)
        ->setToolTip(
            FromUtf8(Substitute(Tr(kCaptureTip, english_), SnapshotFolder().toStdString())));
  }
  videoWindow_->setToolTip(FromUtf8(Tr(kVideoAreaTip, english_)));
  // A file that plays takes nothing: what would send is greyed, saying why.
  const bool replay = session_->IsOpen() && session_->ReadOnly();
  const QString noSending = FromUtf8(Tr(kReplayNoSending, english_));
  for (int id : {kInitButtonId, kPtzButtonId, kDebugButtonId, kProfilesButtonId}) {
    Control(id)->setEnabled(!replay && (id != kPtzButtonId || open));
    if (replay) {
      Control(id)->setToolTip(noSending);
    } else if (id != kPtzButtonId) {
      Control(id)->setToolTip(QString());
    }
  }
  SetControlText(kOpenRecordingButtonId, Tr(kOpenRecording, english_));
  Control(kOpenRecordingButtonId)->setToolTip(FromUtf8(Tr(kOpenRecordingTip, english_)));
  if (player_ != nullptr) {
    player_->SetEnglish(english_);
    player_->Update();
  }
  recorder_->Update(open, english_);
  adapters_->SetOpen(session_->IsOpen());
  if (!soundReady_) {
    auto* audio = controls_.As<QCheckBox>(kAudioCheckId);
    audio->setEnabled(false);
    audio->setText(FromUtf8(AudioBoxText(english_)));
    audio->setToolTip(FromUtf8(Substitute(Tr(kNoSoundOutputTip, english_), soundFailure_)));
  }
}

// ---------------------------------------------------------------------------------------------
// Full screen

void MainWindow::SetFullScreen(int enter) {
  // The video area (holding the video window) leaves the layout and covers the whole window,
  // over the other controls; the OpenGL window itself is never reparented.
  if (enter != 0) {
    savedDialogRect_ = geometry();
    fullScreen_ = true;
    navigator_->hide();
    instrument_->SetFullScreen(true);
    mainLayout_->removeWidget(videoArea_);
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
    mainLayout_->insertWidget(0, videoArea_, 1);
    videoArea_->lower();
    mainLayout_->activate();
    videoWindow_->update();
    fullScreen_ = false;
    instrument_->SetFullScreen(false);
  }
}

void MainWindow::ToggleFullScreenKey() {
  // The video area keeps the state its double click flips: it follows the key, so that the
  // next double click goes the other way.
  const bool enter = !fullScreen_;
  videoWindow_->SetFullScreen(enter);
  SetFullScreen(enter ? 1 : 0);
}

int MainWindow::HandleVideoPos(int button) {
  if (button == 0) instrument_->NavigatorMoved();  // the selection moved: pan there
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Keys, menu and the window's end

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // A keystroke never ends the window: the journal, the reference and the region would go with
  // it. Only Exit, the close button or a signal end it.
  if (event->key() == Qt::Key_Escape) {
    // Where the Exit button is hidden, Escape is the way back, as in every picture viewer.
    if (fullScreen_) ToggleFullScreenKey();
    event->accept();
    return;
  }
  // Enter presses the focused push button; a field's own Enter applies that field (its panel
  // hears it), and anywhere else Enter does nothing.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
    }
    event->accept();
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

bool MainWindow::ConfirmEnd() {
  if (!session_->UpgradeRunning()) return true;
  // Cut half-way, an upgrade can leave the board without a program that starts.
  return AskDuringUpgrade(EndDuringUpgradeText(english_),
                          english_ ? kEndAnswerYesEnglish : kEndAnswerYesChinese);
}

bool MainWindow::ConfirmStopReceive() {
  if (!session_->UpgradeRunning()) return true;
  return AskDuringUpgrade(Tr(kCloseDuringUpgrade, english_), Tr(kCloseAnswerYes, english_));
}

bool MainWindow::AskDuringUpgrade(std::string_view question, std::string_view yes) {
  if (options_.confirm) return options_.confirm(question);
  return ownPrompts_.Ask(question, yes, english_ ? kEndAnswerNoEnglish : kEndAnswerNoChinese);
}

void MainWindow::accept() {
  if (imageSettings_->UpdateData(true) && ConfirmEnd()) QDialog::accept();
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
  } else if (QWidget* modal = QApplication::activeModalWidget();
             modal != nullptr && modal != this) {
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

void MainWindow::Shutdown() {
  if (destroyed_) return;
  destroyed_ = true;
  SaveSettings();
  recorder_->StopRecording();  // says how it ended; the file is whole before the handle goes
  // A running characterisation puts its registers back before the link goes.
  delete characterise_;
  characterise_ = nullptr;
  if (instrument_) instrument_->Stop();
  statusTimer_.stop();
  alarmTimer_.stop();
  // The session's own order: video threads, upgrade, recording, adapter, driver, audio. The
  // renderer they showed frames through goes after them.
  session_->SetListener(nullptr);
  if (instrument_) instrument_->Detach();
  readouts_->StopInit(false);  // its table writes through the session
  session_.reset();
  renderer_.reset();
  rendererBackend_.reset();
}

}  // namespace tessaro
