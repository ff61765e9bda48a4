// Two capture handles joined in memory. Each direction is a bounded ring of frames whose buffers
// are reused, so that nothing is allocated per frame once the ring has warmed up.
#include "link/memory_link.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tessaro {
namespace {

inline constexpr std::size_t kSmallestFrame = 60;

// One direction of the link.
class Direction {
 public:
  explicit Direction(const MemoryLinkOptions& options)
      : options_(options), slots_(options.bufferBytes / kSmallestFrame + 1) {
    spares_.reserve(slots_.size() + 1);  // address space only; never grows while running
  }

  void Push(std::span<const std::uint8_t> frame) {
    std::unique_lock lock(mutex_);
    if (readerGone_) return;  // a cable with nothing on the far end
    auto fits = [&] {
      return readerGone_ ||
             (count_ < slots_.size() && queuedBytes_ + frame.size() <= options_.bufferBytes);
    };
    if (!fits()) {
      if (!options_.blockWhenFull) {
        ++drops_;
        return;  // dropped on the far side, as a full kernel buffer does
      }
      notFull_.wait(lock, fits);
      if (readerGone_) return;
    }
    std::vector<std::uint8_t>& slot = slots_[(head_ + count_) % slots_.size()];
    if (!spares_.empty()) {
      slot.swap(spares_.back());
      spares_.pop_back();
    }
    slot.assign(frame.begin(), frame.end());
    ++count_;
    queuedBytes_ += frame.size();
    notEmpty_.notify_one();
  }

  // Swaps the oldest frame into `current`.
  int Pop(std::vector<std::uint8_t>& current) {
    std::unique_lock lock(mutex_);
    const bool woken = notEmpty_.wait_for(lock, options_.readTimeout,
                                          [&] { return count_ > 0 || breakRequested_; });
    if (breakRequested_) {
      breakRequested_ = false;
      return kNextBreak;
    }
    if (!woken) return kNextTimeout;
    current.swap(slots_[head_]);
    // The reader's previous buffer becomes a spare instead of staying in the slot: buffers
    // then number the most frames ever queued, not one per slot of the whole ring.
    if (slots_[head_].capacity() != 0) {
      spares_.push_back(std::move(slots_[head_]));
      slots_[head_] = {};
    }
    head_ = (head_ + 1) % slots_.size();
    --count_;
    queuedBytes_ -= current.size();
    notFull_.notify_one();
    return kNextFrame;
  }

  void Break() {
    std::lock_guard lock(mutex_);
    breakRequested_ = true;
    notEmpty_.notify_all();
  }

  void ReaderGone() {
    std::lock_guard lock(mutex_);
    readerGone_ = true;
    count_ = 0;
    queuedBytes_ = 0;
    notFull_.notify_all();
  }

  std::uint64_t Drops() {
    std::lock_guard lock(mutex_);
    return drops_;
  }

 private:
  const MemoryLinkOptions options_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::vector<std::vector<std::uint8_t>> slots_;
  std::vector<std::vector<std::uint8_t>> spares_;  // emptied buffers for the next pushes
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t queuedBytes_ = 0;
  std::uint64_t drops_ = 0;
  bool breakRequested_ = false;
  bool readerGone_ = false;
};

struct LinkCore {
  explicit LinkCore(const MemoryLinkOptions& options) : toBoard(options), toHost(options) {}
  Direction toBoard;
  Direction toHost;
};

class MemoryEnd final : public CaptureHandle {
 public:
  MemoryEnd(std::shared_ptr<LinkCore> core, Direction& out, Direction& in, std::string name)
      : core_(std::move(core)), out_(out), in_(in), name_(std::move(name)) {
    current_.reserve(2048);
  }
  ~MemoryEnd() override { in_.ReaderGone(); }
  MemoryEnd(const MemoryEnd&) = delete;
  MemoryEnd& operator=(const MemoryEnd&) = delete;

  Result<void> Send(std::span<const std::uint8_t> frame) override {
    out_.Push(frame);  // a full direction drops on the far side, as a kernel buffer does
    return {};
  }

  int Next(CapturedFrame& frame) override {
    const int result = in_.Pop(current_);
    if (result == kNextFrame) {
      frame.bytes = current_;
      frame.wireLength = static_cast<std::uint32_t>(current_.size());
    }
    return result;
  }

  void BreakLoop() override { in_.Break(); }

  bool ReadDrops(LinkDrops& drops) override {
    drops = {};
    drops.simulated = in_.Drops();
    return true;
  }

  std::string Name() const override { return name_; }

 private:
  std::shared_ptr<LinkCore> core_;  // keeps both directions alive while either end lives
  Direction& out_;
  Direction& in_;
  std::string name_;
  std::vector<std::uint8_t> current_;
};

}  // namespace

MemoryLinkEnds CreateMemoryLink(const MemoryLinkOptions& options) {
  auto core = std::make_shared<LinkCore>(options);
  MemoryLinkEnds ends;
  ends.host = std::make_unique<MemoryEnd>(core, core->toBoard, core->toHost, "sim");
  ends.board = std::make_unique<MemoryEnd>(core, core->toHost, core->toBoard, "sim-board");
  return ends;
}

}  // namespace tessaro
