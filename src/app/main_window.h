// MainWindow: the main window. It wires the controls, panels and dialogs to the bench session,
// which does the work, and ends everything in order.
#pragma once

#include <QDialog>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/control_registry.h"
#include "app/qt_prompts.h"
#include "app/video/video_presentation.h"
#include "audio/sound_buffer.h"
#include "camera/tuning_profile.h"
#include "session/bench_session.h"
#include "video/bmp_writer.h"
#include "video/renderer.h"
#include "video/renderer_backend.h"

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTranslator;

namespace tessaro {

class AdapterPicker;
class CharacteriseDialog;
class ImageSettingsPanel;
class InstrumentView;
class NavigatorWidget;
class PlayerBar;
class RecordingControls;
class SnapshotActions;
class StatusLine;
class StatusReadouts;
class VideoWidget;

inline constexpr std::string_view kOverlayOnCommand = "Overlay";
inline constexpr std::string_view kOverlayOffCommand = "!Overlay";

// What the window is built with. Empty members take the program's own parts.
struct MainWindowOptions {
  // The renderer's backend for the video window (default: OpenGL in the window).
  std::function<std::unique_ptr<RendererBackend>(VideoWidget&)> rendererBackend;
  // How the video window draws (default: DefaultVideoPresentation()).
  std::optional<VideoPresentation> videoPresentation;
  // The sound output (default: SDL2).
  SoundDeviceFactory soundDevice;
  std::string audioDumpPath = AudioPlayer::kDefaultDumpPath;
  // Devices offered before the simulated board (default: libpcap's list).
  std::optional<std::vector<DeviceInfo>> devices;
  // Changes to the session's options (tests give it another opener, another time-out).
  std::function<void(SessionOptions&)> sessionOptions;
  SimConfig simConfig;
  Prompts* prompts = nullptr;  // default: message boxes and file dialogs of this window
  // A yes/no question; true for yes (default: a question box of this window).
  std::function<bool(std::string_view question)> confirm;
  Pacer* pacer = nullptr;  // pauses between register writes; default: real sleeps
  // Where the window remembers its choices between runs; empty: nothing is remembered.
  QString settingsFile;
  // Where tuning profiles are kept (default: "profiles" in the user's configuration folder).
  std::string profileFolder;
  // Where characterisation reports go, one folder per run (default: "tessaro-characterisation"
  // in the user's documents), and how a finished report is shown (default: the browser).
  std::string reportFolder;
  std::function<void(const std::string& path)> openReport;
};

class MainWindow : public QDialog {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The control with that template id (null for an unknown id), and its text.
  QWidget* Control(int controlId) const { return controls_.Control(controlId); }
  QString ControlText(int controlId) const;

  // Selects the adapter list entry with that name; false when it is not listed.
  bool SelectAdapter(std::string_view name);

  // Handlers, as the controls, timers and video windows call them.
  void ToggleDevice();
  // Plays a capture file the operator chooses in the window (closing what is open first).
  void OpenRecording();
  void StartVideo();
  void CaptureSnapshot();
  void ToggleOverlay();
  void ToggleAudio();
  void OpenPtzDialog();
  void OpenDebugDialog();
  void OpenProfileDialog();
  // The characterisation dialog, kept open beside the window while it runs.
  void OpenCharacteriseDialog();
  CharacteriseDialog* Characterisation() const { return characterise_; }
  void RequestInit();
  // Asks for the table file the Init button reads for the camera now on the cable.
  void ChooseInitTable();
  void ToggleLanguage();
  void ApplyLanguage();
  void HandleTimer(int timerId);
  void SetFullScreen(int enter);
  // F11: full screen in or out; Escape in full screen: out (and nothing else).
  void ToggleFullScreenKey();
  int HandleVideoPos(int button);
  void HandleSystemCommand(int commandId);
  // Lists the adapters again (only while none is open), keeping the selected one if still there.
  void RescanAdapters();
  // Ctrl+S: the shown frame into the snapshot folder under a timestamped name, at once.
  void SnapshotNow();
  // The window's end: its settings, then the session (video, upgrade, recording, adapter), the
  // renderer and the timers. Runs once.
  void Shutdown();
  // Shows the window modally; returns its result once it has ended.
  int Run();
  // SIGINT or SIGTERM: ends the window without asking or checking anything.
  void EndOnSignal();

  // Makes the controls' driver calls for `profile` (journalled as the profile `name`) and shows
  // its settings in the controls; false with a message when no camera is there to take them.
  bool ApplyTuningProfile(const TuningProfile& profile, std::string_view name);
  std::string ProfileFolder() const;

