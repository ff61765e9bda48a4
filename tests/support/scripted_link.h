// A capture handle whose behaviour a test scripts while it runs: a board that streams, goes
// silent, loses carrier, errors, vanishes and comes back, and sends that fail. What the
// bench's daily events look like to the session, without a board or a veth pair.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/capture_handle.h"
#include "link/interface_facts.h"
#include "link/protocol.h"
#include "sim/open_adapter.h"

namespace tessaro::testing {

// What the links of one script do now; shared by every link opened on it.
struct LinkScript {
  enum Mode { kStreaming, kSilent, kError };
  std::atomic<int> mode{kStreaming};
  std::atomic<bool> exists{true};
  std::atomic<bool> carrier{true};
  std::atomic<bool> failSends{false};
  std::atomic<bool> failOpen{false};
  std::atomic<int> type{5};
  std::atomic<int> version{1};
  std::atomic<int> mtu{9000};
  std::atomic<int> opens{0};
  std::atomic<int> liveLinks{0};
  std::atomic<std::uint64_t> sent{0};
  std::string errorText = "The interface disappeared";  // set before the error mode

  // The adapter's interface as the session reads it.
  InterfaceFacts Facts() const {
    InterfaceFacts facts;
    facts.exists = exists.load();
    facts.carrier = carrier.load();
    facts.mtu = mtu.load();
    return facts;
  }
};

class ScriptedLink final : public CaptureHandle {
 public:
  ScriptedLink(std::shared_ptr<LinkScript> script, std::string name)
      : script_(std::move(script)), name_(std::move(name)), packet_(kLayout720.minLength) {
    ++script_->liveLinks;
  }
  ~ScriptedLink() override { --script_->liveLinks; }

  Result<void> Send(std::span<const std::uint8_t>) override {
    if (script_->failSends.load()) {
      return Fail(FailureKind::kSend, "sending on " + name_ + " failed: Network is down");
    }
    ++script_->sent;
    return {};
  }

  // Streaming: one 720p packet per read, about 20,000 a second (a frame every 70 ms).
  int Next(CapturedFrame& frame) override {
    if (breakRequested_.exchange(false)) return kNextBreak;
    switch (script_->mode.load()) {
      case LinkScript::kSilent:
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return breakRequested_.exchange(false) ? kNextBreak : kNextTimeout;
      case LinkScript::kError:
        return kNextError;
      default:
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    VideoPacketFields fields;
    fields.lineNumber = line_ / 2;
    fields.type = static_cast<std::uint8_t>(script_->type.load());
    fields.version = static_cast<std::uint8_t>(script_->version.load());
    fields.flags = 0x03;
    BuildVideoPacket(packet_, kLayout720, fields);
    line_ = (line_ + 1) % (2 * (kLayout720.height + 1));
    frame.bytes = packet_;
    frame.wireLength = static_cast<std::uint32_t>(packet_.size());
    return kNextFrame;
  }

  void BreakLoop() override { breakRequested_.store(true); }
  std::string Name() const override { return name_; }
  std::string LastError() const override { return script_->errorText; }

 private:
  std::shared_ptr<LinkScript> script_;
  std::string name_;
  std::vector<std::uint8_t> packet_;
  int line_ = 0;
  std::atomic<bool> breakRequested_{false};
};

// The session's opener for a scripted adapter: a new link per open, refused while the adapter
// does not exist or the script says so.
inline OpenedAdapter OpenScripted(const std::shared_ptr<LinkScript>& script,
                                  const std::string& name) {
  OpenedAdapter opened;
  if (!script->exists.load()) {
    opened.error = "no such adapter: " + name;
    return opened;
  }
  if (script->failOpen.load()) {
    opened.error = name + ": You don't have permission to perform this capture on that device";
    opened.permissionDenied = true;
    return opened;
  }
  ++script->opens;
  opened.captureHandle = std::make_unique<ScriptedLink>(script, name);
  return opened;
}

}  // namespace tessaro::testing
