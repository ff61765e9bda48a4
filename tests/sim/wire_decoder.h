// An independent reader of the board's video packets for tests, written from the packet tables
// alone (it does not use the protocol module), and a host-side upgrade sender.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro::testing {

// Host-side senders in these tests do not wait between register writes.
class NoPause final : public Pacer {
 public:
  void PauseMs(int) override {}
};

struct WireLayout {
  int width;
  int height;
  std::size_t length;
  std::size_t halfBytes;
  std::size_t audioMarker;
  std::size_t audio;
  std::size_t flags;
  std::size_t type;
  std::size_t version;
  std::size_t reply;
};

// clang-format off
//                                width height length half  marker audio flags type version reply
inline constexpr WireLayout kWire720{1280, 720,  1305, 1280, 1296,  1297, 1299, 1300, 1301, 1304};
inline constexpr WireLayout kWire1080{1920, 1080, 2006, 1920, 1996, 1997, 2003, 2001, 2002, 2005};
// clang-format on

struct DecodedPacket {
  std::size_t length = 0;
  bool addressOk = false;
  int line = -1;
  std::span<const std::uint8_t> half;
  bool hasAudio = false;
  std::int16_t sample = 0;
  std::uint8_t flags = 0, type = 0, version = 0, reply = 0;
  bool unreadBytesZero = false;  // every byte the host does not read is 0
};

inline bool DecodeWirePacket(std::span<const std::uint8_t> p, const WireLayout& w,
                             DecodedPacket& out) {
  out.length = p.size();
  if (p.size() < w.length) return false;
  if (w.width == 1280) {
    out.addressOk = true;
    for (int i = 0; i < 6; ++i) out.addressOk = out.addressOk && p[i] == 0xFF;
  } else {
    out.addressOk = p[0] == 0xFF && p[6] == 0xAB;
  }
  out.line = p[14] * 256 + p[15];
  out.half = p.subspan(16, w.halfBytes);
  out.hasAudio = p[w.audioMarker] == 0xFF;
  out.sample = static_cast<std::int16_t>(p[w.audio] | (p[w.audio + 1] << 8));
  out.flags = p[w.flags];
  out.type = p[w.type];
  out.version = p[w.version];
  out.reply = p[w.reply];
  out.unreadBytesZero = true;
  const std::size_t addressEnd = w.width == 1280 ? 6 : 7;
  for (std::size_t i = 0; i < w.length; ++i) {
    const bool read = i < addressEnd || i == 14 || i == 15 || (i >= 16 && i < 16 + w.halfBytes) ||
                      i == w.audioMarker || i == w.audio || i == w.audio + 1 || i == w.flags ||
                      i == w.type || i == w.version || i == w.reply;
    if (w.width != 1280 && i >= 1 && i < 6) continue;  // 1080p: bytes 1..5 are free
    if (!read && p[i] != 0) out.unreadBytesZero = false;
  }
  return true;
}

// Sends an image as the host does (three start frames, then 64-byte blocks with sums), waiting
// after each frame for the answer in the reply byte of the video packets read from `link`.
// Returns how many answers it saw in all (every non-zero reply byte), or -1 when one did not
// come within `patience`.
inline int SendUpgradeAsHost(CaptureHandle& link, std::span<const std::uint8_t> image,
                             std::chrono::milliseconds patience) {
  int repliesSeen = 0;
  auto waitFor = [&](std::uint8_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      CapturedFrame frame;
      if (link.Next(frame) != kNextFrame) continue;
      const WireLayout& w = frame.bytes.size() > 1500 ? kWire1080 : kWire720;
      if (frame.bytes.size() < w.length) continue;
      const std::uint8_t reply = frame.bytes[w.reply];
      if (reply == 0) continue;
      ++repliesSeen;
      if (reply == expected) return true;
    }
    return false;
  };
  UpgradeFrame frame;
  InitUpgradeFrame(frame);
  for (std::uint8_t code : kUpgradeStartCodes) {
    frame[kUpgradeCodeOffset] = code;
    (void)link.Send(frame);
    if (!waitFor(code)) return -1;
  }
  const std::size_t blocks = (image.size() + kUpgradeBlockSize - 1) / kUpgradeBlockSize;
  frame[kUpgradeCodeOffset] = kUpgradeDataCode;
  PutBigEndian16(&frame[kUpgradeBlockCountOffset], static_cast<unsigned>(blocks));
  unsigned running = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    const auto block = image.subspan(
        k * kUpgradeBlockSize, std::min(kUpgradeBlockSize, image.size() - k * kUpgradeBlockSize));
    PutBigEndian16(&frame[kUpgradeBlockIndexOffset], static_cast<unsigned>(k));
    PutBigEndian16(&frame[kUpgradeLengthOffset], static_cast<unsigned>(image.size() & 0xFFFF));
    std::fill_n(&frame[kUpgradeDataOffset], kUpgradeBlockSize, 0);
    std::copy(block.begin(), block.end(), &frame[kUpgradeDataOffset]);
    unsigned sum = 0;
    for (std::uint8_t b : block) sum += b;
    running = (running + sum) & 0xFF;
    frame[kUpgradeBlockSumOffset] = static_cast<std::uint8_t>(sum & 0xFF);
    frame[kUpgradeRunningSumOffset] = static_cast<std::uint8_t>(running);
    (void)link.Send(frame);
    if (!waitFor(kUpgradeDataAck)) return -1;
  }
  return repliesSeen;
}

}  // namespace tessaro::testing
