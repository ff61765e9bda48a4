// Snapshots: UYVY frames converted to 24-bit bottom-up BMP files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "video/uyvy_convert.h"

namespace tessaro {

inline constexpr int kBmpHeaderBytes = 54;
inline constexpr int kBmpMaxDimension = 102400;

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
