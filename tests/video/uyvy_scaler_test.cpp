// The software presentation's picture: colours within 3 of the exact BT.601 conversion, each
// destination pixel from the source pixel under its centre, as the GL painter samples.
#include "video/uyvy_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "video/column_pick.h"

namespace tessaro {
namespace {

// A frame whose every pixel is told apart by its luma (column and row) and whose chroma varies
// per pixel pair, so that a wrong column, row, parity or pair shows.
struct Frame {
  int width, height, pitch;
  std::vector<std::uint8_t> bytes;
  Frame(int w, int h, int padding = 0)
      : width(w), height(h), pitch(w * 2 + padding), bytes(static_cast<std::size_t>(pitch) * h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* pair =
            &bytes[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x & ~1) * 2];
        pair[0] = static_cast<std::uint8_t>(16 + (x / 2 * 7 + y * 3) % 225);              // U
        pair[2] = static_cast<std::uint8_t>(16 + (x / 2 * 11 + y * 5) % 225);             // V
        pair[(x & 1) ? 3 : 1] = static_cast<std::uint8_t>(16 + (x * 13 + y * 29) % 220);  // Y
      }
    }
  }
  // The exact display colour of pixel (x, y), independent of the converter.
  std::uint32_t Rgb(int x, int y) const {
    const std::uint8_t* pair =
        &bytes[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x & ~1) * 2];
    const double c = 1.164383 * (pair[(x & 1) ? 3 : 1] - 16), d = pair[0] - 128, e = pair[2] - 128;
    auto clamp = [](double v) {
      return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return 0xFF000000u | clamp(c + 1.596027 * e) << 16 |
           clamp(c - 0.391762 * d - 0.812968 * e) << 8 | clamp(c + 2.017232 * d);
  }
};

bool Close(std::uint32_t got, std::uint32_t want) {
  for (int shift : {0, 8, 16, 24}) {
    const int a = static_cast<int>((got >> shift) & 0xFF),
              b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > 3) return false;
  }
  return true;
}

struct ScaleCase {
  const char* name;
  int frameWidth, frameHeight, padding;
  Rect source;
  int destWidth, destHeight;
};

class Scaler : public ::testing::TestWithParam<ScaleCase> {};

// Catches a wrong column or row picked (off by one at the centres, or scaled from the wrong
// origin), chroma from the wrong pair after an odd left edge, a pitch ignored, a source past
// the frame read, and an image not written whole.
TEST_P(Scaler, EachPixelIsTheSourcePixelUnderItsCentre) {
  const ScaleCase c = GetParam();
  const Frame frame(c.frameWidth, c.frameHeight, c.padding);
  const int stride = c.destWidth * 4 + 12;
  std::vector<std::uint32_t> image(static_cast<std::size_t>(stride / 4) * c.destHeight, 0x12345678);
  UyvyScaler scaler;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the scaler's column table
    ASSERT_TRUE(scaler.Draw(frame.bytes.data(), frame.width, frame.height, frame.pitch, c.source,
                            image.data(), stride, c.destWidth, c.destHeight));
    const Rect src{std::max(c.source.left, 0), std::max(c.source.top, 0),
                   std::min(c.source.right, c.frameWidth),
                   std::min(c.source.bottom, c.frameHeight)};
    int wrong = 0;
    char first[64] = "";
    for (int y = 0; y < c.destHeight; ++y) {
      for (int x = 0; x < c.destWidth; ++x) {
        // Centres in double arithmetic: an independent account of the sampling rule.
        const int sx =
            src.left + static_cast<int>(std::floor((x + 0.5) * src.Width() / c.destWidth));
        const int sy =
            src.top + static_cast<int>(std::floor((y + 0.5) * src.Height() / c.destHeight));
        const std::uint32_t got = image[static_cast<std::size_t>(y) * (stride / 4) + x];
        if (!Close(got, frame.Rgb(sx, sy)) && wrong++ == 0) {
          std::snprintf(first, sizeof first, "(%d,%d) from (%d,%d)", x, y, sx, sy);
        }
      }
      EXPECT_EQ(image[static_cast<std::size_t>(y) * (stride / 4) + c.destWidth], 0x12345678u)
          << "row padding written";
    }
    EXPECT_EQ(wrong, 0) << "first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scaler,
    ::testing::Values(ScaleCase{"OneToOne", 1920, 1080, 0, {0, 0, 1920, 1080}, 1920, 1080},
                      ScaleCase{"HalfOf1080p", 1920, 1080, 0, {0, 0, 1920, 1080}, 960, 540},
                      ScaleCase{"Slot720pUp", 1920, 1080, 0, {0, 0, 1280, 720}, 1919, 1001},
                      ScaleCase{"OddLeftEdge", 1280, 720, 0, {37, 11, 1203, 700}, 640, 361},
                      ScaleCase{"PaddedRows", 1280, 720, 64, {0, 0, 1280, 720}, 1280, 720},
                      ScaleCase{
                          "SourcePastTheFrame", 1280, 720, 0, {-20, -10, 1400, 800}, 333, 187}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches an empty source or destination drawn anyway (or a division by zero).
TEST(ScalerEdges, EmptySourceOrDestinationDrawsNothing) {
  const Frame frame(64, 32);
  std::vector<std::uint32_t> image(64 * 32, 7);
  UyvyScaler scaler;
  EXPECT_FALSE(scaler.Draw(frame.bytes.data(), 64, 32, 128, Rect{10, 10, 10, 20}, image.data(), 256,
                           64, 32));
  EXPECT_FALSE(
      scaler.Draw(frame.bytes.data(), 64, 32, 128, Rect{70, 0, 90, 20}, image.data(), 256, 64, 32));
  EXPECT_FALSE(
      scaler.Draw(frame.bytes.data(), 64, 32, 128, Rect{0, 0, 64, 32}, image.data(), 256, 0, 32));
  EXPECT_FALSE(scaler.Draw(nullptr, 64, 32, 128, Rect{0, 0, 64, 32}, image.data(), 256, 64, 32));
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint32_t p) { return p == 7; }));
}

