// MainWindow: the main window. Owns the link, the video path, the renderer with the two video
// windows, the audio player and every control the operator works with.
#pragma once

#include <QDialog>
#include <QRect>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/register_journal.h"
#include "camera/tuning_profile.h"
#include "session/link_session.h"
#include "app/qt_prompts.h"
#include "session/status_logic.h"
#include "session/stream_recording.h"
#include "audio/audio_player.h"
#include "audio/sound_buffer.h"
#include "link/video_path.h"
#include "video/renderer.h"
#include "video/bmp_writer.h"
#include "video/renderer_backend.h"
#include "video/video_presentation.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class QToolButton;

namespace tessaro {

class VideoWidget;
class NavigatorWidget;
class InstrumentView;

inline constexpr int kTemplateId = 102;
inline constexpr int kStatusTimerId = 1000;
inline constexpr int kAlarmTimerId = 1003;
inline constexpr int kStatusTimerMs = 1000;
inline constexpr int kAlarmTimerMs = 200;
inline constexpr int kAboutCommandId = 16;
inline constexpr int kProfilesButtonId = 2001;  // beyond the template's own ids
inline constexpr int kEndScroll = 8;  // the notification a slider gives when an action is over
inline constexpr std::string_view kOverlayOnCommand = "Overlay";
inline constexpr std::string_view kOverlayOffCommand = "!Overlay";
// The Capture dialog's filters: BMP first, as it always was, then PNG (the same pixels).
inline constexpr std::string_view kCaptureFilters = "file(*.bmp) | *.bmp|PNG (*.png)|*.png||";
// The Record dialog's filter.
inline constexpr std::string_view kRecordFilters = "capture file (*.pcap)|*.pcap||";
inline constexpr std::string_view kSnapshotFailedText = "Snapshot Failed";

// The property every control carries: its id in the window template.
inline constexpr const char* kControlIdProperty = "controlId";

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
  // Link hooks (default: the program's opener, driver factory and upgrade owner).
  std::optional<LinkSessionHooks> linkHooks;
  SimConfig simConfig;
  Prompts* prompts = nullptr;  // default: message boxes and file dialogs of this window
  // A yes/no question; true for yes (default: a question box of this window).
  std::function<bool(std::string_view question)> confirm;
  Pacer* pacer = nullptr;      // pauses between register writes; default: real sleeps
  // Where the window remembers its choices between runs; empty: nothing is remembered.
  QString settingsFile;
  // Where tuning profiles are kept (default: "profiles" in the user's configuration folder).
  std::string profileFolder;
};

class MainWindow : public QDialog {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The control with that template id (null for an unknown id).
  QWidget* Control(int controlId) const;
  QString ControlText(int controlId) const;

  // Selects the adapter list entry with that name; false when it is not listed.
  bool SelectAdapter(std::string_view name);

  // Handlers, as the controls, timers and video windows call them.
  void ToggleDevice();
  void StartVideo();
  void CaptureSnapshot();
  void ApplyFrameRate();
  void ApplyPowerFrequency();
  void ApplyColorMode();
  void ApplySlider(int code, QSlider* slider);
  void ToggleOverlay();
  void ToggleAudio();
  void OpenPtzDialog();
  void OpenDebugDialog();
  void OpenProfileDialog();
  // The image settings of the controls as a profile; nullopt when the frame rate box holds no
  // number (the window says so).
  std::optional<TuningProfile> CurrentProfile();
  // Makes the controls' driver calls for `profile` (journalled as the profile `name`) and shows
  // its settings in the controls; false with a message when no camera is there to take them.
  bool ApplyTuningProfile(const TuningProfile& profile, std::string_view name);
  std::string ProfileFolder() const;
  void RequestInit();
  void ToggleLanguage();
  void ApplyLanguage();
  void HandleTimer(int timerId);
  void SetFullScreen(int enter);
  int HandleVideoPos(int button);
  void HandleSystemCommand(int commandId);
  // Data exchange. true: controls to fields, refusing a frame rate that is not an unsigned
  // number (message, focus to the box, the exchange stops there); false: fields to controls.
  bool UpdateData(bool saveAndValidate);
  // The window's end: video, upgrade, handle, renderer, player, timers, driver. Runs once.
  void Shutdown();
  // Shows the window modally; returns its result once it has ended.
  int Run();
  // SIGINT or SIGTERM: ends the window without asking or checking anything.
  void EndOnSignal();

  // State, for the program and tests.
  LinkSession& Session() { return *session_; }
  RegisterJournal& Journal() { return journal_; }
  // The board as the status readouts name it ("NT99141 version 3"), empty before its first packet.
  std::string CameraText() const;
  VideoPath& Video() { return *videoPath_; }
  Renderer* VideoRenderer() const { return renderer_.get(); }
  AudioPlayer* Player() const { return audioPlayer_.get(); }
  VideoWidget* VideoWindow() const { return videoWindow_; }
  NavigatorWidget* Navigator() const { return navigator_; }
  InstrumentView* Instruments() const { return instrument_; }
  bool FullScreenOn() const { return fullScreen_ != 0; }
  bool EnglishUi() const { return englishUi_ != 0; }
  bool StatusTimerActive() const { return statusTimer_.isActive(); }
  bool AlarmTimerActive() const { return alarmTimer_.isActive(); }
  std::uint32_t FpsValue() const { return fpsValue_; }
  int PowerFreqIndex() const { return powerFreqIndex_; }
  int ColorModeIndex() const { return colorModeIndex_; }
  QRect SavedDialogRect() const { return savedDialogRect_; }

