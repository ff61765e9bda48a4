// Recording from the window: the Record button under PTZ (a capture file of the link, or a video
// file of the picture, by the name's suffix) and Ctrl+R (a capture at once), the time and size in
// the status line while it runs, and how it ended.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/recording_keeper.h"

class QPushButton;
class QWidget;

namespace tessaro {

class BenchSession;
class Prompts;
class StatusLine;
class VideoFileWriter;
enum class RecordingKind;
struct SessionEvent;

// The filter of the dialog that opens a capture file.
inline constexpr std::string_view kRecordFilters = "capture file (*.pcap)|*.pcap||";
// The Record dialog's filters: what a name's suffix chooses, as tessaro-cli record chooses it.
inline constexpr std::string_view kRecordSaveFilters =
    "capture file (*.pcap)|*.pcap|video file, lossless (*.mkv)|*.mkv|"
    "video file, H.264 (*.mp4)|*.mp4||";

class RecordingControls : public QObject {
  Q_OBJECT

 public:
  // `folder` names where Ctrl+R records (the snapshot folder).
  RecordingControls(BenchSession& session, Prompts& prompts, StatusLine& status,
                    std::function<QString()> folder, QWidget* window);
  ~RecordingControls() override;

  QPushButton* Button() const { return button_; }

  // The Record button: asks for a file and records into it (a capture file or a video file, by
  // its suffix), or stops.
  void ToggleRecording();
  // A capture file or a video file running.
  bool Active() const;
  // The capture's or the video file's state, in one form.
  RecordingStatus Current() const;
  // Ctrl+R: records at once into the folder under a timestamped name, or stops.
  void RecordNow();
  // Stops a recording (also at Close and at the window's end); the status line says how it went.
  void StopRecording();
  // The session ended the recording by itself (a capture error, a full disk).
  void RecordingEnded(const SessionEvent& event);

  // A recording stops, whole, once less than this is free on its disk (default 1 GiB).
  void SetFreeSpaceMargin(std::uint64_t bytes) { freeSpaceMargin_ = bytes; }
  static constexpr std::uint64_t kDefaultFreeSpaceMargin = 1ULL << 30;

  // Enabled states and texts by link state and language.
  void Update(bool adapterOpen, bool english);

 private:
  void StartRecording(const std::string& path);
  void StartVideoFile(const std::string& path, RecordingKind kind);
  void StopVideoFile();
  void ShowState();

  BenchSession& session_;
  Prompts& prompts_;
  StatusLine& status_;
  std::function<QString()> folder_;
  QPushButton* button_;
  QTimer timer_;                            // the elapsed time and size in the status line
  std::unique_ptr<VideoFileWriter> video_;  // the video file being written, if any
  std::chrono::steady_clock::time_point videoStart_;
  bool open_ = false;
  bool english_ = false;
  std::uint64_t freeSpaceMargin_ = kDefaultFreeSpaceMargin;
};

}  // namespace tessaro
