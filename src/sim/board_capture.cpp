// libpcap for the board's end: immediate delivery of the few frames the host sends.
#include "sim/board_capture.h"

#include <pcap/pcap.h>

namespace tessaro {
namespace {

class BoardCapture final : public CaptureHandle {
 public:
  BoardCapture(pcap_t* pcap, std::string name) : pcap_(pcap), name_(std::move(name)) {}
  ~BoardCapture() override { pcap_close(pcap_); }
  BoardCapture(const BoardCapture&) = delete;
  BoardCapture& operator=(const BoardCapture&) = delete;

  int Send(std::span<const std::uint8_t> frame) override {
    return pcap_sendpacket(pcap_, frame.data(), static_cast<int>(frame.size())) == 0 ? 0 : -1;
  }

  int Next(CapturedFrame& frame) override {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(pcap_, &header, &data);
    if (result == 1) {
      frame.bytes = {data, header->caplen};
      frame.wireLength = header->len;
    }
    return result;
  }

  void BreakLoop() override { pcap_breakloop(pcap_); }

  bool ReadDrops(LinkDrops& drops) override {
    pcap_stat stats{};
    if (pcap_stats(pcap_, &stats) != 0) return false;
    drops.kernel = stats.ps_drop;
    drops.interface = stats.ps_ifdrop;
    return true;
  }

  std::string Name() const override { return name_; }

 private:
  pcap_t* pcap_;
  std::string name_;
};

}  // namespace

OpenResult OpenBoardCapture(const std::string& device) {
  OpenResult result;
  char errorText[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_create(device.c_str(), errorText);
  if (pcap == nullptr) {
    result.error = errorText;
    return result;
  }
  pcap_set_snaplen(pcap, kSnapLength);
  pcap_set_promisc(pcap, 1);
  pcap_set_timeout(pcap, kReadTimeoutMs);
  pcap_set_buffer_size(pcap, kKernelBufferBytes);
  pcap_set_immediate_mode(pcap, 1);
  const int status = pcap_activate(pcap);
  if (status < 0) {
    result.permissionDenied =
        status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED;
    std::string reason = pcap_geterr(pcap);
    if (reason.empty()) reason = pcap_statustostr(status);
    result.error = device + ": " + reason;
    pcap_close(pcap);
    return result;
  }
  if (pcap_datalink(pcap) != DLT_EN10MB) {
    result.error = device + ": not an Ethernet interface";
    pcap_close(pcap);
    return result;
  }
  // The board must not read its own video back.
  pcap_setdirection(pcap, PCAP_D_IN);
  result.handle = std::make_unique<BoardCapture>(pcap, device);
  return result;
}

}  // namespace tessaro
