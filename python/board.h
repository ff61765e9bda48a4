// tessaro.Board: one open adapter of a script, a bench session with the rules a script needs on
// top: one operation at a time with the GIL released, frame queues that are taken off the session
// when their reader goes, the event queue and its callbacks, and the close in the session's order.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python/errors.h"
#include "python/event_queue.h"
#include "session/bench_session.h"

namespace tessaro::python {

class Board : public std::enable_shared_from_this<Board> {
 public:
  // Opens `name` with a session of `options`; raises the session's failure ("cannot open ...").
  Board(const std::string& name, SessionOptions options);
  // Closes: a board a script forgot still ends in order.
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The session's teardown order (video threads, upgrade, adapter, monitor); safe to repeat.
  // Called with the GIL held; waits for an operation another thread is running.
  void Close();
  bool Closed() const { return closed_.load(); }
  const std::string& Name() const { return name_; }

  // Runs `action` on the session with the GIL released and the board's operation lock held, so
  // that operations from several Python threads take turns, as the session wants them.
  template <typename Action>
  auto Run(Action&& action) {
    pybind11::gil_scoped_release released;
    if (opOwner_.load() == std::this_thread::get_id()) {
      Raise(FailureKind::kState,
            "the board is busy with an operation on this thread; a signal handler cannot drive it");
    }
    std::lock_guard lock(opLock_);
    OwnerMark mark(opOwner_);
    if (!session_) Raise(FailureKind::kState, "the board is closed");
    return action(*session_);
  }

  // Frame queues a reader takes frames from: handed every shown frame until detached (or the
  // board closes). Safe from destructors: never waits for an operation.
  void Attach(FrameQueue* queue);
  void Detach(FrameQueue* queue);
  // The next frame of `queue` (attached), waiting at most `timeout` (nullopt: without end) with
  // Ctrl-C and the event callbacks heard; nullopt once a replayed capture file has ended.
  // Raises TimeoutError with the link's condition, StateError when the board closes meanwhile.
  std::optional<FrameCopy> WaitFrame(FrameQueue& queue,
                                     std::optional<std::chrono::milliseconds> timeout);
  // Starts the video unless it runs; true when this call started it.
  bool EnsureVideo();
  // Waits until the board's status bytes name its camera (the video must run); TimeoutError
  // after `limit`.
  void AwaitCamera(std::chrono::milliseconds limit);

  EventQueue& Events() { return events_; }
  // With the GIL: runs the callbacks for every event that came since the last run, oldest first.
  // Returns how many events were handed on.
  int DispatchEvents();
  void AddCallback(pybind11::object callback);
  bool RemoveCallback(const pybind11::object& callback);

  // The camera type pinned by the script (Board.pin_model), or none.
  std::optional<int> pinned;

  // What health() keeps between calls: frames per second since the previous call.
  std::chrono::steady_clock::time_point openedAt = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point fpsSampleTime{};
  std::uint64_t fpsSampleFrames = 0;
  double fps = 0;

 private:
  // Marks the thread that holds the operation lock, so that a signal handler on it does not wait
  // for itself.
  struct OwnerMark {
    explicit OwnerMark(std::atomic<std::thread::id>& mark) : owner(mark) {
      owner.store(std::this_thread::get_id());
    }
    ~OwnerMark() { owner.store(std::thread::id()); }
    std::atomic<std::thread::id>& owner;
  };
  // True once a replayed file has ended (with 500 ms for the frames the display thread still has).
  bool ReplayEnded();

  const std::string name_;
  EventQueue events_;  // the session's listener: made before it, gone after it
  std::vector<pybind11::object> callbacks_;  // with the GIL only

  std::mutex opLock_;  // one session operation at a time; held while one runs
  std::atomic<std::thread::id> opOwner_{};
  mutable std::mutex sessionLock_;  // session_ and taps_, briefly (never while an operation runs)
  std::unique_ptr<BenchSession> session_;
  std::vector<FrameQueue*> taps_;
  std::atomic<bool> closed_{false};

 public:
  // Threads inside WaitFrame now, up to the raise that ends their wait.
  int Waiters() const { return waiters_.load(); }

 private:
  std::atomic<int> waiters_{0};
};

// Registers tessaro.Board, tessaro.open() and the classes around them.
void BindBoard(pybind11::module_& module);

// Parts of the board's methods, each in its file.
using BoardClass = pybind11::class_<Board, std::shared_ptr<Board>>;
void BindBoardSettings(pybind11::module_& module, BoardClass& board);
void BindBoardEvents(pybind11::module_& module, BoardClass& board);
void BindBoardUpgrade(pybind11::module_& module, BoardClass& board);
void BindBoardReplay(pybind11::module_& module, BoardClass& board);

// The wording of a time in messages: "5 s", "0.25 s".
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace tessaro::python
