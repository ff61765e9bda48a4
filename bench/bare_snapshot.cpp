// The baseline of the snapshot's time to exit: libpcap alone with the host's settings, the
// third whole frame rebuilt from its half lines and written as the same BMP, nothing else.
// Usage: bare_snapshot INTERFACE OUT.bmp
#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/pcap_capture.h"
#include "link/protocol.h"
#include "video/bmp_writer.h"

namespace {

// State that pcap_dispatch hands back to OnPacket through its user pointer, so it must outlive the
// capture loop.
struct Reassembly {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(tessaro::kFrameBufferBytes);
  const tessaro::VideoLayout* layout = nullptr;
  // No line number is negative, so the first packet is never taken for a second half.
  int prevLine = -1;
  int complete = 0;
  pcap_t* pcap = nullptr;
};

void OnPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* r = reinterpret_cast<Reassembly*>(user);
  const tessaro::VideoLayout* layout = tessaro::LayoutForLength(header->len);
  // Packets of unknown length or cut short are dropped before any of their bytes are read.
  if (layout == nullptr || header->caplen < layout->minLength) return;
  r->layout = layout;
  const int line = (bytes[tessaro::kLineNumberOffset] << 8) | bytes[tessaro::kLineNumberOffset + 1];
  if (line > layout->height) return;
  const std::size_t half = layout->halfLineBytes;
  const bool second = line == r->prevLine;
  if (line > 0) {
    const std::size_t at = (2 * static_cast<std::size_t>(line) - (second ? 1 : 2)) * half;
    std::memcpy(r->frame.data() + at, bytes + tessaro::kHalfLineOffset, half);
  }
  if (second && line == layout->height - 1 && ++r->complete == 3) pcap_breakloop(r->pcap);
  r->prevLine = line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_snapshot INTERFACE OUT.bmp\n");
    return 2;
  }
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_create(argv[1], error);
  if (pcap == nullptr) return 1;
  // libpcap accepts these settings only between create and activate.
  pcap_set_snaplen(pcap, tessaro::kSnapLength);
  pcap_set_promisc(pcap, 1);
  pcap_set_timeout(pcap, tessaro::kReadTimeoutMs);
  pcap_set_buffer_size(pcap, tessaro::kKernelBufferBytes);
  if (pcap_activate(pcap) < 0) {
    std::fprintf(stderr, "bare_snapshot: %s\n", pcap_geterr(pcap));
    return 1;
  }
  // The direction can be set only on an activated handle.
  pcap_setdirection(pcap, PCAP_D_IN);
  Reassembly r;
  r.pcap = pcap;
  while (r.complete < 3) {
    // A time-out returns 0 and pcap_breakloop gives PCAP_ERROR_BREAK, neither of which is
    // PCAP_ERROR, so the count alone ends the loop.
    if (pcap_dispatch(pcap, -1, OnPacket, reinterpret_cast<u_char*>(&r)) == PCAP_ERROR) return 1;
  }
  pcap_close(pcap);
  // The layout is set by now, since a frame is counted only after OnPacket has stored it.
  return tessaro::WriteBmp(argv[2], r.frame.data(), r.layout->width, r.layout->height) == 0 ? 0 : 1;
}
