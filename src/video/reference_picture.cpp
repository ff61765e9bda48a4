// Reference pictures from frames and from snapshot files (BMP by hand, PNG through libpng).
#include "video/reference_picture.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "video/pixel_kernels.h"

namespace tessaro {
namespace {

// Planes are indexed row * width + x, top row first. The readers fill a local one of these instead
// of the picture's own planes, so a refused file leaves the earlier reference as it was.
struct RgbPlanes {
  std::vector<std::uint8_t> r, g, b;
  void Resize(std::size_t n) {
    r.resize(n);
    g.resize(n);
    b.resize(n);
  }
};

ReferenceResult Refuse(std::string reason) { return {false, std::move(reason)}; }

// Takes long long because a negated BMP height can reach 2147483648, one more than a 32-bit int
// holds.
std::string SizeText(long long width, long long height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

ReferenceResult OtherSize(long long width, long long height, int frameWidth, int frameHeight) {
  return Refuse("the picture is " + SizeText(width, height) + ", the frame " +
                SizeText(frameWidth, frameHeight));
}

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// Le16 returns an unsigned value, so a high byte of 0x80 or more shifts into the top bits without
// signed overflow. Bytes 36 00 00 00 (hex) give 54.
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kBmpFileHeaderBytes = 14;
constexpr int kBmpInfoHeaderBytes = 40;

// Expects the file at its first byte. The planes are sized only after the header has matched the
// frame and the file has proved long enough for the pixels.
ReferenceResult ReadBmp(std::FILE* file, std::uint64_t fileSize, int width, int height,
                        RgbPlanes& out) {
  std::uint8_t h[kBmpFileHeaderBytes + kBmpInfoHeaderBytes];
  if (std::fread(h, 1, sizeof h, file) != sizeof h) {
    return Refuse("truncated BMP: its headers are incomplete");
  }
  const std::uint32_t pixelOffset = Le32(h + 10);
  const std::uint32_t infoBytes = Le32(h + 14);
  const auto fileWidth = static_cast<std::int32_t>(Le32(h + 18));
  const auto fileHeight = static_cast<std::int32_t>(Le32(h + 22));
  const std::uint32_t planes = Le16(h + 26);
  const std::uint32_t bits = Le16(h + 28);
  const std::uint32_t compression = Le32(h + 30);
  // Longer info headers pass: the fields read above sit in the first 40 bytes, and the seek to
  // pixelOffset skips the rest.
  if (infoBytes < kBmpInfoHeaderBytes) {
    return Refuse("unsupported BMP header of " + std::to_string(infoBytes) + " bytes");
  }
  if (planes != 1) return Refuse("malformed BMP: " + std::to_string(planes) + " planes");
  if (bits != 24) {
    return Refuse("the BMP has " + std::to_string(bits) + " bits per pixel, a reference needs 24");
  }
  if (compression != 0) {
    return Refuse("compressed BMP (method " + std::to_string(compression) +
                  "), a reference needs it uncompressed");
  }
  // A negative height stores the rows top-down.
  const bool topDown = fileHeight < 0;
  // Widened before the negation, since -2147483648 has no positive 32-bit counterpart.
  const long long rows = topDown ? -static_cast<long long>(fileHeight) : fileHeight;
  if (fileWidth <= 0 || rows == 0)
    return Refuse("malformed BMP: size " + SizeText(fileWidth, rows));
  if (fileWidth != width || rows != height) return OtherSize(fileWidth, rows, width, height);
  if (pixelOffset < kBmpFileHeaderBytes + infoBytes) {
    return Refuse("malformed BMP: its pixels would start inside its headers");
  }
  const auto w = static_cast<std::size_t>(width);
  // Rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels, (15 + 3) & ~3 =
  // 16, so one byte of padding.
  const std::size_t stride = (3 * w + 3) & ~std::size_t{3};
  // Summed in 64 bits so that it cannot wrap. The padding of the last row counts too, so a file
  // that leaves it out is refused.
  const std::uint64_t end =
      pixelOffset + static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(rows);
  if (end > fileSize) {
    return Refuse("truncated BMP: its pixels need " + std::to_string(end) +
                  " bytes, the file has " + std::to_string(fileSize));
  }
  if (std::fseek(file, static_cast<long>(pixelOffset), SEEK_SET) != 0) {
    return Refuse("cannot read the BMP: " + ErrorText(errno));
  }
  out.Resize(w * static_cast<std::size_t>(height));
  std::vector<std::uint8_t> row(stride);
  for (int i = 0; i < height; ++i) {
    // Reads the padding along with the pixels, which leaves the file at the start of the next row.
    // A short read without an error can still occur if the file shrinks after its size was taken.
    if (std::fread(row.data(), 1, stride, file) != stride) {
      return Refuse(std::ferror(file) ? "cannot read the BMP: " + ErrorText(errno)
                                      : std::string("truncated BMP: it ended while being read"));
    }
    // Bottom-up files begin with the lowest row: at height 4, file row 0 goes to plane row 3.
    const std::size_t target = static_cast<std::size_t>(topDown ? i : height - 1 - i) * w;
    for (std::size_t x = 0; x < w; ++x) {
      // BMP stores each pixel as blue, green, red.
      out.b[target + x] = row[3 * x];
      out.g[target + x] = row[3 * x + 1];
      out.r[target + x] = row[3 * x + 2];
    }
  }
  return {true, {}};
}

// Beginning the read fills in only the size and format, so unsuitable pictures are refused before
// any pixel is decoded. The format tests have to come before image.format is overwritten with the
// layout wanted for the output.
ReferenceResult ReadPng(std::FILE* file, int width, int height, RgbPlanes& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Frees what libpng holds on every way out; harmless after a finished read.
  std::unique_ptr<png_image, void (*)(png_imagep)> guard(&image, png_image_free);
  if (!png_image_begin_read_from_stdio(&image, file)) {
    return Refuse(std::string("malformed PNG: ") + image.message);
  }
  if ((image.format & PNG_FORMAT_FLAG_LINEAR) != 0) {
    return Refuse("the PNG has 16 bits per channel, a reference needs 8");
  }
  if ((image.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    return Refuse("the PNG has a palette, a reference needs 8-bit RGB or RGBA");
  }
  if ((image.format & PNG_FORMAT_FLAG_COLOR) == 0) {
    return Refuse("the PNG is grey, a reference needs 8-bit RGB or RGBA");
  }
  if (image.width != static_cast<png_uint_32>(width) ||
      image.height != static_cast<png_uint_32>(height)) {
    return OtherSize(image.width, image.height, width, height);
  }
  // A picture with alpha is read as RGBA and its fourth byte skipped below. Asking libpng for
  // plain RGB would make it blend the colours with a background.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on image.format, so the format must be set first. The row stride of 0
  // passed below means rows without gaps, which the i * step indexing relies on.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return Refuse(std::string("malformed PNG: ") + image.message);
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t step = alpha ? 4 : 3;
  out.Resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.r[i] = pixels[i * step];
    out.g[i] = pixels[i * step + 1];
    out.b[i] = pixels[i * step + 2];
  }
  return {true, {}};
}

}  // namespace

// The frame is packed UYVY, 2 bytes per pixel, with no gap between rows. A null frame, or one too
// narrow for a single pixel pair, clears the picture.
void ReferencePicture::SetFromFrame(const std::uint8_t* frame, int width, int height) {
  if (frame == nullptr || width < 2 || height <= 0) {
    Clear();
    return;
  }
  const auto w = static_cast<std::size_t>(width);
  const std::size_t n = w * static_cast<std::size_t>(height);
  for (auto* plane : {&y_, &r_, &g_, &b_}) plane->resize(n);
  // One row is enough: each row's chroma overwrites that of the row before.
  chromaRow_.resize(w);
  const pixel::Kernels& k = pixel::BestKernels();
  // Two pixels share one U and V, so only whole pairs are converted: a width of 5 converts 4.
  const std::size_t pairsWidth = w & ~std::size_t{1};
  for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
    const std::size_t at = row * w;
    pixel::ToPlanes(k, frame + at * 2, pairsWidth, &y_[at], &r_[at], &g_[at], &b_[at],
                    chromaRow_.data(), nullptr);
    if (pairsWidth < w) {
      // The unpaired last column is set to 0 explicitly, because resize keeps old values when the
      // planes already had this size.
      for (auto* plane : {&y_, &r_, &g_, &b_}) (*plane)[at + w - 1] = 0;
    }
  }
  width_ = width;
  height_ = height;
  frameY_ = true;
}

// The format is chosen by the leading bytes, not by the file's name. The members change only after
// a reader has succeeded.
ReferenceResult ReferencePicture::LoadFile(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0) return Refuse("there is no frame to compare the picture with");
  std::string error;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(path, &error), std::fclose);
  if (file == nullptr) return Refuse(error);
  struct stat info {};
  // Asks the open file, not the path, so the size belongs to the file being read even if the path
  // is replaced meanwhile.
  if (::fstat(::fileno(file.get()), &info) != 0) return Refuse(ErrorText(errno));
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  std::uint8_t magic[8] = {};
  // Fewer than 8 bytes is not yet an error: two are enough to choose BMP, whose reader then
  // reports the incomplete headers.
  const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
  if (std::ferror(file.get())) return Refuse("cannot read the file: " + ErrorText(errno));
  // Both readers need the file from its start: BMP offsets count from there, and libpng checks the
  // signature itself.
  std::rewind(file.get());
  RgbPlanes planes;
  ReferenceResult result;
  if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
    result = ReadBmp(file.get(), fileSize, width, height, planes);
  } else if (got == sizeof magic && std::equal(magic, magic + 8, kPngSignature)) {
    result = ReadPng(file.get(), width, height, planes);
  } else {
    result = Refuse(got == 0 ? "the file is empty" : "not a BMP or PNG picture");
  }
  if (!result) return result;

  r_.swap(planes.r);
  g_.swap(planes.g);
  b_.swap(planes.b);
  // A file carries no Y, so it is computed from the colours as (77 R + 150 G + 29 B + 128) >> 8:
  // pure red gives 19763 >> 8 = 77.
  y_.resize(r_.size());
  pixel::Luma(pixel::BestKernels(), r_.data(), g_.data(), b_.data(), y_.data(), y_.size());
  width_ = width;
  height_ = height;
  // False marks Y as derived from RGB; SetFromFrame sets true because its Y comes straight from
  // the frame's bytes.
  frameY_ = false;
  return result;
}

// The planes keep their size and contents, so an empty picture is told by its zero width and
// height, not by empty planes.
void ReferencePicture::Clear() {
  width_ = 0;
  height_ = 0;
  frameY_ = false;
}

}  // namespace tessaro
