// CTessaroDlg: the main window. Owns the link, the video path, the renderer with the two video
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

#include "app/link_session.h"
#include "app/qt_prompts.h"
#include "app/status_logic.h"
#include "audio/my_sound.h"
#include "audio/sound_buffer.h"
#include "link/video_path.h"
#include "video/my_ddraw.h"
#include "video/renderer_backend.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tessaro {

class CMyWnd;
class CWndSmall;

inline constexpr int kTemplateId = 102;
inline constexpr int kStatusTimerId = 1000;
inline constexpr int kAlarmTimerId = 1003;
inline constexpr int kStatusTimerMs = 1000;
inline constexpr int kAlarmTimerMs = 200;
inline constexpr int kAboutCommandId = 16;
inline constexpr int kEndScroll = 8;  // the notification a slider gives when an action is over
inline constexpr std::string_view kOverlayOnCommand = "Overlay";
inline constexpr std::string_view kOverlayOffCommand = "!Overlay";
inline constexpr std::string_view kCaptureFilter = "file(*.bmp) | *.bmp||";
inline constexpr std::string_view kSnapshotFailedText = "Snapshot Failed";

// The property every control carries: its id in the window template.
inline constexpr const char* kControlIdProperty = "controlId";

// What the window is built with. Empty members take the program's own parts.
struct DlgOptions {
  // The renderer's backend for the video window (default: OpenGL in the window).
  std::function<std::unique_ptr<RendererBackend>(CMyWnd&)> rendererBackend;
  // The sound output (default: SDL2).
  SoundDeviceFactory soundDevice;
  std::string audioDumpPath = CMySound::kDefaultDumpPath;
  // Devices offered before the simulated board (default: libpcap's list).
  std::optional<std::vector<DeviceInfo>> devices;
  // Link hooks (default: the program's opener, driver factory and upgrade owner).
  std::optional<LinkSessionHooks> linkHooks;
  SimConfig simConfig;
  Prompts* prompts = nullptr;  // default: message boxes and file dialogs of this window
  Pacer* pacer = nullptr;      // pauses between register writes; default: real sleeps
};

class CTessaroDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CTessaroDlg(DlgOptions options = {}, QWidget* parent = nullptr);
  ~CTessaroDlg() override;

  // The control with that template id (null for an unknown id).
  QWidget* Control(int controlId) const;
  QString ControlText(int controlId) const;

  // Selects the adapter list entry with that name; false when it is not listed.
  bool SelectAdapter(std::string_view name);

  // Handlers, as the controls, timers and video windows call them.
  void OnOpenDev();
  void OnVideo();
  void OnCapture();
  void OnSetFps();
  void OnSetPowerFrequency();
  void OnSetColorMode();
  void OnHScroll(int code, QSlider* slider);
  void OnOverlay();
  void OnAudio();
  void OnPtz();
  void OnDebug();
  void OnInit();
  void OnLanguage();
  void ApplyLanguage();
  void OnTimer(int timerId);
  void OnFullScreen(int enter);
  int OnVideoPos(int button);
  void OnSysCommand(int commandId);
  // Data exchange. true: controls to fields, refusing a frame rate that is not an unsigned
  // number (message, focus to the box, the exchange stops there); false: fields to controls.
  bool UpdateData(bool saveAndValidate);
  // The window's end: video, upgrade, handle, renderer, player, timers, driver. Runs once.
  void OnDestroy();

  // State, for the program and tests.
  LinkSession& Session() { return *session_; }
  VideoPath& Video() { return *videoPath_; }
  CMyDDraw* Renderer() const { return renderer_.get(); }
  CMySound* AudioPlayer() const { return audioPlayer_.get(); }
  CMyWnd* VideoWindow() const { return videoWindow_; }
  CWndSmall* SmallWindow() const { return smallWindow_; }
  bool FullScreenOn() const { return fullScreen_ != 0; }
  bool EnglishUi() const { return englishUi_ != 0; }
  bool StatusTimerActive() const { return statusTimer_.isActive(); }
  bool AlarmTimerActive() const { return alarmTimer_.isActive(); }
  std::uint32_t FpsValue() const { return fpsValue_; }
  int PowerFreqIndex() const { return powerFreqIndex_; }
  int ColorModeIndex() const { return colorModeIndex_; }
  QRect SavedDialogRect() const { return savedDialogRect_; }

 public slots:
  void accept() override;  // the OK command: take the data, then end
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class StatusWriter;

  void BuildControls();
  void OnInitDialog();
  template <typename T>
  T* Add(int controlId, T* widget);
  QPushButton* AddButton(int controlId, const char* text);
  QLabel* AddLabel(int controlId, const char* text, bool sunken = false);
  QSlider* AddSlider(int controlId);
  void SetControlText(int controlId, std::string_view text);
  void SyncStatusTimer();

  DlgOptions options_;
  QtPrompts ownPrompts_;
  Prompts* prompts_;
  std::unique_ptr<StatusWriter> statusWriter_;

  // Controls (owned by Qt's parent tree).
  std::map<int, QWidget*> controls_;
  std::vector<QWidget*> tabOrder_;
  CWndSmall* smallWindow_ = nullptr;
  std::array<QSlider*, 5> sliders_{};  // 1023, 1022, 1021, 1020, 1019
  CMyWnd* videoWindow_ = nullptr;
  QComboBox* adapterCombo_ = nullptr;
  QLineEdit* fpsEdit_ = nullptr;
  QButtonGroup* powerFreqGroup_ = nullptr;
  QButtonGroup* colorModeGroup_ = nullptr;
  QSlider* exposureSlider_ = nullptr;
  QWidget* videoArea_ = nullptr;  // holds the video window in the layout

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

  // Owned parts, in the order they are made; torn down by OnDestroy in its own order.
  std::unique_ptr<RendererBackend> rendererBackend_;
  std::unique_ptr<CMyDDraw> renderer_;
  std::unique_ptr<CMySound> audioPlayer_;
  std::unique_ptr<VideoPath> videoPath_;
  std::unique_ptr<LinkSession> session_;
  QTimer statusTimer_;
  QTimer alarmTimer_;
};

}  // namespace tessaro
