// Snapshot writer: table-driven UYVY to BGR and the BMP file layout.
#include "video/bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tessaro {
namespace {

constexpr std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void StorePixel(std::uint8_t* out, int luma, int red, int green, int blue) {
  out[0] = Clamp255(luma + blue);
  out[1] = Clamp255(luma + green);
  out[2] = Clamp255(luma + red);
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// The 54 header bytes. The file size field counts the unpadded pixels, the image size field
// the padded rows, as the layout defines them (equal for the widths that occur).
std::array<std::uint8_t, kBmpHeaderBytes> MakeHeader(int width, int height) {
  std::array<std::uint8_t, kBmpHeaderBytes> h{};
  const auto w = static_cast<std::uint32_t>(width);
  const auto ht = static_cast<std::uint32_t>(height);
  h[0] = 'B';
  h[1] = 'M';
  Put32(&h[2], 3u * w * ht + kBmpHeaderBytes);
  Put32(&h[10], kBmpHeaderBytes);
  Put32(&h[14], 40);
  Put32(&h[18], w);
  Put32(&h[22], ht);
  Put16(&h[26], 1);
  Put16(&h[28], 24);
  Put32(&h[34], static_cast<std::uint32_t>(BmpRowBytes(width)) * ht);
  return h;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void UyvyRowToBgr(const std::uint8_t* source, std::uint8_t* target, int width) {
  const YuvTables& t = kYuvTables;
  for (int group = 0; group < width / 4; ++group) {
    const std::uint8_t* s = source + group * 8;
    std::uint8_t* d = target + group * 12;
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t u = s[half * 4 + 0];
      const std::uint8_t v = s[half * 4 + 2];
      const int red = t.redFromV[v];
      const int green = t.greenFromU[u] + t.greenFromV[v];
      const int blue = t.blueFromU[u];
      StorePixel(d + half * 6, t.luma[s[half * 4 + 1]], red, green, blue);
      StorePixel(d + half * 6 + 3, t.luma[s[half * 4 + 3]], red, green, blue);
    }
  }
}

int WriteBmp(const char* path, const std::uint8_t* frame, int width, int height) {
  if (path == nullptr || std::strlen(path) < 3 || frame == nullptr) return -1;
  if (width < 0 || height < 0 || width > kBmpMaxDimension || height > kBmpMaxDimension) {
    return -1;
  }

  // A temporary file in the target's folder, so the final rename stays on one file system.
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return -1;
  // mkstemp creates 0600; a snapshot gets the permissions an ordinary new file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  bool ok = true;
  const auto header = MakeHeader(width, height);
  ok = WriteAll(fd, header.data(), header.size());
  if (ok) {
    const std::size_t rowBytes = static_cast<std::size_t>(BmpRowBytes(width));
    std::vector<std::uint8_t> row(rowBytes, 0);
    const std::size_t sourceStride = static_cast<std::size_t>(width) * 2;
    for (int i = 0; i < height && ok; ++i) {
      UyvyRowToBgr(frame + static_cast<std::size_t>(height - 1 - i) * sourceStride, row.data(),
                   width);
      ok = WriteAll(fd, row.data(), rowBytes);
    }
  }
  // A failed flush to disk (full device, quota) shows up here, not in write().
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace tessaro
