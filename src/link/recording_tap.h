// A capture handle that records the whole conversation on its way through: every frame it sends
// and every frame it reads, in the order they pass, to a capture file that can be started and
// stopped while the link runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "link/capture_handle.h"
#include "link/pcap_recorder.h"

namespace tessaro {

class RecordingTap final : public CaptureHandle {
 public:
  explicit RecordingTap(CaptureHandle& inner) : inner_(inner) {}

  // Starts writing to `recorder`, already open; it stays the caller's and must outlive Detach.
  void Attach(PcapRecorder* recorder);
  // Stops writing; afterwards the caller may close the recorder. The first write error, empty
  // when every frame was written.
  std::string Detach();
  // The first write error of the current recording; recording stops at it.
  std::string Failure() const;
  bool Recording() const;
  // Frames written to the current recording so far.
  std::uint64_t Records() const;

  // Frames sent are recorded only when the link took them.
  Result<void> Send(std::span<const std::uint8_t> frame) override;
  int Next(CapturedFrame& frame) override;
  // While nothing records, the inner link's batch as it stands: no step per frame.
  int NextBatch(int maxFrames, FrameVisitor visit, void* context) override;
  void BreakLoop() override { inner_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return inner_.Name(); }
  std::string LastError() const override { return inner_.LastError(); }

 private:
  void Record(std::span<const std::uint8_t> bytes, std::uint32_t wireLength);

  CaptureHandle& inner_;
  // Sending and reading run on different threads; the lock keeps each record whole and in the
  // order the frames passed.
  mutable std::mutex lock_;
  PcapRecorder* recorder_ = nullptr;
  // Read without the lock so that a link that is not being recorded pays nothing per frame.
  std::atomic<bool> attached_{false};
  std::string failure_;
};

}  // namespace tessaro
