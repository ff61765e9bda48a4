// Recording the link from the window: the Record button under PTZ and Ctrl+R, the time and size
// in the status line while it runs, and how it ended.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class QPushButton;
class QWidget;

namespace tessaro {

class BenchSession;
class Prompts;
class StatusLine;
struct SessionEvent;

// The Record dialog's filter.
inline constexpr std::string_view kRecordFilters = "capture file (*.pcap)|*.pcap||";

class RecordingControls : public QObject {
  Q_OBJECT

 public:
  // `folder` names where Ctrl+R records (the snapshot folder).
  RecordingControls(BenchSession& session, Prompts& prompts, StatusLine& status,
                    std::function<QString()> folder, QWidget* window);

  QPushButton* Button() const { return button_; }

  // The Record button: asks for a capture file and records into it, or stops.
  void ToggleRecording();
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
  void ShowState();

  BenchSession& session_;
  Prompts& prompts_;
  StatusLine& status_;
  std::function<QString()> folder_;
  QPushButton* button_;
  QTimer timer_;  // the elapsed time and size in the status line
  bool open_ = false;
  bool english_ = false;
  std::uint64_t freeSpaceMargin_ = kDefaultFreeSpaceMargin;
};

}  // namespace tessaro
