// Helpers shared by the tessaro-cli tests: temporary files, reading BMP and capture files, the
// simulator's expected picture, and a reference count of missing half-lines.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "sim/test_pattern.h"
#include "support/temp_folder.h"
#include "video/bmp_writer.h"

namespace tessaro::testing {

// A directory removed with everything in it at the end of the test.
using TempDir = TempFolder;

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> RandomImage(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  return image;
}

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A 24-bit BMP as rows of BGR bytes, top row first; nullopt when the file is not one.
struct BmpImage {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> rows;
};
inline std::optional<BmpImage> ReadBmp(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadBytes(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  BmpImage image;
  image.width = static_cast<int>(Le32(b, 18));
  image.height = static_cast<int>(Le32(b, 22));
  const std::size_t stride = static_cast<std::size_t>(BmpRowBytes(image.width));
  if (b.size() < 54 + stride * static_cast<std::size_t>(image.height)) return std::nullopt;
  for (int r = 0; r < image.height; ++r) {
    const std::size_t at = 54 + stride * static_cast<std::size_t>(image.height - 1 - r);
    image.rows.emplace_back(
        b.begin() + static_cast<std::ptrdiff_t>(at),
        b.begin() + static_cast<std::ptrdiff_t>(at + 3 * static_cast<std::size_t>(image.width)));
  }
  return image;
}

// Row `row` of the simulator's frame `frame`, as the BMP holds it.
inline std::vector<std::uint8_t> ExpectedBgrRow(const VideoLayout& layout, std::uint32_t frame,
                                                int row) {
  std::vector<std::uint8_t> uyvy(static_cast<std::size_t>(layout.width) * 2);
  TestPatternRow(layout, frame, row, uyvy);
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(layout.width) * 3);
  UyvyRowToBgr(uyvy.data(), bgr.data(), layout.width);
  return bgr;
}

// Which frame of the simulator's pattern the image shows, checked row by row: every row but the
// last must be that frame's, and the last the previous frame's (the last line of a frame arrives
// after the frame completes, so it lands in the next one). Rows in `skipRows` (where the board
// was told to drop packets) are not compared. Empty text when it matches, else why.
inline std::string MatchPattern(const BmpImage& image, const VideoLayout& layout,
                                std::uint32_t maxFrame, const std::vector<int>& skipRows = {}) {
  if (image.width != layout.width || image.height != layout.height) return "wrong geometry";
  std::optional<std::uint32_t> frame;
  for (std::uint32_t f = 1; f <= maxFrame && !frame; ++f) {
    if (image.rows[kCounterTop] == ExpectedBgrRow(layout, f, kCounterTop) &&
        image.rows[0] == ExpectedBgrRow(layout, f, 0)) {
      frame = f;
    }
  }
  if (!frame) return "no frame of the pattern up to " + std::to_string(maxFrame) + " matches";
  for (int r = 0; r < layout.height - 1; ++r) {
    if (std::find(skipRows.begin(), skipRows.end(), r) != skipRows.end()) continue;
    if (image.rows[static_cast<std::size_t>(r)] != ExpectedBgrRow(layout, *frame, r)) {
      return "row " + std::to_string(r) + " differs from frame " + std::to_string(*frame);
    }
  }
  if (image.rows.back() != ExpectedBgrRow(layout, *frame - 1, layout.height - 1)) {
    return "last row is not the previous frame's";
  }
  return "";
}

// Counts the half-lines missing in completed frames from the packets the host read, in order,
// by the rule of reassembly: the first packet of a line number is its left half, a repeat its
// right half; a frame completes on the right half of line H - 1, and one that never completed
// leaves the next none of its half lines but line H.
class HalfLineReference {
 public:
  explicit HalfLineReference(int height) : height_(height) {}
  void Take(int line) {
    if (line > height_) return;
    if (line < prev_) {
      // A frame that never completed leaves nothing but its line H (the next frame's last row).
      if (!completed_) {
        seen_.clear();
        for (int half : lineH_) seen_[2 * (height_ - 1) + half] = true;
      }
      lineH_.clear();
      completed_ = false;
    }
    const bool second = line == prev_;
    if (line > 0) seen_[2 * (line - 1) + (second ? 1 : 0)] = true;
    if (line == height_) lineH_.push_back(second ? 1 : 0);
    if (second && line == height_ - 1) {
      missing_ += static_cast<std::uint64_t>(2 * height_) - seen_.size();
      ++frames_;
      seen_.clear();
      completed_ = true;
    }
    prev_ = line;
  }
  std::uint64_t Missing() const { return missing_; }
  std::uint64_t Frames() const { return frames_; }

