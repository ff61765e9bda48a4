// The capture file player. The index is made by the receive path's own reassembly (a VideoPath
// fed the file once), so a frame here is exactly what the window completes; libpcap reads the
// file through its stdio stream, whose position at each record is the record's offset, and a
// seek moves that stream.
#include "link/capture_replay.h"

#include <pcap/pcap.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "link/pcap_capture.h"
#include "link/protocol.h"
#include "link/video_path.h"

namespace tessaro {

namespace {

// Both parts of the capture header's time are joined into one count of microseconds, so marks can
// be subtracted from each other directly when the pace is worked out.
std::chrono::microseconds StampOf(const pcap_pkthdr& header) {
  return std::chrono::seconds(header.ts.tv_sec) + std::chrono::microseconds(header.ts.tv_usec);
}

}  // namespace

// Declared outside the unnamed namespace because the header befriends tessaro::ReplayHandle; a
// class inside it would be another type, without access to the player's private Next() and lock_.
class ReplayHandle final : public CaptureHandle {
 public:
  ReplayHandle(std::shared_ptr<CaptureReplay> replay, std::string name)
      : replay_(std::move(replay)), name_(std::move(name)) {}

  // The attempt is counted under the player's lock, then refused, so a sender gets a failure and
  // SendAttempts() shows that it tried.
  Result<void> Send(std::span<const std::uint8_t>) override {
    {
      std::lock_guard lock(replay_->lock_);
      ++replay_->sendAttempts_;
    }
    return Fail(FailureKind::kState,
                name_ + " is a capture file replayed read-only; nothing can be sent on it");
  }
  int Next(CapturedFrame& frame) override { return replay_->Next(frame); }
  void BreakLoop() override { replay_->BreakLoop(); }
  std::string Name() const override { return name_; }
  std::string LastError() const override {
    std::lock_guard lock(replay_->lock_);
    return replay_->error_;
  }

