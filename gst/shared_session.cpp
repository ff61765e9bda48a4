// The registry of the sessions the elements share, by adapter name.
#include "gst/shared_session.h"

#include <algorithm>
#include <map>

namespace tessaro {
namespace {

std::mutex registryLock;  // the registry, and an open in progress
// The map is never deleted, so a session released during process exit still finds it. Its weak
// pointers keep no session open.
std::map<std::string, std::weak_ptr<SharedSession>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<SharedSession>>();
  return *registry;
}

}  // namespace

Result<std::shared_ptr<SharedSession>> SharedSession::Acquire(
    const std::string& name, SessionOptions options, SessionListener* listener,
    const std::function<void(BenchSession&)>& prepare) {
  std::lock_guard lock(registryLock);
  // An unknown name gets an empty entry here, which locks to null just as an expired one does.
  if (std::shared_ptr<SharedSession> held = Registry()[name].lock()) {
    if (listener != nullptr) held->AddListener(listener);
    return held;
  }
  std::shared_ptr<SharedSession> shared(new SharedSession(name, std::move(options)));
  if (listener != nullptr) shared->AddListener(listener);
  BenchSession& session = shared->Session();
  Result<void> opened = session.Open(name);
  if (!opened.Ok()) {
    shared->RemoveListener(listener);
    return Fail(opened.Error().kind, "cannot open " + name + ": " + opened.Reason());
  }
  // Runs with registryLock held, so `prepare` must not call Acquire itself.
  if (prepare) prepare(session);
  if (Result<void> started = session.StartVideo(); !started.Ok()) {
    shared->RemoveListener(listener);
    return Fail(started.Error().kind,
                "cannot start the video on " + name + ": " + started.Reason());
  }
  // Entered only once the video has started, so no other caller is handed a session still being
  // set up.
  Registry()[name] = shared;
  return shared;
}

SharedSession::SharedSession(std::string name, SessionOptions options)
    : name_(std::move(name)), session_(std::make_unique<BenchSession>(std::move(options))) {
  // The session has this one listener, which passes events on to all holders. listeners_ is
  // declared before session_ and so outlives it.
  session_->SetListener(&listeners_);
}

SharedSession::~SharedSession() {
  {
    std::lock_guard lock(registryLock);
    auto found = Registry().find(name_);
    // This object's own entry has expired by now. One that has not belongs to a newer session
    // opened under the same name, and must stay.
    if (found != Registry().end() && found->second.expired()) Registry().erase(found);
  }
  session_->Close();
  session_->SetListener(nullptr);
}

void SharedSession::AddListener(SessionListener* listener) { listeners_.Add(listener); }
void SharedSession::RemoveListener(SessionListener* listener) { listeners_.Remove(listener); }

void SharedSession::Listeners::Add(SessionListener* listener) {
  std::lock_guard lock(lock_);
  listeners_.push_back(listener);
}

void SharedSession::Listeners::Remove(SessionListener* listener) {
  std::lock_guard lock(lock_);
  // Takes out every entry of a listener that was added more than once.
  std::erase(listeners_, listener);
}

void SharedSession::Listeners::OnSessionEvent(const SessionEvent& event) {
  // Holding the lock through the calls makes Remove wait for a delivery under way. A listener must
  // therefore not add or remove listeners from inside its callback.
  std::lock_guard lock(lock_);
  for (SessionListener* listener : listeners_) listener->OnSessionEvent(event);
}

}  // namespace tessaro
