// Writes a capture file of every kind of frame on the link, built by the project's own senders,
// with foreign traffic and corrupted copies among them, for the Wireshark dissector check.
// The frame order is the table in check_dissector.py: change both together.
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "link/command_frame.h"
#include "link/pcap_recorder.h"
#include "link/protocol.h"
#include "maint/acking_link.h"
#include "maint/upgrade_job.h"
#include "ptz/pelco_table.h"

namespace {

using tessaro::CaptureHandle;
using Frame = std::vector<std::uint8_t>;

// Keeps every frame sent on it, in order.
class CollectingLink final : public CaptureHandle {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    frames.emplace_back(frame.begin(), frame.end());
    return {};
  }
  int Next(tessaro::CapturedFrame&) override { return tessaro::kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "collecting"; }

  std::vector<Frame> frames;
};

class CaptureWriter {
 public:
  bool Open(const std::string& path) {
    std::string error;
    if (!file_.Open(path)) error = file_.Error();
    if (error.empty() && recorder_.Open(file_.Descriptor(), error) == 0) return true;
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  void Add(std::span<const std::uint8_t> frame) { AddCut(frame, frame.size()); }
  // A frame of which only the first `captured` bytes were kept (a short snap length).
  void AddCut(std::span<const std::uint8_t> frame, std::size_t captured) {
    if (recorder_.Write(frame.first(captured), static_cast<std::uint32_t>(frame.size()), when_,
                        writeError_) != 0) {
      failed_ = true;
    }
    when_.tv_usec += 1000;
  }
  void AddAll(const std::vector<Frame>& frames) {
    for (const Frame& f : frames) Add(f);
  }
  bool Close() {
    std::string error = writeError_;
    if (recorder_.Close(error) != 0 || failed_ || !file_.Commit()) {
      std::fprintf(stderr, "%s\n", error.empty() ? file_.Error().c_str() : error.c_str());
      return false;
    }
    return true;
  }

 private:
  tessaro::ReplacingFile file_;
  tessaro::PcapRecorder recorder_;
  std::string writeError_;
  bool failed_ = false;
  timeval when_{1'700'000'000, 0};
};

// Both strobe copies of one command, as the drivers and the PTZ dialog send it.
std::vector<Frame> SendTwice(tessaro::CommandFrame frame) {
  CollectingLink link;
  if (!tessaro::SendCommandFrame(&link, frame).Ok()) return {};
  return link.frames;
}

// The frames of a whole upgrade of `image`, sent by the upgrade worker to a board that
// acknowledges every frame.
std::vector<Frame> UpgradeFrames(const std::string& imagePath,
                                 const std::vector<std::uint8_t>& image) {
  std::FILE* file = std::fopen(imagePath.c_str(), "wb");
  if (file == nullptr) return {};
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  if (std::fclose(file) != 0 || !written) return {};
  tessaro::testing::AckingLink link;
  tessaro::UpgradeJob job(link.Link(), imagePath);
  tessaro::RunUpgrade(job);
  std::remove(imagePath.c_str());
  if (job.Progress() != 100) return {};
  return link.Frames();
}

Frame VideoPacket(const tessaro::VideoLayout& layout, const tessaro::VideoPacketFields& fields) {
  Frame packet(layout.minLength);
  tessaro::BuildVideoPacket(packet, layout, fields);
  return packet;
}

void PutIpv4Checksum(Frame& frame, std::size_t header) {
  std::uint32_t sum = 0;
  for (std::size_t i = header; i < header + 20; i += 2) sum += (frame[i] << 8) | frame[i + 1];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  tessaro::PutBigEndian16(&frame[header + 10], ~sum & 0xFFFF);
}

// Other traffic that may share the cable: an ARP request, and IPv4/UDP datagrams.
Frame ArpRequest() {
  // clang-format off
  return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,  // addresses
          0x08, 0x06,                                                              // ARP
          0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01,                                // request
          0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 192, 168, 1, 1,                      // sender
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 192, 168, 1, 2};                     // target
  // clang-format on
}

Frame UdpDatagram(std::size_t frameLength, bool broadcast) {
  Frame f(frameLength, 0);
  const std::uint8_t dst[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
  for (int i = 0; i < 6; ++i) {
    f[i] = broadcast ? 0xFF : dst[i];
    f[6 + i] = i == 0 ? 0x02 : (i == 5 ? 0x01 : 0x00);
  }
  f[12] = 0x08;
  f[13] = 0x00;
  const std::size_t ip = 14;
  f[ip] = 0x45;
  tessaro::PutBigEndian16(&f[ip + 2], static_cast<unsigned>(frameLength - ip));
  f[ip + 8] = 64;  // time to live
  f[ip + 9] = 17;  // UDP
  const std::uint8_t src[4] = {192, 168, 1, 1};
  const std::uint8_t to[4] = {192, 168, 1, static_cast<std::uint8_t>(broadcast ? 255 : 2)};
  for (int i = 0; i < 4; ++i) {
    f[ip + 12 + i] = src[i];
    f[ip + 16 + i] = to[i];
  }
  PutIpv4Checksum(f, ip);
  const std::size_t udp = ip + 20;
  tessaro::PutBigEndian16(&f[udp], 40000);
  tessaro::PutBigEndian16(&f[udp + 2], 9999);
  tessaro::PutBigEndian16(&f[udp + 4], static_cast<unsigned>(frameLength - udp));
  return f;  // UDP checksum 0: not computed, which IPv4 allows
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaro;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pcap\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];

  // A 130-byte image: bytes 0..129, so block sums 0xE0, 0xE0, 0x01 and running sums 0xE0,
  // 0xC0, 0xC1 can be worked out by hand.
  std::vector<std::uint8_t> image(130);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  const std::vector<Frame> upgrade = UpgradeFrames(out + ".image", image);
  if (upgrade.size() != 6) {
    std::fprintf(stderr, "the upgrade did not send 3 start and 3 data frames\n");
    return 1;
  }

  const std::vector<Frame> registerWrite = SendTwice(MakeRegisterWriteFrame(0x60, 0x3109, 0x84));
  const int panRight = 24;
  const std::vector<Frame> pelcoMove =
      SendTwice(MakePelcoFrame(MakePtzMessage(panRight, false, 10, 1)));
  const std::vector<Frame> pelcoStop =
      SendTwice(MakePelcoFrame(MakePtzMessage(panRight, true, 10, 1)));

  CaptureWriter w;
  if (!w.Open(out)) return 1;

  // 1-2: blocks 1 and 2 of an upgrade whose start the capture missed.
  w.Add(upgrade[4]);
  w.Add(upgrade[5]);
  // 3-8: commands, both strobe copies each.
  w.AddAll(registerWrite);
  w.AddAll(pelcoMove);
  w.AddAll(pelcoStop);
  // 9-14: the upgrade.
  w.AddAll(upgrade);

  // 15-23: 720p. The half of a line is told by order alone.
  VideoPacketFields v;
  v.flags = 0x02;
  v.type = 5;
  v.version = 7;
  v.lineNumber = 1;
  w.Add(VideoPacket(kLayout720, v));  // 15: left
  VideoPacketFields withAudio = v;
  withAudio.hasAudio = true;
  withAudio.audio[0] = 0x34;
  withAudio.audio[1] = 0x12;
  withAudio.reply = kUpgradeDataAck;
  w.Add(VideoPacket(kLayout720, withAudio));  // 16: right, audio played, reply
  v.lineNumber = 2;
  w.Add(VideoPacket(kLayout720, v));  // 17: left
  v.lineNumber = 721;
  w.Add(VideoPacket(kLayout720, v));  // 18: out of range
  v.lineNumber = 2;
  w.Add(VideoPacket(kLayout720, v));  // 19: right, the dropped line did not count
  v.lineNumber = 719;
  w.Add(VideoPacket(kLayout720, v));  // 20: left
  w.Add(VideoPacket(kLayout720, v));  // 21: right, completes the frame
  VideoPacketFields statusOnly = withAudio;
  statusOnly.lineNumber = 0;
  statusOnly.reply = kUpgradeStartCodes[0];
  w.Add(VideoPacket(kLayout720, statusOnly));  // 22: line 0, audio on a left half: not played
  v.lineNumber = 3;
  const Frame shortFrame = VideoPacket(kLayout720, v);
  w.Add(std::span(shortFrame).first(1250));  // 23: in the 720p class, shorter than its layout

  // 24-28: 1080p, its status bytes in their own order.
  VideoPacketFields h;
  h.type = 8;
  h.version = 3;
  h.flags = 0x01;
  h.lineNumber = 5;
  w.Add(VideoPacket(kLayout1080, h));  // 24: left
  VideoPacketFields hAudio = h;
  hAudio.hasAudio = true;
  hAudio.audio[0] = 0xFF;
  hAudio.audio[1] = 0xFF;
  hAudio.reply = kUpgradeStartCodes[2];
  w.Add(VideoPacket(kLayout1080, hAudio));  // 25: right, audio sample -1, reply
  h.lineNumber = 1081;
  w.Add(VideoPacket(kLayout1080, h));  // 26: out of range
  h.lineNumber = 1080;
  w.Add(VideoPacket(kLayout1080, h));  // 27: the last row
  h.lineNumber = 6;
  w.AddCut(VideoPacket(kLayout1080, h), 200);  // 28: snapped at 200 bytes

  // 29-31: other traffic, one of it a broadcast of video length.
  w.Add(ArpRequest());
  w.Add(UdpDatagram(100, false));
  w.Add(UdpDatagram(1250, true));

  // 32-35: corrupted copies, and an intact block after a bad running sum.
  Frame badPelco = pelcoMove[0];
  badPelco[kPayloadOffset + 6] ^= 0x03;  // the Pelco-D checksum, last byte of the message
  w.Add(badPelco);
  Frame badBlockSum = upgrade[4];
  badBlockSum[kUpgradeBlockSumOffset] ^= 0x01;
  w.Add(badBlockSum);
  Frame badRunningSum = upgrade[4];
  badRunningSum[kUpgradeRunningSumOffset] ^= 0x01;
  w.Add(badRunningSum);
  w.Add(upgrade[5]);
  // 36-37: a new upgrade whose block 1 the capture lost: block 2 cannot be checked.
  w.Add(upgrade[0]);
  w.Add(upgrade[5]);

  // 38: line 1 again, as the first video packet: a second pass that worked the halves out anew
  // from where the first pass ended would call that one a right half.
  h.lineNumber = 1;
  w.Add(VideoPacket(kLayout1080, h));
  // 39: an upgrade frame snapped at 64 bytes.
  w.AddCut(upgrade[3], 64);

  // 40-43: a packet cut by the snap length reached the receiver whole and takes its half; one
  // short on the wire was dropped and takes none.
  v.lineNumber = 9;
  w.AddCut(VideoPacket(kLayout720, v), 100);  // 40: left, captured partially
  w.Add(VideoPacket(kLayout720, v));          // 41: right
  v.lineNumber = 10;
  const Frame shortLine = VideoPacket(kLayout720, v);
  w.Add(std::span(shortLine).first(1250));  // 42: short on the wire
  w.Add(shortLine);                         // 43: left
  // 44: a command snapped at 40 bytes: its register write was kept, so it is shown.
  w.AddCut(registerWrite[0], 40);

  return w.Close() ? 0 : 1;
}