 private:
  int height_;
  int prev_ = -1;
  std::map<int, bool> seen_;
  std::vector<int> lineH_;  // halves of line H since the frame began
  bool completed_ = true;
  std::uint64_t missing_ = 0;
  std::uint64_t frames_ = 0;
};

// The records of a capture file: its link type and snap length, and each record's bytes.
struct PcapFile {
  std::uint32_t linkType = 0;
  std::uint32_t snapLength = 0;
  std::vector<std::vector<std::uint8_t>> records;
};
inline std::optional<PcapFile> ReadPcapFile(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadBytes(path);
  if (b.size() < 24 || Le32(b, 0) != 0xA1B2C3D4) return std::nullopt;
  PcapFile file;
  file.snapLength = Le32(b, 16);
  file.linkType = Le32(b, 20);
  std::size_t at = 24;
  while (at + 16 <= b.size()) {
    const std::uint32_t caplen = Le32(b, at + 8);
    at += 16;
    if (at + caplen > b.size()) return std::nullopt;
    file.records.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                              b.begin() + static_cast<std::ptrdiff_t>(at + caplen));
    at += caplen;
  }
  return file;
}

// Link types as capture files name them.
inline constexpr std::uint32_t kLinkTypeEthernet = 1;
inline constexpr std::uint32_t kLinkTypeLinuxCooked = 113;

// Grows by resize and index: GCC 12 at -O3 misreads push_back growth as an overflow.
inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) { PutLe(out, value, 4); }

// The bytes of a capture file in the standard format: its 24-byte header, then each record with
// its 16-byte header (record i at i * `microsPerRecord` µs, length on the wire = captured length).
inline std::vector<std::uint8_t> CaptureFileBytes(
    const std::vector<std::vector<std::uint8_t>>& records,
    std::uint32_t linkType = kLinkTypeEthernet, std::uint64_t microsPerRecord = 0) {
  std::vector<std::uint8_t> out;
  PutLe32(out, 0xA1B2C3D4);
  PutLe(out, 2, 2);  // version 2.4
  PutLe(out, 4, 2);
  PutLe32(out, 0);  // time zone
  PutLe32(out, 0);  // accuracy
  PutLe32(out, 65536);
  PutLe32(out, linkType);
  std::uint64_t at = 0;
  for (const auto& record : records) {
    PutLe32(out, static_cast<std::uint32_t>(at / 1'000'000));
    PutLe32(out, static_cast<std::uint32_t>(at % 1'000'000));
    at += microsPerRecord;
    PutLe32(out, static_cast<std::uint32_t>(record.size()));
    PutLe32(out, static_cast<std::uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// `count` valid 720p video packets of line numbers 0, 0, 1, 1, ... of a grey picture.
inline std::vector<std::vector<std::uint8_t>> VideoPackets(int count) {
  std::vector<std::vector<std::uint8_t>> packets;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> packet(kLayout720.minLength);
    VideoPacketFields fields;
    fields.lineNumber = (i / 2) % (kLayout720.height + 1);
    fields.type = 5;
    fields.flags = 3;
    BuildVideoPacket(packet, kLayout720, fields);
    packets.push_back(std::move(packet));
  }
  return packets;
}

// The value of a numeric key in one line of watch --json; -1 when absent.
inline long long JsonNumber(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const auto at = line.find(needle);
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + needle.size()));
}
inline std::string JsonText(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":\"";
  const auto at = line.find(needle);
  if (at == std::string::npos) return "<absent>";
  const auto end = line.find('"', at + needle.size());
  return line.substr(at + needle.size(), end - at - needle.size());
}
// The value of a key as it stands in one line of watch --json: a number, true, false or null.
inline std::string JsonRaw(const std::string& line, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const auto at = line.find(needle);
  if (at == std::string::npos) return "<absent>";
  const auto start = at + needle.size();
  const auto end = line.find_first_of(",}", start);
  return line.substr(start, end - start);
}
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tessaro::testing
