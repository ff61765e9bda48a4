// The window's recording controls over the session's recording.
#include "app/recording_controls.h"

#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/status_line.h"
#include "app/ui_basics.h"
#include "app/window_texts.h"
#include "base/file_io.h"
#include "base/prompts.h"
#include "media/video_file.h"
#include "session/bench_session.h"
#include "video/bmp_writer.h"

namespace tessaro {

using namespace window_texts;

// As a child of the window this object is deleted with it. The button and the shortcut differ on
// purpose: the button asks for a file name, Ctrl+R starts at once.
RecordingControls::RecordingControls(BenchSession& session, Prompts& prompts, StatusLine& status,
                                     std::function<QString()> folder, QWidget* window)
    : QObject(window),
      session_(session),
      prompts_(prompts),
      status_(status),
      folder_(std::move(folder)),
      button_(new QPushButton) {
  button_->setAutoDefault(false);
  connect(button_, &QPushButton::clicked, this, [this] { ToggleRecording(); });
  // The tick does more than refresh the status line: ShowState also ends a recording that failed
  // or is running out of disk space, so the timer has to run for as long as a recording does.
  connect(&timer_, &QTimer::timeout, this, [this] { ShowState(); });
  auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), window);
  connect(recordKey, &QShortcut::activated, this, [this] { RecordNow(); });
}

RecordingControls::~RecordingControls() = default;

// A video file is held here in video_, a capture is held by the session; either one counts as
// recording.
bool RecordingControls::Active() const { return video_ != nullptr || session_.Recording().active; }

// The name chosen decides what is recorded: its suffix selects a capture of the session or a video
// file of the picture. A cancelled dialog or a closed session ends the call without a message.
void RecordingControls::ToggleRecording() {
  if (Active()) {
    StopRecording();
    return;
  }
  if (!session_.IsOpen()) return;
  const std::optional<std::string> path = prompts_.SaveFileName("*.pcap", kRecordSaveFilters);
  if (!path) return;
  // What cannot be written over is refused for that, whatever its name says.
  if (const std::string refusal = NotReplaceableReason(*path); !refusal.empty()) {
    status_.Show([why = *path + ": " + refusal](bool english) {
      return Substitute(Tr(kRecordFailed, english), why);
    });
    return;
  }
  const Result<RecordingKind> kind = RecordingKindFor(*path);
  if (!kind.Ok()) {
    prompts_.Message(Substitute(Tr(kRecordUnknownSuffix, english_), *path));
    return;
  }
  if (*kind == RecordingKind::kCapture) {
    StartRecording(*path);
  } else {
    StartVideoFile(*path, *kind);
  }
}

// Starts without asking for anything, so it always makes a capture, in the folder given by
// folder_. Unlike the button, it explains itself on the status line when no device is open.
void RecordingControls::RecordNow() {
  if (Active()) {
    StopRecording();
    return;
  }
  if (!session_.IsOpen()) {
    status_.Show([](bool english) {
      return Substitute(Tr(kRecordFailed, english), Tr(kNeedsAdapter, english));
    });
    return;
  }
  // The snapshot's timestamped name with the capture file's ending.
  std::string name = SnapshotFileName(std::chrono::system_clock::now(), SnapshotFormat::Bmp);
  // Swaps the last four characters, the ".bmp" of the snapshot name, for ".pcap": "a.bmp" becomes
  // "a.pcap". A snapshot format with an ending of another length would break this.
  name.replace(name.size() - 4, 4, ".pcap");
  StartRecording((folder_() + '/').toStdString() + name);
}

void RecordingControls::StartRecording(const std::string& path) {
  if (Result<void> started = session_.StartRecording(path); !started.Ok()) {
    status_.Show([why = started.Reason()](bool english) {
      return Substitute(Tr(kRecordFailed, english), why);
    });
    return;
  }
  // Started only after success, so a failed start leaves no timer behind. ShowState fills the
  // status line now instead of half a second later, and may already end the recording if space is
  // short.
  timer_.start(500);
  ShowState();
  Update(open_, english_);
}

void RecordingControls::StartVideoFile(const std::string& path, RecordingKind kind) {
  // The picture the window shows is what goes into the file: the video must be on.
  if (!session_.VideoRunning()) {
    status_.Show([](bool english) {
      return Substitute(Tr(kRecordFailed, english), Tr(kRecordNeedsVideo, english));
    });
    return;
  }
  Result<std::unique_ptr<VideoFileWriter>> started = VideoFileWriter::Start(session_, path, kind);
  if (!started.Ok()) {
    status_.Show([why = started.Reason()](bool english) {
      return Substitute(Tr(kRecordFailed, english), why);
    });
    return;
  }
  // From here on Active() is true; it has to be set before Update, which picks the button's text
  // by it. videoStart_ is the base for every elapsed time shown for this file.
  video_ = std::move(*started);
  videoStart_ = std::chrono::steady_clock::now();
  timer_.start(500);
  ShowState();
  Update(open_, english_);
}

// Needs video_ to be set; StopRecording and ShowState check that before they call.
void RecordingControls::StopVideoFile() {
  timer_.stop();
  // Taking the writer out of video_ first makes Active() false, so the Update at the end shows the
  // record button again, also when Finish fails. The writer itself lives until this function
  // returns.
  std::unique_ptr<VideoFileWriter> writer = std::move(video_);
  const std::string path = writer->Path();
  const auto elapsed = std::chrono::steady_clock::now() - videoStart_;
  const Result<VideoFileReport> done = writer->Finish();
  if (done.Ok()) {
    const VideoFileReport report = *done;
    // The text is made from copies and takes the language as an argument, so it does not depend on
    // the locals of this call. Lost frames are reported beside those written.
    status_.Show([path, elapsed, report](bool english) {
      return Substitute(Tr(kRecordedVideo, english), path, ElapsedText(elapsed),
                        SizeText(report.bytes), std::to_string(report.frames),
                        std::to_string(report.lost));
    });
  } else {
    status_.Show([why = done.Reason()](bool english) {
      return Substitute(Tr(kRecordFailed, english), why);
    });
  }
  Update(open_, english_);
}

