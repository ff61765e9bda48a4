// One bench session per adapter for the elements of a process: tessarosrc and tessaroaudiosrc
// on the same interface in one pipeline read one receive path (one capture of the adapter, one
// simulated board, one replay), so that the picture and the sound are the same board's, heard
// at the same moments.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "session/bench_session.h"

namespace tessaro {

class SharedSession {
 public:
  // The running session on `name`, opened with `options` and its video started if no element of
  // this process holds one; else the one held (`options` are then those of its first holder).
  // `listener` (may be null) hears the session's events from before the open on; `prepare` (may
  // be empty) sets a fresh session up between its open and its video's start.
  static Result<std::shared_ptr<SharedSession>> Acquire(
      const std::string& name, SessionOptions options, SessionListener* listener = nullptr,
      const std::function<void(BenchSession&)>& prepare = {});
  // Closes the session (the last holder lets go).
  ~SharedSession();
  SharedSession(const SharedSession&) = delete;
  SharedSession& operator=(const SharedSession&) = delete;

  BenchSession& Session() { return *session_; }
  // Every holder hears the session's events; returns once no call to `listener` runs.
  void AddListener(SessionListener* listener);
  void RemoveListener(SessionListener* listener);

 private:
  class Listeners final : public SessionListener {
   public:
    void Add(SessionListener* listener);
    void Remove(SessionListener* listener);
    void OnSessionEvent(const SessionEvent& event) override;

   private:
    std::mutex lock_;  // held while the event is handed on
    std::vector<SessionListener*> listeners_;
  };

  SharedSession(std::string name, SessionOptions options);

  const std::string name_;
  Listeners listeners_;
  std::unique_ptr<BenchSession> session_;
};

}  // namespace tessaro
