// Snapshot writer: colour arithmetic, file layout, row order, refused and failed writes, and a
// read-back by an independent decoder.
#include "video/bmp_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

struct ColourCase {
  int u, y, v;
  int b, g, r;
};

// A wrong table constant, rounding instead of truncation, or a missing clamp shows here.
TEST(UyvyRowToBgr, ColourExamples) {
  const ColourCase cases[] = {
      {128, 16, 128, 0, 0, 0},        {128, 128, 128, 127, 127, 127},
      {128, 235, 128, 249, 249, 249}, {128, 255, 128, 254, 254, 254},
      {128, 0, 128, 0, 0, 0},         {90, 81, 240, 0, 0, 252},
      {240, 41, 110, 254, 0, 0},      {54, 145, 34, 0, 251, 0},
  };
  for (const auto& c : cases) {
    // Both pixel pairs of a group, with different luma in each pixel of the second pair.
    const std::uint8_t u = static_cast<std::uint8_t>(c.u), v = static_cast<std::uint8_t>(c.v);
    const std::uint8_t y = static_cast<std::uint8_t>(c.y);
    const std::uint8_t src[8] = {u, y, v, y, u, y, v, 16};
    std::uint8_t out[12] = {};
    UyvyRowToBgr(src, out, 4);
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message()
                   << "U=" << c.u << " Y=" << c.y << " V=" << c.v << " pixel " << p);
      EXPECT_EQ(out[p * 3 + 0], c.b);
      EXPECT_EQ(out[p * 3 + 1], c.g);
      EXPECT_EQ(out[p * 3 + 2], c.r);
    }
  }
}

// The second pixel pair must use its own U' and V', not the first pair's.
TEST(UyvyRowToBgr, EachPairUsesItsOwnChroma) {
  const std::uint8_t src[8] = {90, 81, 240, 81, 240, 41, 110, 41};
  std::uint8_t out[12] = {};
  UyvyRowToBgr(src, out, 4);
  EXPECT_EQ(out[2], 252);  // pixel 1: red
  EXPECT_EQ(out[6], 254);  // pixel 2: blue
  EXPECT_EQ(out[8], 0);    // pixel 2: red
}

// Only whole groups of four pixels are written; the rest of the target is untouched.
TEST(UyvyRowToBgr, PartialGroupIsNotWritten) {
  std::vector<std::uint8_t> src(7 * 2, 128);
  std::vector<std::uint8_t> out(7 * 3, 0xEE);
  UyvyRowToBgr(src.data(), out.data(), 7);
  for (int i = 0; i < 12; ++i) EXPECT_NE(out[i], 0xEE);
  for (int i = 12; i < 21; ++i) EXPECT_EQ(out[i], 0xEE);
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tessaro-bmp-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
  }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A grey frame whose luma encodes the row: row r has Y = 16 + r (r < 224).
std::vector<std::uint8_t> RowCodedFrame(int width, int height) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width * 2; x += 2) {
      frame[r * width * 2 + x] = 128;
      frame[r * width * 2 + x + 1] = static_cast<std::uint8_t>(16 + (r % 224));
    }
  }
  return frame;
}

// Wrong size fields, header layout or row count give a file of another length or header.
TEST(WriteBmp, SizesAndHeaderOfBothFormats) {
  TempDir dir;
  struct Case {
    int width, height;
    std::uintmax_t bytes;
  } cases[] = {{1280, 720, 2'764'854}, {1920, 1080, 6'220'854}};
  for (const auto& c : cases) {
    const auto frame = RowCodedFrame(c.width, c.height);
    const fs::path file = dir.path() / ("snap" + std::to_string(c.width) + ".bmp");
    ASSERT_EQ(WriteBmp(file.c_str(), frame.data(), c.width, c.height), 0);
    EXPECT_EQ(fs::file_size(file), c.bytes);
    const auto b = ReadFile(file);
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), c.bytes);
    EXPECT_EQ(Le32(b, 6), 0u);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(b[26] | (b[27] << 8), 1);
    EXPECT_EQ(b[28] | (b[29] << 8), 24);
    EXPECT_EQ(Le32(b, 30), 0u);
    EXPECT_EQ(Le32(b, 34), static_cast<std::uint32_t>(c.width * 3 * c.height));
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(b, at), 0u);
  }
}

