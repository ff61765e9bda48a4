// libpcap behind the capture handle: pcap_create with the settings of a camera link.
#include "link/pcap_capture.h"

#include <pcap/pcap.h>

namespace tessaro {
namespace {

// Wraps one activated pcap_t and passes its packets, drop counters and error text through the
// CaptureHandle interface. OpenPcapCapture configures and activates the pcap_t, turns away
// adapters that are not Ethernet, and only then hands it to a PcapCapture, which owns it and
// closes it on destruction. Next and NextBatch give out views of libpcap's own buffer, so a
// frame's bytes must be used or copied before the next read.
class PcapCapture final : public CaptureHandle {
 public:
  PcapCapture(pcap_t* pcap, std::string name) : pcap_(pcap), name_(std::move(name)) {}
  ~PcapCapture() override { pcap_close(pcap_); }
  PcapCapture(const PcapCapture&) = delete;
  PcapCapture& operator=(const PcapCapture&) = delete;

  Result<void> Send(std::span<const std::uint8_t> frame) override {
    if (pcap_sendpacket(pcap_, frame.data(), static_cast<int>(frame.size())) == 0) return {};
    return Fail(FailureKind::kSend, "sending on " + name_ + " failed: " + pcap_geterr(pcap_));
  }

  int Next(CapturedFrame& frame) override {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(pcap_, &header, &data);
    if (result == 1) {
      frame.bytes = {data, header->caplen};
      frame.wireLength = header->len;
    }
    // The other results go out untranslated: 0 for a time-out, -1 for an error, -2 for a break.
    // Callers that compare them with the kNext codes rely on equal numbers.
    return result;
  }

  // One pcap_dispatch: every frame of the ring's ready blocks in one wake-up, without a call
  // per frame.
  int NextBatch(int maxFrames, FrameVisitor visit, void* context) override {
    // May live on the stack, because pcap_dispatch makes its callbacks before it returns.
    Dispatch dispatch{visit, context};
    const int result = pcap_dispatch(pcap_, maxFrames, &PcapCapture::OneFrame,
                                     reinterpret_cast<u_char*>(&dispatch));
    // The break is tested first, since PCAP_ERROR_BREAK is negative too and would otherwise pass
    // for an error. Zero or more is the number of frames visited.
    return result == PCAP_ERROR_BREAK ? kNextBreak : result < 0 ? kNextError : result;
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
  std::string LastError() const override { return pcap_geterr(pcap_); }

 private:
  struct Dispatch {
    FrameVisitor visit;
    void* context;
  };
  static void OneFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    const auto* dispatch = reinterpret_cast<const Dispatch*>(user);
    dispatch->visit(dispatch->context, CapturedFrame{{bytes, header->caplen}, header->len});
  }

  pcap_t* pcap_;
  std::string name_;
};

OpenResult OpenFailure(std::string error, bool permissionDenied = false) {
  OpenResult result;
  result.error = std::move(error);
  result.permissionDenied = permissionDenied;
  return result;
}

}  // namespace

OpenResult OpenPcapCapture(const std::string& device, PcapOptions options) {
  char errorText[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_create(device.c_str(), errorText);
  if (pcap == nullptr) return OpenFailure(errorText);

  // These settings must come before pcap_activate; libpcap refuses them on an activated handle.
  pcap_set_snaplen(pcap, kSnapLength);
  pcap_set_promisc(pcap, 1);
  pcap_set_timeout(pcap, kReadTimeoutMs);
  pcap_set_buffer_size(pcap, options.bufferBytes > 0 ? options.bufferBytes : kKernelBufferBytes);
  if (options.immediate) pcap_set_immediate_mode(pcap, 1);
  const int status = pcap_activate(pcap);
  // Only negative values are failures; a positive status is a warning and the handle works.
  if (status < 0) {
    const bool denied =
        status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED;
    // Copied before pcap_close, because the text lies inside the handle.
    std::string reason = pcap_geterr(pcap);
    if (reason.empty()) reason = pcap_statustostr(status);
    pcap_close(pcap);
    return OpenFailure(device + ": " + reason, denied);
  }
  if (pcap_datalink(pcap) != DLT_EN10MB) {
    pcap_close(pcap);
    return OpenFailure(device + ": not an Ethernet adapter");
  }
  // Transmissions are not input: without this the board's side would read its video back and
  // the host its commands. A recording of the whole conversation takes them too.
  pcap_setdirection(pcap, options.outgoingToo ? PCAP_D_INOUT : PCAP_D_IN);

  OpenResult result;
  result.handle = std::make_unique<PcapCapture>(pcap, device);
  return result;
}

}  // namespace tessaro
