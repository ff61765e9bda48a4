// Every frame the board and the host exchange, built and read with bounds checks. The receiver,
// the drivers, PTZ, the upgrade, the simulator and the tests all use this one module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace tessaro {

// ---------------------------------------------------------------------------------------------
// CommandFrame: 80 bytes, Ethernet II without FCS, sent twice (strobe 0xFF, then 0x00).

inline constexpr std::size_t kCommandFrameSize = 80;
inline constexpr std::uint8_t kBoardAddressByte = 0xAB;  // destination AB:AB:AB:AB:AB:AB
inline constexpr std::uint8_t kHostAddressByte = 0xFF;   // source FF:FF:FF:FF:FF:FF
inline constexpr std::size_t kStrobeOffset = 14;
inline constexpr std::size_t kPayloadOffset = 15;
inline constexpr std::uint8_t kStrobeFirst = 0xFF;
inline constexpr std::uint8_t kStrobeSecond = 0x00;

using CommandFrame = std::array<std::uint8_t, kCommandFrameSize>;

// Register write payload: bytes 15..18.
struct RegisterWrite {
  std::uint8_t bus = 0;    // sensor bus device address (0x54, 0x60)
  std::uint16_t reg = 0;   // register address
  std::uint8_t value = 0;  // register value
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// Pelco-D message: bytes 15..21 (sync 0xFF, address, command 1, command 2, data 1, data 2, sum).
inline constexpr std::uint8_t kPelcoSync = 0xFF;
struct PelcoMessage {
  std::uint8_t address = 0;
  std::uint8_t command1 = 0;
  std::uint8_t command2 = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  friend bool operator==(const PelcoMessage&, const PelcoMessage&) = default;
};

constexpr std::uint8_t PelcoChecksum(const PelcoMessage& m) {
  return static_cast<std::uint8_t>(m.address + m.command1 + m.command2 + m.data1 + m.data2);
}

// A zeroed frame carrying a register write (envelope not yet written).
constexpr CommandFrame MakeRegisterWriteFrame(std::uint8_t bus, int reg, int value) {
  CommandFrame f{};
  f[15] = bus;
  f[16] = static_cast<std::uint8_t>((reg >> 8) & 0xFF);
  f[17] = static_cast<std::uint8_t>(reg & 0xFF);
  f[18] = static_cast<std::uint8_t>(value & 0xFF);
  return f;
}

// A zeroed frame carrying a Pelco-D message (envelope not yet written).
constexpr CommandFrame MakePelcoFrame(const PelcoMessage& m) {
  CommandFrame f{};
  f[15] = kPelcoSync;
  f[16] = m.address;
  f[17] = m.command1;
  f[18] = m.command2;
  f[19] = m.data1;
  f[20] = m.data2;
  f[21] = PelcoChecksum(m);
  return f;
}

// Writes bytes 0..14 of the envelope with the given strobe byte.
constexpr void WriteCommandEnvelope(CommandFrame& f, std::uint8_t strobe) {
  for (std::size_t i = 0; i < 6; ++i) f[i] = kBoardAddressByte;
  for (std::size_t i = 6; i < 12; ++i) f[i] = kHostAddressByte;
  f[12] = 0x00;
  f[13] = 0x00;
  f[kStrobeOffset] = strobe;
}

// What the board makes of a received command frame.
struct ParsedCommand {
  enum class Kind { RegisterWrite, Pelco, PelcoBadChecksum, Unknown } kind = Kind::Unknown;
  std::uint8_t strobe = 0;
  RegisterWrite write;  // for RegisterWrite
  PelcoMessage pelco;   // for Pelco and PelcoBadChecksum
};

// Reads a frame as the board does: 80 bytes with the command envelope, else nullopt.
std::optional<ParsedCommand> ParseCommandFrame(std::span<const std::uint8_t> frame);

// ---------------------------------------------------------------------------------------------
// VideoPacket: one half video line plus status bytes, in two layouts told apart by length.

inline constexpr std::uint32_t kMinVideoLength = 1200;  // shorter frames are other traffic
inline constexpr std::uint32_t kMax720Length = 1500;    // 1200..1500: 720p, longer: 1080p
inline constexpr std::size_t kLineNumberOffset = 14;
inline constexpr std::size_t kHalfLineOffset = 16;
inline constexpr std::uint8_t kAudioMarker = 0xFF;

struct VideoLayout {
  int width;                  // pixels
  int height;                 // lines
  std::size_t halfLineBytes;  // width bytes: half a line of UYVY
  std::size_t minLength;      // the layout's length: bytes 0..last read offset
  std::size_t audioMarkerOffset;
  std::size_t audioOffset;  // two bytes
  std::size_t flagsOffset;
  std::size_t typeOffset;
  std::size_t versionOffset;
  std::size_t replyOffset;  // upgrade reply, 0 = none
};

inline constexpr VideoLayout kLayout720{1280, 720, 1280, 1305, 1296, 1297, 1299, 1300, 1301, 1304};
inline constexpr VideoLayout kLayout1080{1920, 1080, 1920, 2006, 1996,
                                         1997, 2003, 2001, 2002, 2005};

inline constexpr std::size_t kFrameBufferBytes = std::size_t{1920} * 1080 * 2;  // 4,147,200

// The length class of a frame by its length on the wire: nullptr for other traffic.
constexpr const VideoLayout* LayoutForLength(std::uint32_t wireLength) {
  if (wireLength < kMinVideoLength) return nullptr;
  return wireLength <= kMax720Length ? &kLayout720 : &kLayout1080;
}

// The layout of a frame `width` pixels wide: a width alone names the geometry. Null for others.
constexpr const VideoLayout* LayoutForWidth(int width) {
  if (width == kLayout720.width) return &kLayout720;
  if (width == kLayout1080.width) return &kLayout1080;
  return nullptr;
}

// A checked view of one video packet. Valid only while the bytes it views live.
struct VideoPacketView {
  bool addressValid = false;  // 720p: bytes 0..5 all 0xFF; 1080p: byte 0 0xFF and byte 6 0xAB
  int lineNumber = 0;         // big-endian bytes 14..15
  const std::uint8_t* halfLine = nullptr;  // layout.halfLineBytes bytes
  bool hasAudio = false;
  std::uint8_t audio[2] = {0, 0};
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
  std::uint8_t version = 0;
  std::uint8_t reply = 0;
};

// Reads `bytes` in `layout`. False when fewer bytes were captured than the layout needs: such a
// frame is dropped whole and nothing past its end is read.
inline bool ParseVideoPacket(std::span<const std::uint8_t> bytes, const VideoLayout& layout,
                             VideoPacketView& out) {
  if (bytes.size() < layout.minLength) return false;
  const std::uint8_t* p = bytes.data();
  if (layout.width == kLayout720.width) {
    out.addressValid = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF &&
                       p[4] == 0xFF && p[5] == 0xFF;
  } else {
    out.addressValid = p[0] == 0xFF && p[6] == 0xAB;
  }
  out.lineNumber = (p[kLineNumberOffset] << 8) | p[kLineNumberOffset + 1];
  out.halfLine = p + kHalfLineOffset;
  out.hasAudio = p[layout.audioMarkerOffset] == kAudioMarker;
  out.audio[0] = p[layout.audioOffset];
  out.audio[1] = p[layout.audioOffset + 1];
  out.flags = p[layout.flagsOffset];
  out.type = p[layout.typeOffset];
  out.version = p[layout.versionOffset];
  out.reply = p[layout.replyOffset];
  return true;
}

// What a board puts into one video packet.
struct VideoPacketFields {
  int lineNumber = 0;
  std::span<const std::uint8_t> halfLine;  // layout.halfLineBytes bytes, or empty for zeros
  bool hasAudio = false;
  std::uint8_t audio[2] = {0, 0};
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
  std::uint8_t version = 0;
  std::uint8_t reply = 0;
};

// Builds a valid packet of exactly layout.minLength bytes into `out` (which must hold that
// many). Unread bytes are zero. Returns the length written, or 0 when `out` is too small.
std::size_t BuildVideoPacket(std::span<std::uint8_t> out, const VideoLayout& layout,
                             const VideoPacketFields& fields);

// ---------------------------------------------------------------------------------------------
// UpgradeFrame: 108 bytes; three start frames (0x11, 0x33, 0x55), then 64-byte data blocks.

inline constexpr std::size_t kUpgradeFrameSize = 108;
inline constexpr std::size_t kUpgradeBlockSize = 64;
inline constexpr std::uint8_t kUpgradeStartCodes[3] = {0x11, 0x33, 0x55};
inline constexpr std::uint8_t kUpgradeDataCode = 0x77;
inline constexpr std::uint8_t kUpgradeDataAck = 0xAA;
inline constexpr std::uint8_t kUpgradeEtherType[2] = {0x08, 0x06};

inline constexpr std::size_t kUpgradeCodeOffset = 14;
inline constexpr std::size_t kUpgradeBlockCountOffset = 16;  // big-endian
inline constexpr std::size_t kUpgradeBlockIndexOffset = 18;  // big-endian
inline constexpr std::size_t kUpgradeLengthOffset = 20;      // low 16 bits, big-endian
inline constexpr std::size_t kUpgradeDataOffset = 24;
inline constexpr std::size_t kUpgradeBlockSumOffset = 88;
inline constexpr std::size_t kUpgradeRunningSumOffset = 89;

using UpgradeFrame = std::array<std::uint8_t, kUpgradeFrameSize>;

// Clears the frame and writes its header bytes 0..13.
void InitUpgradeFrame(UpgradeFrame& frame);

// What the board reads from an upgrade frame.
struct ParsedUpgradeFrame {
  std::uint8_t code = 0;
  int blockCount = 0;
  int blockIndex = 0;
  int lengthLow16 = 0;
  std::span<const std::uint8_t, kUpgradeBlockSize> data;
  std::uint8_t blockSum = 0;
  std::uint8_t runningSum = 0;
};

// Reads an upgrade frame: 108 bytes, the board's destination address and type 08 06.
std::optional<ParsedUpgradeFrame> ParseUpgradeFrame(std::span<const std::uint8_t> frame);

// ---------------------------------------------------------------------------------------------
// Frames the host sends (commands and upgrade frames) are addressed to the board; nothing the
// board sends is. A capture of the whole conversation holds both kinds.
constexpr bool IsHostFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() < 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (frame[i] != kBoardAddressByte) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Small helpers.

constexpr void PutBigEndian16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  p[1] = static_cast<std::uint8_t>(v & 0xFF);
}
constexpr unsigned GetBigEndian16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

}  // namespace tessaro