// Rows written top-down would put the frame's first line first.
TEST(WriteBmp, RowsAreBottomUp) {
  TempDir dir;
  const int w = 8, h = 5;
  const auto frame = RowCodedFrame(w, h);
  const fs::path file = dir.path() / "rows.bmp";
  ASSERT_EQ(WriteBmp(file.c_str(), frame.data(), w, h), 0);
  const auto b = ReadFile(file);
  ASSERT_EQ(b.size(), 54u + w * 3 * h);
  for (int fileRow = 0; fileRow < h; ++fileRow) {
    const int frameRow = h - 1 - fileRow;
    const int expected = (frameRow * 146) >> 7;  // luma of Y = 16 + frameRow, grey chroma
    EXPECT_EQ(b[54 + fileRow * w * 3], expected) << "file row " << fileRow;
  }
}

// The argument checks: short paths, a null frame and out-of-range sizes are refused untouched.
TEST(WriteBmp, RefusedArguments) {
  TempDir dir;
  const auto frame = RowCodedFrame(8, 2);
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(WriteBmp("ab", frame.data(), 8, 2), -1);
  EXPECT_EQ(WriteBmp("", frame.data(), 8, 2), -1);
  EXPECT_EQ(WriteBmp(nullptr, frame.data(), 8, 2), -1);
  EXPECT_EQ(WriteBmp("abc", frame.data(), 8, 2), 0);  // three characters are enough
  EXPECT_EQ(WriteBmp("nul.bmp", nullptr, 8, 2), -1);
  EXPECT_EQ(WriteBmp("neg.bmp", frame.data(), -8, 2), -1);
  EXPECT_EQ(WriteBmp("neg.bmp", frame.data(), 8, -1), -1);
  EXPECT_EQ(WriteBmp("big.bmp", frame.data(), 102401, 1), -1);
  fs::current_path(cwd);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"abc"});
  EXPECT_EQ(fs::file_size(dir.path() / "abc"), 54u + 8 * 3 * 2);
}

// A folder that does not exist cannot be written: -1 and nothing created.
TEST(WriteBmp, MissingFolderReportsError) {
  TempDir dir;
  const auto frame = RowCodedFrame(8, 2);
  const fs::path file = dir.path() / "no-such-folder" / "x.bmp";
  std::string why;
  EXPECT_EQ(WriteBmp(file.c_str(), frame.data(), 8, 2, &why), -1);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_TRUE(dir.Names().empty());
}

// A name too short says why instead of failing silently.
TEST(WriteBmp, ShortNameSaysWhy) {
  const auto frame = RowCodedFrame(8, 2);
  std::string why;
  EXPECT_EQ(WriteBmp("ab", frame.data(), 8, 2, &why), -1);
  EXPECT_EQ(why, "a file name needs at least 3 characters");
}

// Something at the path that is not a regular file: a device node once became a 2.7 MB file
// when the temporary file was renamed over it. Each kind must be refused, named and left as it is.
TEST(WriteBmp, NonRegularTargetsAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    const char* reason;
    mode_t kind;
  };
  const Case cases[] = {
      {"fifo", "is a FIFO", S_IFIFO},      {"folder", "is a directory", S_IFDIR},
      {"socket", "is a socket", S_IFSOCK}, {"link", "is a symbolic link", S_IFLNK},
      {"device", "is a device", S_IFCHR},
  };
  const auto frame = RowCodedFrame(8, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / c.name;
    switch (c.kind) {
      case S_IFIFO:
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        break;
      case S_IFDIR:
        fs::create_directory(target);
        break;
      case S_IFLNK: {
        std::ofstream(dir.path() / "real") << "kept";
        fs::create_symlink("real", target);
        break;
      }
      case S_IFSOCK: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
      }
      case S_IFCHR:
        // The null device's numbers, in the test's own folder (needs root to make the node).
        if (::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
          std::printf("device case skipped: making a device node needs root\n");
          continue;
        }
        break;
    }
    const auto before = fs::symlink_status(target).type();
    std::string why;
    EXPECT_EQ(WriteBmp(target.c_str(), frame.data(), 8, 2, &why), -1);
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(fs::symlink_status(target).type(), before);
    auto names = dir.Names();
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = c.kind == S_IFLNK
                                                  ? std::vector<std::string>{"link", "real"}
                                                  : std::vector<std::string>{c.name};
    EXPECT_EQ(names, expected);
    if (c.kind == S_IFLNK) {
      EXPECT_EQ(fs::file_size(dir.path() / "real"), 4u);
    }
  }
}

// The temporary name must not push a name at the file system's limit over it: one character
// short of the limit still writes, over an existing file as well.
TEST(WriteBmp, LongestNamesStillWrite) {
  TempDir dir;
  const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 10);
  const auto frame = RowCodedFrame(8, 2);
  for (const long length : {limit - 1, limit}) {
    const fs::path target = dir.path() / std::string(static_cast<std::size_t>(length), 'n');
    std::string why;
    EXPECT_EQ(WriteBmp(target.c_str(), frame.data(), 8, 2, &why), 0) << length << ": " << why;
    EXPECT_EQ(WriteBmp(target.c_str(), frame.data(), 8, 2, &why), 0) << length << ": " << why;
    EXPECT_EQ(fs::file_size(target), 54u + 8 * 3 * 2);
  }
  EXPECT_EQ(dir.Names().size(), 2u);
}

