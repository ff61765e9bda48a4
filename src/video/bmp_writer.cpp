// Snapshot writer: the BMP and PNG file layouts around the UYVY to BGR conversion.
#include "video/bmp_writer.h"

#include <png.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/file_io.h"

namespace tessaro {
namespace {

// Converts UYVY frames to BGR rows and stores them as BMP or PNG, by the ending of the path. Both
// writers check their arguments, then send the bytes through a ReplacingFile whose Commit comes
// last, after every write has succeeded. The BMP path streams row by row through one reused
// buffer, while the PNG path holds the picture and its encoding in memory before it opens the
// file. The put helpers store numbers low byte first, as BMP needs, whatever the byte order of the
// machine.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
// Low half first, so 54 becomes the bytes 54, 0, 0, 0.
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// The 54 header bytes. The file size field counts the unpadded pixels, the image size field
// the padded rows, as the layout defines them (equal for the widths that occur).
std::array<std::uint8_t, kBmpHeaderBytes> MakeHeader(int width, int height) {
  // Zeroed at the start because fields not set below, such as the reserved words and the
  // compression (0 means uncompressed), must be 0.
  std::array<std::uint8_t, kBmpHeaderBytes> h{};
  const auto w = static_cast<std::uint32_t>(width);
  const auto ht = static_cast<std::uint32_t>(height);
  h[0] = 'B';
  h[1] = 'M';
  Put32(&h[2], 3u * w * ht + kBmpHeaderBytes);
  Put32(&h[10], kBmpHeaderBytes);
  Put32(&h[14], 40);
  Put32(&h[18], w);
  // A positive height declares the rows bottom-up, which is why WriteBmp starts with the last
  // frame line.
  Put32(&h[22], ht);
  Put16(&h[26], 1);
  Put16(&h[28], 24);
  Put32(&h[34], static_cast<std::uint32_t>(BmpRowBytes(width)) * ht);
  return h;
}

}  // namespace

int WriteBmp(const char* path, const std::uint8_t* frame, int width, int height,
             std::string* error) {
  auto refuse = [&](const char* why) {
    if (error != nullptr) *error = why;
    return -1;
  };
  if (path == nullptr || std::strlen(path) < 3)
    return refuse("a file name needs at least 3 characters");
  if (frame == nullptr) return refuse("no frame");
  // Checked before MakeHeader, whose unsigned casts would turn a negative size into a huge one.
  // Zero passes here and gives a file of the header alone.
  if (width < 0 || height < 0 || width > kBmpMaxDimension || height > kBmpMaxDimension) {
    return refuse("the frame size is out of range");
  }

  ReplacingFile file;
  bool ok = file.Open(path);
  const auto header = MakeHeader(width, height);
  if (ok) ok = file.Write(header);
  if (ok) {
    const std::size_t rowBytes = static_cast<std::size_t>(BmpRowBytes(width));
    // Zero-filled once and reused, so bytes the conversion leaves alone, such as padding, go out
    // as 0. Width 5 gives 15 pixel bytes in a row of 16.
    std::vector<std::uint8_t> row(rowBytes, 0);
    const std::size_t sourceStride = static_cast<std::size_t>(width) * 2;
    for (int i = 0; i < height && ok; ++i) {
      UyvyRowToBgr(frame + static_cast<std::size_t>(height - 1 - i) * sourceStride, row.data(),
                   width);
      ok = file.Write(row);
    }
  }
  if (ok) ok = file.Commit();
  if (!ok) {
    if (error != nullptr) *error = file.Error();
    return -1;
  }
  return 0;
}

int WritePng(const char* path, const std::uint8_t* frame, int width, int height,
             std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return -1;
  };
  if (path == nullptr || std::strlen(path) < 3)
    return refuse("a file name needs at least 3 characters");
  if (frame == nullptr) return refuse("no frame");
  // Unlike the BMP, zero is refused, since PNG has no empty images.
  if (width <= 0 || height <= 0 || width > kBmpMaxDimension || height > kBmpMaxDimension) {
    return refuse("the frame size is out of range");
  }
  // Rows top-down in the BMP's byte order; libpng writes BGR as it is.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
  // When the width is a multiple of 4, so is 3 * width, and packed rows are as long as BMP rows
  // (width 8: 24 bytes in both). Width 6 gives 18 against 20, so those rows are placed one by one
  // at the packed stride.
  if (width % 4 == 0) {
    UyvyToBgr(frame, width, height, pixels.data());
  } else {
    // The BMP's rule for the last pixels of a row that are not a whole group of four: unwritten
    // (zero here).
    const std::size_t sourceStride = static_cast<std::size_t>(width) * 2;
    for (int y = 0; y < height; ++y) {
      UyvyRowToBgr(frame + static_cast<std::size_t>(y) * sourceStride,
                   pixels.data() + static_cast<std::size_t>(y) * rowBytes, width);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  // With no memory given, this call only finds the size needed; the second one encodes. Row stride
  // 0 tells libpng that the rows are packed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    return refuse(std::string("PNG encoding failed: ") + image.message);
  }
  std::vector<std::uint8_t> encoded(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return refuse(std::string("PNG encoding failed: ") + image.message);
  }
  encoded.resize(size);
  ReplacingFile file;
  // Opened only after encoding has succeeded, so an encoding failure never touches the target.
  if (!file.Open(path) || !file.Write(encoded) || !file.Commit()) return refuse(file.Error());
  return 0;
}

SnapshotFormat FormatForPath(std::string_view path) {
  // Shorter paths would make the substr start wrap around.
  if (path.size() >= 4) {
    std::string ending(path.substr(path.size() - 4));
    // tolower is undefined for negative char values, hence the cast through unsigned char.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == ".png") return SnapshotFormat::Png;
  }
  return SnapshotFormat::Bmp;
}

int WriteSnapshot(const char* path, const std::uint8_t* frame, int width, int height,
                  std::string* error) {
  // A null path cannot become a string_view; it falls through to WriteBmp, which refuses it.
  if (path != nullptr && FormatForPath(path) == SnapshotFormat::Png) {
    return WritePng(path, frame, width, height, error);
  }
  return WriteBmp(path, frame, width, height, error);
}

std::string SnapshotFileName(std::chrono::system_clock::time_point time, SnapshotFormat format) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Taken from the same time point as the seconds, so both belong together: 12.345 s gives 12 and
  // 345.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 is held as 126 and 11.
  std::snprintf(name, sizeof name, "tessaro-%04d%02d%02d-%02d%02d%02d-%03d.%s",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis),
                format == SnapshotFormat::Png ? "png" : "bmp");
  return name;
}

}  // namespace tessaro