// Catches a part drawn with the wrong origin (its columns or rows shifted against the whole
// picture), pairs cut at the part's left edge, a clip reaching outside the image written there,
// and pixels outside the part written: each part is bit for bit that part of the whole picture.
TEST(ScalerParts, APartIsExactlyThatPartOfTheWholePicture) {
  const Frame frame(1920, 1080);
  struct View {
    Rect source;
    int width, height;
  };
  for (const View& v :
       {View{{0, 0, 1920, 1080}, 1203, 677}, View{{37, 11, 1203, 700}, 640, 361},
        View{{0, 0, 1280, 720}, 1919, 1001}, View{{0, 0, 1920, 1080}, 1920, 1080}}) {
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(v.width) * v.height);
    UyvyScaler scaler;
    ASSERT_TRUE(scaler.Draw(frame.bytes.data(), 1920, 1080, 3840, v.source, whole.data(),
                            v.width * 4, v.width, v.height));
    for (const Rect& clip :
         {Rect{1, 1, v.width - 1, v.height - 1}, Rect{13, 7, 500, 90}, Rect{-5, -3, 10, 9},
          Rect{v.width - 3, v.height - 2, v.width + 10, v.height + 10}, Rect{333, 0, 334, 50}}) {
      // The part lands in an image of its clip's size, with a border that must stay untouched.
      const int w = clip.Width() + 2, h = clip.Height() + 2;
      std::vector<std::uint32_t> image(static_cast<std::size_t>(w) * h, 0x12345678);
      ASSERT_TRUE(scaler.DrawPart(frame.bytes.data(), 1920, 1080, 3840, v.source, v.width, v.height,
                                  clip, image.data() + w + 1, w * 4));
      int wrong = 0;
      for (int y = -1; y <= clip.Height(); ++y) {
        for (int x = -1; x <= clip.Width(); ++x) {
          const int dx = clip.left + x, dy = clip.top + y;
          const bool inside = x >= 0 && y >= 0 && x < clip.Width() && y < clip.Height() &&
                              dx >= 0 && dy >= 0 && dx < v.width && dy < v.height;
          const std::uint32_t want =
              inside ? whole[static_cast<std::size_t>(dy) * v.width + dx] : 0x12345678u;
          if (image[static_cast<std::size_t>(y + 1) * w + x + 1] != want) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << v.width << "x" << v.height << " clip " << clip.left << "," << clip.top
                          << "," << clip.right << "," << clip.bottom;
    }
    std::vector<std::uint32_t> untouched(4, 7);
    EXPECT_FALSE(scaler.DrawPart(frame.bytes.data(), 1920, 1080, 3840, v.source, v.width, v.height,
                                 Rect{v.width, 0, v.width + 4, 1}, untouched.data(), 16));
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(4, 7));
  }
}

// Catches the vector pick's tail (counts that are not whole blocks of 8) dropped or overrun, a
// permute that takes the wrong half of its sixteen pixels, and a block reaching past the row's
// end read: scaled tables (down, up, at the row's end) and a scattered one beside them.
TEST(ScalerParts, ColumnPickTakesEachColumnAtAnyCount) {
  constexpr int kRow = 4000;
  std::vector<std::uint32_t> row(kRow);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint32_t>(i * 2654435761u);
  struct Table {
    int num, den, offset;  // column i is offset + i * num / den; den 0: scattered
  };
  for (const Table t :
       {Table{8, 5, 0}, Table{2, 1, 1}, Table{5, 8, 3}, Table{1, 1, kRow - 37}, Table{0, 0, 0}}) {
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 37, 1203}) {
      std::vector<std::int32_t> columns(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const int c = t.den == 0 ? (i * 3181 + 17) % kRow : t.offset + i * t.num / t.den;
        columns[static_cast<std::size_t>(i)] = std::min(c, kRow - 1);
      }
      std::vector<std::uint32_t> out(static_cast<std::size_t>(n) + 1, 0xDEADBEEF);
      PickColumns(row.data(), kRow, columns.data(), out.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], row[static_cast<std::size_t>(columns[i])])
            << "table " << t.num << "/" << t.den << " n " << n << " column " << i;
      EXPECT_EQ(out[static_cast<std::size_t>(n)], 0xDEADBEEFu) << "n " << n << ": past the end";
    }
  }
}

}  // namespace
}  // namespace tessaro
