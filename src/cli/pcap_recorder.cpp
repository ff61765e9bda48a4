// The capture file writer behind `record`: libpcap's dump format on a dead Ethernet handle.
#include "cli/pcap_recorder.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>

#include "link/pcap_capture.h"

namespace tessaro {

// A failure found here is dropped, so a caller that needs to know whether the file was written
// calls Close itself first.
PcapRecorder::~PcapRecorder() {
  std::string ignored;
  Close(ignored);
}

int PcapRecorder::Open(const std::string& path, std::string& error) {
  dead_ = pcap_open_dead(DLT_EN10MB, kSnapLength);
  if (dead_ == nullptr) {
    error = "cannot create a capture file writer";
    return -1;
  }
  dumper_ = pcap_dump_open(dead_, path.c_str());
  if (dumper_ == nullptr) {
    // The message belongs to dead_, so it is copied before that handle is closed.
    error = pcap_geterr(dead_);
    pcap_close(dead_);
    dead_ = nullptr;
    return -1;
  }
  records_ = 0;
  return 0;
}

void PcapRecorder::Write(std::span<const std::uint8_t> bytes, std::uint32_t wireLength,
                         const timeval& when) {
  // Without an open file the frame is dropped and not counted.
  if (dumper_ == nullptr) return;
  pcap_pkthdr header{};
  header.ts = when;
  header.caplen = static_cast<bpf_u_int32>(bytes.size());
  header.len = wireLength;
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, bytes.data());
  ++records_;
}

int PcapRecorder::Close(std::string& error) {
  int result = 0;
  if (dumper_ != nullptr) {
    // pcap_dump itself reports nothing; a failed write shows in the stream's error flag.
    std::FILE* file = pcap_dump_file(dumper_);
    // Cleared so that an errno left by some earlier call is not reported as the reason. If only
    // the stream's error flag is set, from an earlier write, the text falls back to "write error".
    errno = 0;
    if (pcap_dump_flush(dumper_) != 0 || std::ferror(file)) {
      error = std::string("writing the capture file failed: ") +
              (errno != 0 ? std::strerror(errno) : "write error");
      result = -1;
    }
    // Both pointers become null once closed, so a second Close, such as the destructor's, does
    // nothing and returns 0.
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
  }
  if (dead_ != nullptr) {
    pcap_close(dead_);
    dead_ = nullptr;
  }
  return result;
}

}  // namespace tessaro
