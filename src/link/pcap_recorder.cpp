// The capture file writer behind recording: libpcap's dump format on a dead Ethernet handle.
#include "link/pcap_recorder.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_io.h"
#include "link/pcap_capture.h"

namespace tessaro {

// Writes frames to a capture file through a libpcap dumper, which needs a pcap_t only for its link
// type and snap length. Open sets up both, Write appends records, and Close flushes and releases
// them. The first write error is kept in failure_: later writes are refused with it and Close
// reports it again. The destructor closes too but discards the error, so a caller who needs the
// outcome calls Close first.
PcapRecorder::~PcapRecorder() {
  std::string ignored;
  Close(ignored);
}

int PcapRecorder::Open(int fd, std::string& error) {
  // The stream gets its own duplicate, so closing it leaves the caller's descriptor open.
  const int copy = ::dup(fd);
  std::FILE* stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
  if (stream == nullptr) {
    error = ErrorText(errno);
    if (copy >= 0) ::close(copy);
    return -1;
  }
  dead_ = pcap_open_dead(DLT_EN10MB, kSnapLength);
  dumper_ = dead_ != nullptr ? pcap_dump_fopen(dead_, stream) : nullptr;
  if (dumper_ == nullptr) {
    error = dead_ != nullptr ? pcap_geterr(dead_) : "cannot create a capture file writer";
    std::fclose(stream);
    if (dead_ != nullptr) pcap_close(dead_);
    dead_ = nullptr;
    return -1;
  }
  records_ = 0;
  failure_.clear();
  return 0;
}

int PcapRecorder::Write(std::span<const std::uint8_t> bytes, std::uint32_t wireLength,
                        const timeval& when, std::string& error) {
  if (!failure_.empty() || dumper_ == nullptr) {
    error = failure_.empty() ? "not open" : failure_;
    return -1;
  }
  pcap_pkthdr header{};
  header.ts = when;
  header.caplen = static_cast<bpf_u_int32>(bytes.size());
  header.len = wireLength;
  // pcap_dump reports nothing itself: a failed write shows in the stream's error flag, and
  // errno still holds its reason.
  errno = 0;
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, bytes.data());
  // The stream is buffered, so an error may belong to an earlier record than this one.
  if (std::ferror(pcap_dump_file(dumper_))) {
    failure_ = ErrorText(errno != 0 ? errno : EIO);
    error = failure_;
    return -1;
  }
  ++records_;
  return 0;
}

int PcapRecorder::Close(std::string& error) {
  int result = 0;
  if (dumper_ != nullptr) {
    errno = 0;
    if (!failure_.empty()) {
      error = failure_;
      // pcap_dump_close returns nothing, so the last buffered bytes are flushed first, while a
      // failure such as a full disk can still be reported.
      result = -1;
    } else if (pcap_dump_flush(dumper_) != 0 || std::ferror(pcap_dump_file(dumper_))) {
      error = ErrorText(errno != 0 ? errno : EIO);
      result = -1;
    }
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
