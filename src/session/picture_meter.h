// The picture measurements of the shown frames, for every front end: region statistics, focus
// with its peak and last minute, PSNR against a reference and the difference picture, computed
// on a worker thread of its own from at most one copy of a shown frame per refresh.
//
// Threads: the display thread only copies a frame when the worker asked for one; the worker
// measures and publishes; any other thread sets the region and the reference and reads the
// latest reading without waiting for a measurement.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "link/video_path.h"
#include "link/video_sinks.h"
#include "video/focus_tracker.h"
#include "video/frame_measure.h"
#include "video/reference_picture.h"
#include "video/shown_frame_store.h"

namespace tessaro {

class BenchSession;

// How often the window refreshes its measurements.
inline constexpr std::chrono::milliseconds kMeterWindowPeriod{100};
// The amplification of the difference picture unless asked otherwise.
inline constexpr int kDefaultDifferenceGain = 8;

// What the meter published last.
struct PictureReading {
  std::uint64_t sequence = 0;     // readings published so far
  std::uint64_t frameNumber = 0;  // the frame's place in the stream (0 for a held frame)
  int width = 0;                  // the frame measured; 0 before the first
  int height = 0;
  bool held = false;                  // a frame the front end holds (a frozen picture)
  std::optional<FrameRegion> region;  // the region asked for; none: the whole frame
  FrameMeasurement measurement;       // measurement.region: what was measured of it
  // The focus score's peak since the last reset (or change of region), and the last minute of
  // scores, oldest first.
  bool hasPeak = false;
  double focusPeak = 0;
  std::vector<FocusSample> history;
  // The reference: its geometry, whether it came from a file, and why PSNR is missing or the
  // last reference was refused (empty when neither).
  bool referenceSet = false;
  int referenceWidth = 0;
  int referenceHeight = 0;
  bool referenceFromFile = false;
  std::string referenceProblem;
  // A difference picture of this frame can be taken (TakeDifference).
  bool differenceReady = false;
};

// Counts for tests and benchmarks.
struct MeterCounts {
  std::uint64_t framesShown = 0;   // frames the display thread offered the meter
  std::uint64_t requests = 0;      // refreshes: each asks for one copy
  std::uint64_t copies = 0;        // frames the display thread copied
  std::uint64_t measurements = 0;  // measurements made (new frames and changed settings)
};

class PictureMeter {
 public:
  // Registers with the session's shown frames and starts the worker, measuring up to once per
  // `period`. The session must outlive the meter, or Stop must come first.
  explicit PictureMeter(BenchSession& session,
                        std::chrono::milliseconds period = kMeterWindowPeriod);
  ~PictureMeter();
  PictureMeter(const PictureMeter&) = delete;
  PictureMeter& operator=(const PictureMeter&) = delete;

  // Lets go of the session's frames, then ends the worker. Safe to call twice.
  void Stop();

  // Whether shown frames are asked for (a window whose measurements nobody looks at pauses).
  void SetRunning(bool running);

  // Copies every shown frame rather than one per period, the newest replacing one not yet
  // measured, so that the last frame of a stream is always measured (a replay, which plays at
  // the disk's pace). Costs a frame copy on the display thread per frame.
  void MeasureEveryFrame();
  // In that mode: the number of the last frame offered for measuring (0 before the first).
  std::uint64_t LastOfferedFrame() const;

  // The region to measure; none: the whole frame. A change starts the focus peak and history
  // again, and the frame held last is measured anew at once.
  void SetRegion(std::optional<FrameRegion> region);
  std::optional<FrameRegion> Region() const;

  // The reference, from the frame measured last, from a frame's UYVY bytes (the window's
  // frozen picture), or from a BMP or PNG snapshot of the frame's geometry. A refused one
  // leaves the reference as it was and says why.
  [[nodiscard]] Result<void> SetReferenceFromLatest();
  [[nodiscard]] Result<void> SetReferenceFromFrame(std::span<const std::uint8_t> uyvy, int width,
                                                   int height);
  [[nodiscard]] Result<void> LoadReference(const std::string& path);
  [[nodiscard]] Result<void> LoadReference(const std::string& path, int width, int height);
  void ClearReference();

  void ResetFocusPeak();

  // The difference picture |live - reference| times `gain`, made with each measurement while on.
  void SetDifference(bool on, int gain = kDefaultDifferenceGain);

  // Measures this frame (the window's frozen picture) instead of the stream, until released.
  [[nodiscard]] Result<void> HoldFrame(std::span<const std::uint8_t> uyvy, int width, int height);
  void ReleaseFrame();

  // The latest reading, copied into `out` (whose storage is reused); true when it is newer than
  // the one `out` held.
  bool Latest(PictureReading& out) const;
  // The newest difference picture, when one newer than `frame` exists (buffers are traded).
  bool TakeDifference(InspectedFrame& frame);

  MeterCounts Counts() const;
  std::chrono::milliseconds Period() const { return period_; }

 private:
  class Tap;