// A write that fails halfway (file size limit, as a full disk would) must report -1, leave no
// partial file or temporary behind, and keep an earlier snapshot at the target intact.
TEST(WriteBmp, FailedWriteLeavesNoPartialFile) {
  TempDir dir;
  const fs::path file = dir.path() / "keep.bmp";
  { std::ofstream(file) << "earlier snapshot"; }
  const auto frame = RowCodedFrame(1280, 720);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100'000;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteBmp(file.c_str(), frame.data(), 1280, 720);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.bmp"});
  const auto b = ReadFile(file);
  EXPECT_EQ(std::string(b.begin(), b.end()), "earlier snapshot");
}

// A PNG snapshot holds the same pixels as the BMP of the same frame (read back by libpng), and
// is written as safely: nothing at a path that is not a regular file.
TEST(WritePng, SamePixelsAsTheBmp) {
  TempDir dir;
  const int w = 16, h = 6;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 2);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i * 37 + (i >> 5));
  const fs::path bmp = dir.path() / "a.bmp";
  const fs::path png = dir.path() / "a.PNG";
  ASSERT_EQ(WriteSnapshot(bmp.c_str(), frame.data(), w, h), 0);
  std::string why;
  ASSERT_EQ(WriteSnapshot(png.c_str(), frame.data(), w, h, &why), 0) << why;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
  image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, static_cast<png_uint_32>(w));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(h));
  const auto b = ReadFile(bmp);
  for (int y = 0; y < h; ++y) {
    // BMP rows are bottom-up, PNG rows top-down.
    const auto bmpRow = b.begin() + 54 + static_cast<std::ptrdiff_t>(h - 1 - y) * w * 3;
    EXPECT_TRUE(
        std::equal(bmpRow, bmpRow + w * 3, pixels.begin() + static_cast<std::ptrdiff_t>(y) * w * 3))
        << y;
  }

  ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(WriteSnapshot((dir.path() / "fifo.png").c_str(), frame.data(), w, h, &why), -1);
  EXPECT_EQ(why, "is a FIFO");
}

TEST(SnapshotFileName, TimestampedInLocalTimeWithItsFormat) {
  EXPECT_EQ(FormatForPath("x.png"), SnapshotFormat::Png);
  EXPECT_EQ(FormatForPath("x.Png"), SnapshotFormat::Png);
  EXPECT_EQ(FormatForPath("x.bmp"), SnapshotFormat::Bmp);
  EXPECT_EQ(FormatForPath("png"), SnapshotFormat::Bmp);
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 31;
  local.tm_sec = 2;
  local.tm_isdst = -1;
  const auto time =
      std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(7);
  EXPECT_EQ(SnapshotFileName(time, SnapshotFormat::Bmp), "tessaro-20261215-103102-007.bmp");
  EXPECT_EQ(SnapshotFileName(time, SnapshotFormat::Png), "tessaro-20261215-103102-007.png");
}

// An independent decoder (Pillow) reads the file with the expected pixels in the right places.
TEST(WriteBmp, IndependentReaderSeesExpectedPixels) {
  // Debian's interpreter, where the install script puts Pillow.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 with Pillow is not installed";
  }
  TempDir dir;
  const int w = 8, h = 2;
  // Top row: red (U 90 Y 81 V 240); bottom row: blue (U 240 Y 41 V 110).
  const std::uint8_t red[4] = {90, 81, 240, 81}, blue[4] = {240, 41, 110, 41};
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 2);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // Through a pointer: GCC 12 with the undefined-behaviour sanitizer miscompiles indexing a
    // conditional of two arrays.
    const std::uint8_t* pixel = i < frame.size() / 2 ? red : blue;
    frame[i] = pixel[i % 4];
  }
  const fs::path file = dir.path() / "pil.bmp";
  ASSERT_EQ(WriteBmp(file.c_str(), frame.data(), w, h), 0);

  const std::string command =
      python + " -c \"from PIL import Image; im = Image.open('" + file.string() +
      "'); print(im.format, im.mode, im.size[0], im.size[1], im.getpixel((0, 0)), "
      "im.getpixel((7, 1)))\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(line), "BMP RGB 8 2 (252, 0, 0) (0, 0, 254)\n");
}

}  // namespace
}  // namespace tessaro