  // State, for the program and tests.
  BenchSession& Session() { return *session_; }
  RegisterJournal& Journal() { return session_->Journal(); }
  // The board as the status readouts name it ("NT99141 version 3"), empty before its first packet.
  std::string CameraText() const;
  Renderer* VideoRenderer() const { return renderer_.get(); }
  VideoWidget* VideoWindow() const { return videoWindow_; }
  NavigatorWidget* Navigator() const { return navigator_; }
  InstrumentView* Instruments() const { return instrument_; }
  ImageSettingsPanel* ImageSettings() const { return imageSettings_; }
  PlayerBar* Player() const { return player_; }
  RecordingControls* Recorder() const { return recorder_; }
  bool FullScreenOn() const { return fullScreen_; }
  bool EnglishUi() const { return english_; }
  bool StatusTimerActive() const { return statusTimer_.isActive(); }
  bool AlarmTimerActive() const { return alarmTimer_.isActive(); }
  QRect SavedDialogRect() const { return savedDialogRect_; }
  // What the status line under the controls says now.
  QString StatusLine() const;
  // The mark over a picture that is not live ("No signal since 12:03:04"); empty while live.
  QString NoSignalText() const;
  // The status line's upgrade progress and Stop, shown while an upgrade sends.
  QProgressBar* UpgradeIndicator() const { return upgradeBar_; }
  QPushButton* UpgradeStopButton() const { return stopUpgrade_; }
  QString SnapshotFolder() const;
  SnapshotFormat SnapshotFileFormat() const;

 public slots:
  void accept() override;  // the OK command: take the data, then end
  void reject() override;  // the window's close button: end
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class Listener;

  QPushButton* AddButton(int controlId, const char* text);
  void BuildControls();
  void Initialize();
  // The status line says that the video did not start, and the reason after our sentence.
  void ShowVideoFailure(const Result<void>& failed);
  void SetControlText(int controlId, std::string_view text);
  // While a firmware upgrade runs, asks whether to end all the same; true to end.
  bool ConfirmEnd();
  // While a firmware upgrade runs, asks whether to stop its receive path (and so the upgrade)
  // all the same; true to go on.
  bool ConfirmStopReceive();
  bool AskDuringUpgrade(std::string_view question, std::string_view yes);
  // Marks the picture as not live while the link says no frames come, and pauses the
  // measurements with it.
  void UpdateLiveMark();
  // Shows a running firmware upgrade's progress and its Stop in the status line.
  void UpdateUpgradeIndicator();
  // The session's event, on the window's thread.
  void OnSessionEvent(const SessionEvent& event);
  // Enabled states and tooltips of the controls by link state and language.
  void UpdateControlStates();
  std::string AudioBoxText(bool english) const;
  void SizeForBothLanguages();
  // Installs Qt's own Chinese translation while the window is in Chinese.
  void ApplyQtTranslation();
  void RestoreSettings();
  void SaveSettings();

  MainWindowOptions options_;
  QtPrompts ownPrompts_;
  Prompts* prompts_;
  ControlRegistry controls_;

  // Owned parts, in the order they are made; torn down by Shutdown in its own order.
  std::unique_ptr<RendererBackend> rendererBackend_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<BenchSession> session_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<StatusReadouts> readouts_;

  // Widgets and panels (owned by Qt's parent tree).
  QWidget* videoArea_ = nullptr;  // holds the video window in the layout
  QLabel* noSignal_ = nullptr;    // over the picture while it is not live
  // A running upgrade in the status line: its progress and a Stop.
  QProgressBar* upgradeBar_ = nullptr;
  QPushButton* stopUpgrade_ = nullptr;
  bool upgradeShown_ = false;
  VideoWidget* videoWindow_ = nullptr;
  NavigatorWidget* navigator_ = nullptr;
  AdapterPicker* adapters_ = nullptr;
  ImageSettingsPanel* imageSettings_ = nullptr;
  InstrumentView* instrument_ = nullptr;
  CharacteriseDialog* characterise_ = nullptr;  // while open
  RecordingControls* recorder_ = nullptr;
  SnapshotActions* snapshots_ = nullptr;
  PlayerBar* player_ = nullptr;
  tessaro::StatusLine* statusLine_ = nullptr;
  QBoxLayout* mainLayout_ = nullptr;

  QRect savedDialogRect_;
  bool fullScreen_ = false;
  bool linkTroubled_ = false;  // the status line said the link was not streaming
  QString noSignalSince_;      // the time of day the picture stopped being live; empty: live
  bool english_ = false;
  bool destroyed_ = false;
  int runLevel_ = 0;               // the event loop level of Run's own loop; 0 before Run
  QString rememberedAdapter_;      // as the settings had it, listed now or not
  bool rememberedListed_ = false;  // it was listed at the start
  bool adapterChosen_ = false;     // the operator chose an adapter in this run
  bool soundReady_ = true;
  std::string soundFailure_;  // why there is no sound output, where known
  QTimer statusTimer_;
  QTimer alarmTimer_;
  int alarmTicks_ = 0;
  // Qt's own texts (file dialogs, standard buttons) in Chinese while the window is.
  std::unique_ptr<QTranslator> qtTranslator_;
};

}  // namespace tessaro