 private:
  // Shared ownership keeps the player, and with it the open pcap stream, alive as long as the
  // handle.
  std::shared_ptr<CaptureReplay> replay_;
  std::string name_;
};

Result<std::shared_ptr<CaptureReplay>> CaptureReplay::Open(const std::string& path,
                                                           bool hostFrames) {
  struct stat info {};
  // A pipe or device is turned away here: the index pass reads to the end and must then go back,
  // which needs a seekable file.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Fail(FailureKind::kFile, path + ": not a regular capture file (a player seeks in it)");
  char errorText[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(path.c_str(), errorText);
  if (pcap == nullptr) return Fail(FailureKind::kFile, path + ": " + errorText);
  // The constructor is private, so make_shared cannot reach it. From the next line on the
  // destructor closes pcap, whichever return is taken below.
  std::shared_ptr<CaptureReplay> replay(new CaptureReplay);
  replay->pcap_ = pcap;
  replay->path_ = path;
  replay->hostFrames_ = hostFrames;
  if (const int linkType = pcap_datalink(pcap); linkType != DLT_EN10MB) {
    const char* linkName = pcap_datalink_val_to_name(linkType);
    return Fail(FailureKind::kFile,
                path + ": a capture of link type " +
                    (linkName != nullptr ? std::string(linkName) : std::to_string(linkType)) +
                    ", not Ethernet");
  }

  // The receive path's reassembly says where each frame completes.
  VideoPath reassembly(nullptr, nullptr);
  std::FILE* file = pcap_file(pcap);
  // Opening has already consumed the file header, so this position is the first record.
  replay->firstRecord_ = ftello(file);
  std::int64_t begin = replay->firstRecord_;
  std::uint64_t completed = 0;
  // A recording begins in the middle of a frame: what completes before the line numbers first
  // start again is part of a frame, not one the file holds.
  int previousLine = -1;
  bool frameStartSeen = false;
  for (;;) {
    // Taken before the read, since pcap_next_ex leaves the stream at the following record.
    const std::int64_t offset = ftello(file);
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(pcap, &header, &data);
    if (result == PCAP_ERROR_BREAK) break;
    if (result != 1) return Fail(FailureKind::kFile, path + ": " + pcap_geterr(pcap));
    const std::span<const std::uint8_t> bytes(data, header->caplen);
    // Next() skips the same records, so no mark can end on a record that playback withholds.
    if (!hostFrames && IsHostFrame(bytes)) continue;
    if (const VideoLayout* layout = LayoutForLength(header->len)) {
      VideoPacketView view;
      if (ParseVideoPacket(bytes, *layout, view) && view.addressValid &&
          view.lineNumber <= layout->height) {
        if (view.lineNumber < previousLine) frameStartSeen = true;
        previousLine = view.lineNumber;
      }
    }
    reassembly.HandlePacket(bytes, header->len);
    // A rise in the completed count is how the index learns that the record just handled ended a
    // frame.
    const std::uint64_t now = reassembly.Stats().framesCompleted;
    if (now != completed) {
      completed = now;
      if (frameStartSeen)
        replay->marks_.push_back(ReplayFrameMark{begin, offset, StampOf(*header)});
      // Moves on after unmarked completions too, so the first mark does not reach back into the
      // partial frame. What follows a completing record, such as the frame's last line, counts to
      // the next mark.
      begin = ftello(file);
    }
  }
  // The pass above ran to the end of the file; seeking back also clears the stream's end-of-file
  // state, so that playback can read again.
  if (fseeko(file, replay->firstRecord_, SEEK_SET) != 0)
    return Fail(FailureKind::kFile, path + ": cannot go back to its start");
  return replay;
}

CaptureReplay::~CaptureReplay() {
  if (pcap_ != nullptr) pcap_close(pcap_);
}

// shared_from_this() needs a player already owned by a shared_ptr, which Open() guarantees.
// Handles share one file position, so two readers would take records from each other.
std::unique_ptr<CaptureHandle> CaptureReplay::MakeHandle(std::string name) {
  return std::make_unique<ReplayHandle>(shared_from_this(), std::move(name));
}

void CaptureReplay::Play() {
  std::lock_guard lock(lock_);
  if (atEnd_ && !marks_.empty()) pendingSeek_ = 0;  // from the end: from the start again
  atEnd_ = false;
  playing_ = true;
  anchored_ = false;
  changed_.notify_all();
}

void CaptureReplay::Pause() {
  std::lock_guard lock(lock_);
  // Between frames shown_ is already out, so nothing more is delivered; in mid-frame the limit is
  // next_, and its remaining records still go out.
  if (playing_) deliverTo_ = atBoundary_ ? shown_ : next_;  // the frame begun is finished
  playing_ = false;
  changed_.notify_all();
}

void CaptureReplay::Step(int delta) {
  std::lock_guard lock(lock_);
  if (marks_.empty()) return;
  if (playing_) deliverTo_ = atBoundary_ ? shown_ : next_;
  playing_ = false;
  // Counting from a waiting seek lets quick steps add up: with frame 10 shown, two Step(1) calls
  // before the reader acts give 11, then 12.
  const int from = pendingSeek_ >= 0 ? pendingSeek_ : shown_;
  const int to = std::clamp(from + delta, 0, FrameCount() - 1);
  pendingSeek_ = to;
  atEnd_ = false;
  changed_.notify_all();
}

Result<void> CaptureReplay::Seek(int frame) {
  std::lock_guard lock(lock_);
  // With no frames indexed this refuses each number, so pendingSeek_ only ever holds a valid index
  // into marks_.
  if (frame < 0 || frame >= FrameCount()) {
    return Fail(FailureKind::kInvalid, "frame " + std::to_string(frame) + " is outside 0.." +
                                           std::to_string(FrameCount() - 1) + " of " + path_);
  }
  pendingSeek_ = frame;
  atEnd_ = false;
  changed_.notify_all();
  return {};
}

Result<void> CaptureReplay::SetSpeed(double speed) {
  // Zero is let through ahead of the range test; Next() skips pacing for it, so DueLocked() never
  // divides by it.
  if (speed != kAsFastAsItReads && (speed < 0.25 || speed > 4.0))
    return Fail(FailureKind::kInvalid, "a speed is 0.25 to 4, or 0 for as fast as the file reads");
  std::lock_guard lock(lock_);
  speed_ = speed;
  anchored_ = false;  // the pace starts again from the frame where it changed
  changed_.notify_all();
  return {};
}

void CaptureReplay::SetLoop(bool on) {
  std::lock_guard lock(lock_);
  loop_ = on;
  changed_.notify_all();
}

void CaptureReplay::SetLastFrame(int frame) {
  std::lock_guard lock(lock_);
  lastFrame_ = frame;
  changed_.notify_all();
}

void CaptureReplay::SetHoldAtEnd(bool hold) {
  std::lock_guard lock(lock_);
  holdAtEnd_ = hold;
  changed_.notify_all();
}

ReplayPosition CaptureReplay::Position() const {
  std::lock_guard lock(lock_);
  ReplayPosition p;
  p.frame = shown_;
  p.frames = FrameCount();
  if (shown_ >= 0) p.time = marks_[static_cast<std::size_t>(shown_)].time;
  p.playing = playing_;
  p.atEnd = atEnd_;
  p.speed = speed_;
  p.loop = loop_;
  return p;
}

bool CaptureReplay::Holding() const {
  std::lock_guard lock(lock_);
  // At the end the answer is yes at once; the test below covers a pause, where a waiting seek
  // still counts as work to do.
  if (atEnd_) return true;
  // Paused, with the frame begun (or a step's, or a seek's) delivered whole.
  return !playing_ && pendingSeek_ < 0 && (next_ > deliverTo_ || next_ >= FrameCount());
}

int CaptureReplay::SendAttempts() const {
  std::lock_guard lock(lock_);
  return sendAttempts_;
}

void CaptureReplay::BreakLoop() {
  std::lock_guard lock(lock_);
  breakPending_ = true;
  changed_.notify_all();
}

// The caller must hold lock_ and pass a valid index. The anchor is dropped because capture time
// jumps with the position, and due times from the old anchor would be wrong.
void CaptureReplay::JumpLocked(int frame) {
  const std::int64_t to = marks_[static_cast<std::size_t>(frame)].begin;
  if (fseeko(pcap_file(pcap_), to, SEEK_SET) != 0) return;
  next_ = frame;
  atBoundary_ = true;
  anchored_ = false;
}

void CaptureReplay::AnchorLocked(std::chrono::microseconds captureTime) {
  anchorWall_ = std::chrono::steady_clock::now();
  anchorCapture_ = captureTime;
  anchored_ = true;
}

// Capture time since the anchor, divided by the speed: a mark 40 ms after the anchor is due 20 ms
// later at speed 2 and 80 ms later at 0.5. Needs a set anchor and a nonzero speed.
std::chrono::steady_clock::time_point CaptureReplay::DueLocked(const ReplayFrameMark& mark) const {
  const auto since = std::chrono::duration<double, std::micro>(mark.time - anchorCapture_);
  return anchorWall_ +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(since / speed_);
}

int CaptureReplay::Next(CapturedFrame& frame) {
  std::unique_lock lock(lock_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  // Releases the lock while waiting, so that the controls can get in. False means the read
  // time-out has passed; true means a notification or that `until` came first, and the caller must
  // look at the state again.
  const auto wait = [&](std::chrono::steady_clock::time_point until) {
    return changed_.wait_until(lock, std::min(until, deadline)) == std::cv_status::no_timeout ||
           std::chrono::steady_clock::now() < deadline;
  };
  std::FILE* file = pcap_file(pcap_);
  for (;;) {
    // Looked at first and cleared when taken, so a break requested before the call still ends
    // exactly one Next().
    if (breakPending_) {
      breakPending_ = false;
      return kNextBreak;
    }
    // A seek lands at a frame's boundary, so that the reassembly never sees half a frame.
    if (pendingSeek_ >= 0 && atBoundary_) {
      JumpLocked(pendingSeek_);
      // While paused, the limit is the target itself, so just that frame goes out before the
      // stream holds again.
      if (!playing_) deliverTo_ = pendingSeek_;
      pendingSeek_ = -1;
      changed_.notify_all();
    }
    // lastFrame_ is an index and frames a count: 9 gives at most 10 frames, fewer if the file
    // holds fewer.
    const int frames = lastFrame_ >= 0 ? std::min(lastFrame_ + 1, FrameCount()) : FrameCount();
    const bool framesLeft = next_ < frames;
    if (!framesLeft && lastFrame_ >= 0 && !holdAtEnd_ && !loop_ && atBoundary_) {
      atEnd_ = true;  // the last frame asked for is out: the stream ends there
      playing_ = false;
      changed_.notify_all();
      return kNextBreak;
    }
    if (!framesLeft && (holdAtEnd_ || loop_) && atBoundary_) {
      if (loop_ && FrameCount() > 0) {
        JumpLocked(0);
        continue;
      }
      if (!atEnd_) {
        atEnd_ = true;
        playing_ = false;
        changed_.notify_all();
      }
    }
    // Past the last frame, the records left in the file still go out in a plain replay, until
    // libpcap reports the end; holding or looping keeps them back.
    const bool delivering = framesLeft ? (playing_ || next_ <= deliverTo_) : !holdAtEnd_ && !loop_;
    if (!delivering) {
      if (!wait(deadline)) return kNextTimeout;
      continue;
    }
    const std::int64_t offset = ftello(file);
    // The offset is compared before the read, with the same measure the index stored, so the
    // completing record is known while it can still be delayed.
    const bool completes = framesLeft && offset == marks_[static_cast<std::size_t>(next_)].end;
    // The pace: each frame's completing record at its capture time, scaled by the speed.
    if (completes && playing_ && speed_ != kAsFastAsItReads) {
      const ReplayFrameMark& mark = marks_[static_cast<std::size_t>(next_)];
      // The first frame after a start, jump or speed change becomes the anchor, so it is due at
      // once.
      if (!anchored_) AnchorLocked(mark.time);
      const auto due = DueLocked(mark);
      if (std::chrono::steady_clock::now() < due) {
        // Nothing has been read yet, so a time-out here loses no record; the next call finds the
        // same offset.
        if (!wait(due)) return kNextTimeout;
        continue;  // whatever changed (or the time came), look again
      }
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(pcap_, &header, &data);
    if (result == PCAP_ERROR_BREAK) {
      atEnd_ = true;
      playing_ = false;
      changed_.notify_all();
      return kNextBreak;  // the end of the file
    }
    if (result != 1) {
      // Copied while the lock is held, for LastError() to return later.
      error_ = pcap_geterr(pcap_);
      return kNextError;
    }
    frame.bytes = {data, header->caplen};
    frame.wireLength = header->len;
    frame.recorded = StampOf(*header);
    if (completes) {
      shown_ = next_;
      ++next_;
      atBoundary_ = true;
      changed_.notify_all();
    } else {
      atBoundary_ = false;
    }
    // Skipped only after the position state is updated, so atBoundary_ stays true to the stream
    // even for records that are not handed over.
    if (!hostFrames_ && IsHostFrame(frame.bytes)) continue;
    return kNextFrame;
  }
}

}  // namespace tessaro