  // Everyday comforts (main_window_comforts.cpp).
  // Ctrl+S: the ready frame into the snapshot folder under a timestamped name, at once; the
  // status line says where, or why not.
  void SnapshotNow();
  // F11: full screen in or out.
  void ToggleFullScreenKey();
  // The Record button: asks for a capture file and records the link into it, or stops.
  void ToggleRecording();
  // Ctrl+R: records at once into the snapshot folder under a timestamped name, or stops.
  void RecordNow();
  // Stops a recording (also at Close and at the window's end); the status line says how it went.
  void StopRecording();
  const StreamRecording& Recording() const { return recording_; }
  // Lists the adapters again (only while none is open), keeping the selected one if still there.
  void RescanAdapters();
  // What the status line under the controls says now.
  QString StatusLine() const;
  QString SnapshotFolder() const;
  SnapshotFormat SnapshotFileFormat() const { return snapshotFormat_; }

 public slots:
  void accept() override;  // the OK command: take the data, then end
  void reject() override;  // Escape and the close command: end
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class StatusWriter;

  void BuildControls();
  void Initialize();
  template <typename T>
  T* Add(int controlId, T* widget);
  QPushButton* AddButton(int controlId, const char* text);
  QLabel* AddLabel(int controlId, const char* text, bool sunken = false);
  QSlider* AddSlider(int controlId);
  void SetControlText(int controlId, std::string_view text);
  void SyncStatusTimer();
  // While a firmware upgrade runs, asks whether to end all the same; true to end.
  bool ConfirmEnd();
  // Escape in full screen: the same request as the video area's double click that leaves.
  void LeaveFullScreen();

  // Everyday comforts (main_window_comforts.cpp).
  void BuildComforts();    // the status line; end of BuildControls
  void RestoreSettings();  // the remembered choices; end of Initialize
  void SaveSettings();     // start of Shutdown
  void ShowStatus(std::string_view text);
  void RememberSnapshotPath(const std::string& path);
  // The frame a snapshot saves: the frozen one while the picture is frozen, else the newest.
  void CopySnapshotFrame(std::vector<std::uint8_t>& copy, int& width, int& height) const;
  // Enabled states and tooltips of the controls by link state and language; the adapter list.
  void UpdateControlStates();
  void FillAdapterCombo();
  std::string AudioBoxText(bool english) const;
  void SizeForBothLanguages();  // end of Initialize
  void StartRecording(const std::string& path);
  void ShowRecordingState();

  MainWindowOptions options_;
  QtPrompts ownPrompts_;
  Prompts* prompts_;
  std::unique_ptr<StatusWriter> statusWriter_;

  // Controls (owned by Qt's parent tree).
  std::map<int, QWidget*> controls_;
  std::vector<QWidget*> tabOrder_;
  NavigatorWidget* navigator_ = nullptr;
  std::array<QSlider*, 5> sliders_{};  // 1023, 1022, 1021, 1020, 1019
  VideoWidget* videoWindow_ = nullptr;
  QComboBox* adapterCombo_ = nullptr;
  QLineEdit* fpsEdit_ = nullptr;
  QButtonGroup* powerFreqGroup_ = nullptr;
  QButtonGroup* colorModeGroup_ = nullptr;
  QSlider* exposureSlider_ = nullptr;
  QWidget* videoArea_ = nullptr;  // holds the video window in the layout
  InstrumentView* instrument_ = nullptr;  // health, inspector, zoom, scopes, freeze (a child)

  // Fields.
  std::uint32_t fpsValue_ = 30;
  int powerFreqIndex_ = 0;
  int colorModeIndex_ = 0;
  QRect savedDialogRect_;
  QRect savedVideoRect_;
  int fullScreen_ = 0;
  int alarmOffShown_ = 0;
  int englishUi_ = 0;
  bool destroyed_ = false;
  int runLevel_ = 0;  // the event loop level of Run's own loop; 0 before Run
  QStatusBar* statusLine_ = nullptr;
  QToolButton* rescanButton_ = nullptr;
  QPushButton* recordButton_ = nullptr;
  StreamRecording recording_;
  QTimer recordingTimer_;  // the elapsed time and size in the status line
  int soundReady_ = 1;         // AudioPlayer::Create's result
  std::string soundFailure_;   // why there is no sound output, where known
  QString snapshotFolder_;  // empty: the working folder
  SnapshotFormat snapshotFormat_ = SnapshotFormat::Bmp;

  // Owned parts, in the order they are made; torn down by Shutdown in its own order.
  // Every register write of the window's drivers and dialogs; outlives the session and its driver.
  RegisterJournal journal_;
  std::unique_ptr<RendererBackend> rendererBackend_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<AudioPlayer> audioPlayer_;
  std::unique_ptr<VideoPath> videoPath_;
  std::unique_ptr<LinkSession> session_;
  QTimer statusTimer_;
  QTimer alarmTimer_;
};

}  // namespace tessaro
