// A packet socket with protocol 0: the kernel hands it no frame, so it needs no ring.
#include "link/send_only_link.h"

#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/file_io.h"

namespace tessaro {
namespace {

// Owns the descriptor, so copying is deleted: two owners would close it twice. Next never touches
// the socket; it waits on a flag that BreakLoop sets from another thread.
class SendOnlyLink final : public CaptureHandle {
 public:
  SendOnlyLink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~SendOnlyLink() override { ::close(fd_); }
  SendOnlyLink(const SendOnlyLink&) = delete;
  SendOnlyLink& operator=(const SendOnlyLink&) = delete;

  Result<void> Send(std::span<const std::uint8_t> frame) override {
    const ssize_t sent = ::send(fd_, frame.data(), frame.size(), 0);
    // A short count is a failure too, but only a negative result sets errno.
    if (sent == static_cast<ssize_t>(frame.size())) return {};
    const std::string why =
        sent < 0 ? ErrorText(errno) : std::string("only part of the frame was sent");
    return Fail(FailureKind::kSend, "sending on " + name_ + " failed: " + why);
  }

  int Next(CapturedFrame&) override {
    std::unique_lock lock(lock_);
    // The flag is tested before waiting, so a BreakLoop that came earlier ends this call at once.
    // Clearing it lets the next call wait again; two breaks before one Next count as one.
    if (woken_.wait_for(lock, std::chrono::milliseconds(kReadTimeoutMs), [&] { return broken_; })) {
      broken_ = false;
      return kNextBreak;
    }
    return kNextTimeout;
  }

  void BreakLoop() override {
    {
      std::lock_guard lock(lock_);
      broken_ = true;
    }
    woken_.notify_all();
  }

  std::string Name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
  std::mutex lock_;
  std::condition_variable woken_;
  bool broken_ = false;
};

}  // namespace

OpenResult OpenSendOnlyLink(const std::string& device) {
  OpenResult result;
  const unsigned index = ::if_nametoindex(device.c_str());
  if (index == 0) {
    result.error = device + ": no such adapter";
    return result;
  }
  // Protocol 0: bound to the adapter, but subscribed to no frame at all.
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // Saved first, because building the message may change errno before the permission test reads
    // it.
    const int error = errno;
    result.error = device + ": " + ErrorText(error);
    result.permissionDenied = error == EPERM || error == EACCES;
    return result;
  }
  // Zeroed, so sll_protocol stays 0 and the bind subscribes to no frames either.
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_ifindex = static_cast<int>(index);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The text is taken before close, which may overwrite errno.
    result.error = device + ": " + ErrorText(errno);
    ::close(fd);
    return result;
  }
  // From here the handle closes the descriptor.
  result.handle = std::make_unique<SendOnlyLink>(fd, device);
  return result;
}

}  // namespace tessaro