  // What the front ends ask of the worker, one type per kind, carried out in the order asked.
  // Requests of one slot replace each other while they wait (a later region, reference,
  // difference setting, hold or release makes an earlier one moot).
  enum class Slot { kNone, kRegion, kReference, kDifference, kHold };
  struct RegionRequest {
    static constexpr Slot kSlot = Slot::kRegion;
    std::optional<FrameRegion> region;
  };
  struct ReferenceFromLatestRequest {
    static constexpr Slot kSlot = Slot::kReference;
  };
  struct ReferenceFromBytesRequest {
    static constexpr Slot kSlot = Slot::kReference;
    std::vector<std::uint8_t> bytes;  // copied on the caller's thread, converted on the worker
    int width = 0;
    int height = 0;
  };
  struct LoadedReferenceRequest {
    static constexpr Slot kSlot = Slot::kReference;
    ReferencePicture picture;  // read on the caller's thread
  };
  struct ClearReferenceRequest {
    static constexpr Slot kSlot = Slot::kReference;
  };
  struct RefusedReferenceRequest {
    static constexpr Slot kSlot = Slot::kNone;
    std::string reason;  // a reference refused on the caller's thread, for the reading
  };
  struct ResetPeakRequest {
    static constexpr Slot kSlot = Slot::kNone;
  };
  struct DifferenceRequest {
    static constexpr Slot kSlot = Slot::kDifference;
    bool on = false;
    int gain = kDefaultDifferenceGain;
  };
  struct HoldRequest {
    static constexpr Slot kSlot = Slot::kHold;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
  };
  struct ReleaseRequest {
    static constexpr Slot kSlot = Slot::kHold;
  };
  using Request =
      std::variant<RegionRequest, ReferenceFromLatestRequest, ReferenceFromBytesRequest,
                   LoadedReferenceRequest, ClearReferenceRequest, RefusedReferenceRequest,
                   ResetPeakRequest, DifferenceRequest, HoldRequest, ReleaseRequest>;

  // Any thread: queues `request` and wakes the worker.
  void Ask(Request request);

  // Worker thread.
  void Run();
  void Measure(bool newFrame);
  void ApplyRequests(std::unique_lock<std::mutex>& lock);
  // Carries out one request; true when the frame measured last must be measured again.
  bool Apply(Request& request);
  void Publish();
  // Display thread (through the tap).
  void FrameShown(const ShownFrame& frame);

  BenchSession* session_;
  const std::chrono::milliseconds period_;
  std::unique_ptr<Tap> tap_;

  // The display thread's copy, asked for by the worker.
  std::atomic<bool> wanted_{false};
  std::atomic<bool> everyFrame_{false};
  std::atomic<std::uint64_t> lastOffered_{0};
  std::mutex copyLock_;                                 // copy_, copyNumber_, the copy's geometry
  InspectedFrame copy_{InspectedFrame::Unallocated{}};  // made at the first refresh
  std::uint64_t copyNumber_ = 0;

  // What the front ends ask for, and the worker's wake-up.
  mutable std::mutex orderLock_;  // every field down to stop_
  std::condition_variable wake_;
  bool running_ = true;
  bool copyReady_ = false;
  std::vector<Request> pending_;       // oldest first
  std::optional<FrameRegion> region_;  // the region last asked for, as Region() gives it
  bool stop_ = false;
  // The geometry of the frame measured last, for references from files (0: none yet).
  int measuredWidth_ = 0;
  int measuredHeight_ = 0;

  // The worker's own state.
  FrameMeasure measure_;
  InspectedFrame frame_{InspectedFrame::Unallocated{}};  // the frame measured last
  bool allocated_ = false;  // worker: copy_ and frame_ have their storage
  std::uint64_t frameNumber_ = 0;
  bool haveFrame_ = false;
  bool held_ = false;
  std::optional<FrameRegion> workRegion_;
  ReferencePicture reference_;
  bool referenceFromFile_ = false;
  std::string referenceProblem_;
  bool workDifferenceOn_ = false;
  int workGain_ = kDefaultDifferenceGain;
  FocusTracker focus_;
  PictureReading reading_;
  std::vector<std::uint8_t> differenceWork_;  // made at the first difference picture

  // What the worker published.
  mutable std::mutex readingLock_;  // published_
  PictureReading published_;
  std::mutex differenceLock_;  // the four fields below
  std::vector<std::uint8_t> difference_;
  int differenceWidth_ = 0;
  int differenceHeight_ = 0;
  std::uint64_t differenceSequence_ = 0;

  std::atomic<std::uint64_t> framesShown_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> copies_{0};
  std::atomic<std::uint64_t> measurements_{0};

  std::thread worker_;
};

// The readout beside the window's "PSNR:" label: "Y 38.21 dB / RGB 36.90 dB", "∞" for an
// identical picture, empty while there is no PSNR.
std::string PsnrReadoutText(const FrameMeasurement& measurement);

}  // namespace tessaro
