// The simulated board the tessaro-cli tests run commands against, on the in-process link, with
// the host's end noting the line number of every video packet it hands over.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "link/memory_link.h"
#include "link/protocol.h"
#include "sim/board_simulator.h"
#include "support/borrowed_handle.h"

namespace tessaro {

// The host's end, noting the line number of every video packet the receive path reads.
class TeeHandle final : public CaptureHandle {
 public:
  explicit TeeHandle(CaptureHandle& inner) : inner_(inner) {}
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    tessaro::Result<void> sent = inner_.Send(frame);
    if (sent.Ok()) sent_.fetch_add(1);
    return sent;
  }
  int Next(CapturedFrame& frame) override {
    const int result = inner_.Next(frame);
    if (result == kNextFrame) {
      const VideoLayout* layout = LayoutForLength(frame.wireLength);
      VideoPacketView view;
      if (layout != nullptr && ParseVideoPacket(frame.bytes, *layout, view) && view.addressValid) {
        std::lock_guard lock(linesLock_);
        lines_.push_back(view.lineNumber);
      }
    }
    return result;
  }
  void BreakLoop() override { inner_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return "sim"; }
  std::vector<int> Lines() const {
    std::lock_guard lock(linesLock_);
    return lines_;
  }
  std::uint64_t Sent() const { return sent_.load(); }  // frames handed to the board's end

 private:
  CaptureHandle& inner_;
  std::atomic<std::uint64_t> sent_{0};
  mutable std::mutex linesLock_;
  std::vector<int> lines_;
};

// A simulated board the test owns (so its logs outlive the command), started when the command
// opens "sim". The link waits instead of dropping, so every loss is one the board was told to make.
class SimBench {
 public:
  explicit SimBench(SimConfig config = {}) {
    MemoryLinkOptions options;
    options.blockWhenFull = true;
    MemoryLinkEnds ends = CreateMemoryLink(options);
    host_ = std::move(ends.host);
    board_ = std::move(ends.board);
    tee_ = std::make_unique<TeeHandle>(*host_);
    sim_ = std::make_unique<BoardSimulator>(board_.get(), config);
    env_ = DefaultCliEnvironment();
    env_.interrupted = &interrupted_;
    env_.open = [this](const std::string& name, HostEndFrames frames) {
      if (name != "sim") return OpenAdapterByName(name, {}, frames);
      if (!sim_->Running()) sim_->Start();
      OpenedAdapter adapter;
      adapter.captureHandle = std::make_unique<testing::BorrowedHandle>(*tee_);
      return adapter;
    };
  }
  ~SimBench() {
    // The host's end goes first, so that a board waiting for room is released.
    tee_.reset();
    host_.reset();
    sim_->Stop();
  }

  struct Result {
    int code;
    std::string out;
    std::string err;
  };
  Result Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCliCommandLine(args, env_, out, err);
    return {code, out.str(), err.str()};
  }

  // The board reads what the host sent on its own thread: true once it read every frame sent so
  // far (false when it still has not after 10 s).
  bool WaitForBoard() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim_->Stats().framesReceived < tee_->Sent()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  BoardSimulator& Sim() { return *sim_; }
  TeeHandle& Tee() { return *tee_; }
  CliEnvironment& Env() { return env_; }
  std::atomic<bool>& Interrupted() { return interrupted_; }

 private:
  std::unique_ptr<CaptureHandle> host_;
  std::unique_ptr<CaptureHandle> board_;
  std::unique_ptr<TeeHandle> tee_;
  std::unique_ptr<BoardSimulator> sim_;
  CliEnvironment env_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace tessaro