void RecordingControls::StopRecording() {
  if (video_) {
    StopVideoFile();
    return;
  }
  // With nothing recording there is nothing to stop, and the status line keeps the message it has.
  if (!session_.Recording().active) return;
  timer_.stop();
  const Result<RecordingStatus> stopped = session_.StopRecording();
  if (stopped.Ok()) {
    const RecordingStatus done = *stopped;
    status_.Show([done](bool english) {
      return Substitute(Tr(kRecorded, english), done.path, ElapsedText(done.elapsed),
                        SizeText(done.bytes));
    });
  } else {
    status_.Show([why = stopped.Reason()](bool english) {
      return Substitute(Tr(kRecordFailed, english), why);
    });
  }
  Update(open_, english_);
}

// For a recording the session reports as ended: it is not stopped again here, only the timer, the
// status line and the button follow, with the event supplying the reason.
void RecordingControls::RecordingEnded(const SessionEvent& event) {
  timer_.stop();
  status_.Show([event](bool english) { return EventText(event, english); });
  Update(open_, english_);
}

// Puts the progress of a video file into the form of a capture's status, so that ShowState can
// handle both kinds alike.
RecordingStatus RecordingControls::Current() const {
  if (!video_) return session_.Recording();
  const VideoFileReport progress = video_->Progress();
  RecordingStatus now;
  now.active = true;
  now.path = video_->Path();
  now.elapsed = std::chrono::steady_clock::now() - videoStart_;
  now.bytes = progress.bytes;
  now.frames = progress.frames;
  return now;
}

// Runs on every tick and once right after a start. The order matters: a failed video file is ended
// first, then free space is checked, and only a recording that may go on gets its progress shown.
void RecordingControls::ShowState() {
  // A video file that stopped by itself (the board changed its size) ends with that reason.
  if (video_ && !video_->Failure().empty()) {
    StopVideoFile();
    return;
  }
  const RecordingStatus now = Current();
  if (!now.active) return;
  // A recording writes tens of MB a second: it ends whole before the disk is full.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(now.path).parent_path();
  // A bare file name has an empty parent path, so "a.pcap" is measured in the current directory
  // and "/data/a.pcap" in "/data".
  const std::filesystem::space_info space =
      std::filesystem::space(folder.empty() ? std::filesystem::path(".") : folder, error);
  // Not knowing the free space is no reason to stop: the recording goes on and its progress is
  // shown without that figure.
  if (error) {
    status_.Show([now](bool english) {
      return Substitute(Tr(kRecording, english), now.path, ElapsedText(now.elapsed),
                        SizeText(now.bytes));
    });
    return;
  }
  // What the process itself may still use, which can be less than all the free space on the disk.
  const std::uint64_t free = space.available;
  // Exactly the margin left still counts as enough. The timer stops first, as this tick ends the
  // recording.
  if (free < freeSpaceMargin_) {
    timer_.stop();
    if (video_) {
      // The same end as a capture's, with the margin said first.
      const std::string margin = SizeText(freeSpaceMargin_);
      // Not done through StopVideoFile, whose message would not mention the disk. The size comes
      // from the finished file's report, while path and time are those read at the start of this
      // tick.
      std::unique_ptr<VideoFileWriter> writer = std::move(video_);
      const Result<VideoFileReport> done = writer->Finish();
      if (done.Ok()) {
        status_.Show([now, free, margin, bytes = done->bytes](bool english) {
          return Substitute(Tr(kRecordedLowSpace, english), now.path, ElapsedText(now.elapsed),
                            SizeText(bytes), SizeText(free), margin);
        });
      } else {
        status_.Show([why = done.Reason()](bool english) {
          return Substitute(Tr(kRecordFailed, english), why);
        });
      }
      Update(open_, english_);
      return;
    }
    const Result<RecordingStatus> stopped = session_.StopRecording();
    const std::string margin = SizeText(freeSpaceMargin_);
    if (stopped.Ok()) {
      const RecordingStatus done = *stopped;
      status_.Show([done, free, margin](bool english) {
        return Substitute(Tr(kRecordedLowSpace, english), done.path, ElapsedText(done.elapsed),
                          SizeText(done.bytes), SizeText(free), margin);
      });
    } else {
      status_.Show([why = stopped.Reason()](bool english) {
        return Substitute(Tr(kRecordFailed, english), why);
      });
    }
    Update(open_, english_);
    return;
  }
  status_.Show([now, free](bool english) {
    return Substitute(Tr(kRecordingWithSpace, english), now.path, ElapsedText(now.elapsed),
                      SizeText(now.bytes), SizeText(free));
  });
}

// Remembers both values, so that the methods above can call it with open_ and english_ to refresh
// the button after a recording starts or ends. The tip names the folder that Ctrl+R records into,
// or says that a device is needed.
void RecordingControls::Update(bool adapterOpen, bool english) {
  open_ = adapterOpen;
  english_ = english;
  button_->setEnabled(adapterOpen);
  button_->setText(FromUtf8(Tr(Active() ? kStopRecordButton : kRecordButton, english)));
  button_->setToolTip(adapterOpen
                          ? FromUtf8(Substitute(Tr(kRecordTip, english), folder_().toStdString()))
                          : FromUtf8(Tr(kNeedsAdapter, english)));
}

}  // namespace tessaro
