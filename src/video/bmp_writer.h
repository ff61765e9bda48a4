// Snapshots: UYVY frames converted to 24-bit bottom-up BMP files.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

inline constexpr int kBmpHeaderBytes = 54;
inline constexpr int kBmpMaxDimension = 102400;

// The conversion tables: an integer offset per U or V value, each constant times (value - 128)
// cut toward zero, and the scaled luma per Y value.
struct YuvTables {
  std::array<int, 256> redFromV;
  std::array<int, 256> greenFromU;
  std::array<int, 256> greenFromV;
  std::array<int, 256> blueFromU;
  std::array<int, 256> luma;
};

constexpr YuvTables MakeYuvTables() {
  YuvTables t{};
  for (int i = 0; i < 256; ++i) {
    const double c = i - 128;
    // static_cast truncates toward zero, as the offsets are defined.
    t.redFromV[i] = static_cast<int>(1.596 * c);
    t.greenFromU[i] = static_cast<int>(-0.391 * c);
    t.greenFromV[i] = static_cast<int>(-0.813 * c);
    t.blueFromU[i] = static_cast<int>(2.018 * c);
    const int y = (i < 16 ? 16 : (i > 239 ? 239 : i)) - 16;
    t.luma[i] = (y * 146) >> 7;
  }
  return t;
}

inline constexpr YuvTables kYuvTables = MakeYuvTables();

constexpr std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One pixel by the snapshot's rule: blue, green, red.
struct Bgr {
  std::uint8_t b, g, r;
};
constexpr Bgr YuvToBgr(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const YuvTables& t = kYuvTables;
  const int luma = t.luma[y];
  return {Clamp255(luma + t.blueFromU[u]), Clamp255(luma + t.greenFromU[u] + t.greenFromV[v]),
          Clamp255(luma + t.redFromV[v])};
}

// Converts one row: width / 4 groups of 8 UYVY bytes to 12 BGR bytes each. Pixels past the last
// whole group are not written.
void UyvyRowToBgr(const std::uint8_t* source, std::uint8_t* target, int width);

// Row size of a 24-bit BMP: 3 * width rounded up to a multiple of 4.
constexpr int BmpRowBytes(int width) { return (3 * width + 3) & ~3; }

// Writes `frame` (height rows of width * 2 UYVY bytes) to `path` as a 24-bit BMP, last frame line
// first. 0 when written, -1 otherwise with the reason in `error` when given. The file is written
// beside the target under a temporary name and renamed over it only when complete, so a failed
// write leaves no partial file and an existing file at `path` is kept; anything at `path` but a
// regular file (a device, FIFO, directory, socket or symbolic link) is refused and left alone.
int WriteBmp(const char* path, const std::uint8_t* frame, int width, int height,
             std::string* error = nullptr);

// The same picture as a PNG file (8-bit RGB, the same pixels as the BMP), written the same safe
// way. 0 when written, -1 otherwise with the reason in `error`.
int WritePng(const char* path, const std::uint8_t* frame, int width, int height,
             std::string* error = nullptr);

enum class SnapshotFormat { Bmp, Png };

// The format a snapshot file name asks for: PNG for a ".png" ending (any case), else BMP.
SnapshotFormat FormatForPath(std::string_view path);

// WriteBmp or WritePng, by the file name's ending.
int WriteSnapshot(const char* path, const std::uint8_t* frame, int width, int height,
                  std::string* error = nullptr);

// A snapshot name for `time` in local time: "tessaro-20261215-103102-123.bmp" (or ".png").
std::string SnapshotFileName(std::chrono::system_clock::time_point time, SnapshotFormat format);

}  // namespace tessaro
