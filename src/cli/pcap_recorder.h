// Writing received frames to a standard capture file (Ethernet link type, snap length 65536).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <sys/time.h>

struct pcap;
struct pcap_dumper;

namespace tessaro {

class PcapRecorder {
 public:
  PcapRecorder() = default;
  ~PcapRecorder();  // closes the file if still open
  PcapRecorder(const PcapRecorder&) = delete;
  PcapRecorder& operator=(const PcapRecorder&) = delete;

  // Creates or truncates `path`. 0, or -1 with the reason in `error`.
  int Open(const std::string& path, std::string& error);

  // One record: the captured bytes, the length on the wire and the time of arrival.
  void Write(std::span<const std::uint8_t> bytes, std::uint32_t wireLength, const timeval& when);

  // Flushes and closes. 0, or -1 with the reason in `error` when the file could not be written.
  int Close(std::string& error);

  std::uint64_t Records() const { return records_; }

 private:
  pcap* dead_ = nullptr;
  pcap_dumper* dumper_ = nullptr;
  std::uint64_t records_ = 0;
};

}  // namespace tessaro
