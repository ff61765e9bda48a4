// Writing received frames to a standard capture file (Ethernet link type, snap length 65536).
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <span>
#include <string>

struct pcap;
struct pcap_dumper;

namespace tessaro {

class PcapRecorder {
 public:
  PcapRecorder() = default;
  ~PcapRecorder();  // closes the stream if still open
  PcapRecorder(const PcapRecorder&) = delete;
  PcapRecorder& operator=(const PcapRecorder&) = delete;

  // Starts a capture file on `fd`, which stays the caller's (a duplicate is written through).
  // 0, or -1 with the reason in `error`.
  int Open(int fd, std::string& error);

  // One record: the captured bytes, the length on the wire and the time of arrival. 0, or -1
  // with the reason of the first failed write in `error` ("No space left on device"); nothing
  // is written after that.
  int Write(std::span<const std::uint8_t> bytes, std::uint32_t wireLength, const timeval& when,
            std::string& error);

  // Flushes and closes. 0, or -1 with the reason in `error` when the file could not be written.
  int Close(std::string& error);

  std::uint64_t Records() const { return records_; }

 private:
  pcap* dead_ = nullptr;
  pcap_dumper* dumper_ = nullptr;
  std::uint64_t records_ = 0;
  std::string failure_;  // the first write error
};

}  // namespace tessaro
