// A veth pair made for one test: two uniquely named interfaces joined back to back, MTU 9000,
// IPv6 off (so the kernel sends nothing on them), up; removed again by the destructor (or, if
// the process died first, by the next pair made on the machine).
#pragma once

#include <memory>
#include <string>

namespace tessaro::testing {

inline constexpr const char* kNeedsNetAdmin = "skipped: needs CAP_NET_ADMIN";

class VethPair {
 public:
  // Creates the pair; check Ok(). Both ends stay in the current network namespace with no
  // address, so only the frames a test sends cross the cable.
  VethPair();
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  bool Ok() const { return ok_; }
  // Why the pair could not be made.
  const std::string& Error() const { return error_; }

  const std::string& NearEnd() const { return near_; }
  const std::string& FarEnd() const { return far_; }

  // The bench's daily events: the adapter unplugged (both ends gone) and plugged in again under
  // the same names; the cable's carrier taken away (the far end down) and given back.
  bool Unplug();
  bool PlugIn();
  bool SetFarEndUp(bool up);

 private:
  bool Create();

  std::string near_;
  std::string far_;
  bool ok_ = false;
  bool created_ = false;
  std::string error_;
};

// A ready pair, or null when this machine does not let the test make one; use as
//   auto veth = MakeVethPair(); if (!veth) GTEST_SKIP() << kNeedsNetAdmin;
std::unique_ptr<VethPair> MakeVethPair();

// A raw AF_PACKET receiver bound to one interface, independent of libpcap: what a test uses to
// see exactly which bytes left the other end.
class RawSocket {
 public:
  explicit RawSocket(const std::string& interface);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool Ok() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // Reads one frame into `out`, waiting at most `timeoutMs`. Its length, 0 on time-out, -1 on
  // error.
  int Receive(unsigned char* out, int capacity, int timeoutMs);
  // Sends one whole frame. 0 on success.
  int Send(const unsigned char* frame, int length);

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace tessaro::testing
