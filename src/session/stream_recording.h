// Recording the link from the window: a recording tap in front of the adapter's handle, and a
// capture file written through a temporary name that replaces the target only when stopped
// cleanly (as tessaro-cli record writes it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/file_io.h"
#include "base/result.h"
#include "link/capture_handle.h"
#include "link/pcap_recorder.h"
#include "link/recording_tap.h"

namespace tessaro {

// An adapter's handle with a recording tap in front, owning both; everything the window sends
// and reads passes through the tap.
class TappedHandle final : public CaptureHandle {
 public:
  explicit TappedHandle(std::unique_ptr<CaptureHandle> inner)
      : inner_(std::move(inner)), tap_(*inner_) {}

  RecordingTap& Tap() { return tap_; }
  CaptureHandle& Inner() { return *inner_; }

  Result<void> Send(std::span<const std::uint8_t> frame) override { return tap_.Send(frame); }
  int Next(CapturedFrame& frame) override { return tap_.Next(frame); }
  int NextBatch(int maxFrames, FrameVisitor visit, void* context) override {
    return tap_.NextBatch(maxFrames, visit, context);
  }
  void BreakLoop() override { tap_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return tap_.ReadDrops(drops); }
  std::string Name() const override { return tap_.Name(); }
  std::string LastError() const override { return tap_.LastError(); }

 private:
  std::unique_ptr<CaptureHandle> inner_;  // made before the tap that borrows it
  RecordingTap tap_;
};

class StreamRecording {
 public:
  StreamRecording() = default;
  ~StreamRecording();  // Stop()
  StreamRecording(const StreamRecording&) = delete;
  StreamRecording& operator=(const StreamRecording&) = delete;

  // Starts writing what passes through `tap` to `path`; a target that is a directory, FIFO,
  // device, socket or symbolic link is refused and left alone.
  [[nodiscard]] Result<void> Start(RecordingTap& tap, const std::string& path);
  // Lets go of the tap, closes the file and renames it over the target; fails when the whole
  // recording is not in the file (the target then stays as it was). Nothing to do when not
  // recording.
  [[nodiscard]] Result<void> Stop();
  // Lets go of the tap and removes the temporary file: the target stays as it was.
  void Abandon();

  bool Active() const { return tap_ != nullptr; }
  const std::string& Path() const { return path_; }
  std::chrono::steady_clock::duration Elapsed() const;
  // Bytes in the file so far (what the writer has handed to the system).
  std::uint64_t Bytes() const;
  // Frames in the file so far (of the last recording, once stopped).
  std::uint64_t Frames() const;
  // The first write error of the running recording (a full disk), empty while every frame was
  // written.
  std::string WriteFailure() const;

 private:
  RecordingTap* tap_ = nullptr;
  std::unique_ptr<ReplacingFile> file_;
  std::unique_ptr<PcapRecorder> recorder_;
  std::string path_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::duration length_{};  // of the last recording, once stopped
  std::uint64_t frames_ = 0;                      // of the last recording, once stopped
};

// "0:07", "12:30", "1:02:03".
std::string ElapsedText(std::chrono::steady_clock::duration elapsed);
// "812 B", "3.4 KB", "12.0 MB", "1.2 GB" (powers of 1000).
std::string SizeText(std::uint64_t bytes);

}  // namespace tessaro
