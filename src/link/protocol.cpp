// Builders and readers of the frames that are not on the per-packet hot path.
#include "link/protocol.h"

#include <algorithm>

namespace tessaro {

// Reads command and upgrade frames into fields, and writes video packets and upgrade headers, all
// at fixed byte offsets. Both parsers check the exact size before they touch a byte, and give
// nullopt when the size or the header does not match. BuildVideoPacket mirrors ParseVideoPacket by
// using the same VideoLayout offsets. InitUpgradeFrame fills in the header alone, so code, block
// fields and sums are left to its caller.
std::optional<ParsedCommand> ParseCommandFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() != kCommandFrameSize) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    if (frame[i] != kBoardAddressByte || frame[6 + i] != kHostAddressByte) return std::nullopt;
  }
  if (frame[12] != 0 || frame[13] != 0) return std::nullopt;
  ParsedCommand out;
  out.strobe = frame[kStrobeOffset];
  // This byte alone picks the kind, so a register write to bus 0xFF would be read as Pelco-D.
  if (frame[15] == kPelcoSync) {
    out.pelco = {frame[16], frame[17], frame[18], frame[19], frame[20]};
    out.kind = PelcoChecksum(out.pelco) == frame[21] ? ParsedCommand::Kind::Pelco
                                                     : ParsedCommand::Kind::PelcoBadChecksum;
  } else {
    // The register address is big-endian: bytes 0x30, 0x12 give 0x3012.
    out.write = {frame[15], static_cast<std::uint16_t>(GetBigEndian16(&frame[16])), frame[18]};
    out.kind = ParsedCommand::Kind::RegisterWrite;
  }
  return out;
}

std::size_t BuildVideoPacket(std::span<std::uint8_t> out, const VideoLayout& layout,
                             const VideoPacketFields& fields) {
  if (out.size() < layout.minLength) return 0;
  std::uint8_t* p = out.data();
  // Clears only the packet's own length; bytes of a larger buffer beyond it keep their contents.
  std::fill_n(p, layout.minLength, 0);
  if (layout.width == kLayout720.width) {
    std::fill_n(p, 6, 0xFF);
  } else {
    p[0] = 0xFF;
    p[6] = 0xAB;
  }
  PutBigEndian16(p + kLineNumberOffset, static_cast<unsigned>(fields.lineNumber));
  // A half line that is too short is left out whole: 1279 bytes for the 720p layout leave zeros.
  if (fields.halfLine.size() >= layout.halfLineBytes) {
    std::copy_n(fields.halfLine.data(), layout.halfLineBytes, p + kHalfLineOffset);
  }
  if (fields.hasAudio) {
    p[layout.audioMarkerOffset] = kAudioMarker;
    p[layout.audioOffset] = fields.audio[0];
    p[layout.audioOffset + 1] = fields.audio[1];
  }
  p[layout.flagsOffset] = fields.flags;
  p[layout.typeOffset] = fields.type;
  p[layout.versionOffset] = fields.version;
  p[layout.replyOffset] = fields.reply;
  return layout.minLength;
}

void InitUpgradeFrame(UpgradeFrame& frame) {
  frame.fill(0);
  for (std::size_t i = 0; i < 6; ++i) {
    frame[i] = kBoardAddressByte;
    frame[6 + i] = kHostAddressByte;
  }
  frame[12] = kUpgradeEtherType[0];
  frame[13] = kUpgradeEtherType[1];
}

std::optional<ParsedUpgradeFrame> ParseUpgradeFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() != kUpgradeFrameSize) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    if (frame[i] != kBoardAddressByte) return std::nullopt;
  }
  if (frame[12] != kUpgradeEtherType[0] || frame[13] != kUpgradeEtherType[1]) return std::nullopt;
  // The data field is a view into the frame, so the result must not outlive the frame's bytes.
  return ParsedUpgradeFrame{
      frame[kUpgradeCodeOffset],
      static_cast<int>(GetBigEndian16(&frame[kUpgradeBlockCountOffset])),
      static_cast<int>(GetBigEndian16(&frame[kUpgradeBlockIndexOffset])),
      static_cast<int>(GetBigEndian16(&frame[kUpgradeLengthOffset])),
      frame.subspan<kUpgradeDataOffset, kUpgradeBlockSize>(),
      frame[kUpgradeBlockSumOffset],
      frame[kUpgradeRunningSumOffset],
  };
}

}  // namespace tessaro
