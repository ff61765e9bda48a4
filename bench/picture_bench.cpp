// The colour conversion and the picture measurements on a 1080p frame: the snapshot's former
// table conversion against the vector kernels on each instruction set, WriteBmp before and after,
// and statistics + focus + PSNR together against a plain copy of the frame, with what each part
// of the pass costs. Prints figures and ratios; goals: conversion <= 1.5 ms, measurement <= 2 ms.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "bench_timing.h"
#include "video/bmp_writer.h"
#include "video/frame_measure.h"
#include "video/pixel_kernels.h"
#include "video/reference_picture.h"
#include "video/uyvy_convert.h"

namespace {

using namespace tessaro;

// The conversion works in groups of four pixels, so the width has to stay a multiple of 4. The row
// length 3840 in NoisyFrame and the byte counts in the printed labels are literals that follow
// from this size and must change with it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 2;

using bench::Time;
using bench::Timing;

// The ratio divides the medians and leaves the best runs out, so above 1.00x means slower than the
// base. Passing the same timing twice prints the base itself as 1.00x.
void Print(const char* what, Timing t, Timing base, const char* baseName) {
  std::printf("  %-44s %7.3f ms (best %6.3f)  %6.2fx %s\n", what, t.median, t.best,
              t.median / base.median, baseName);
}

// A sensor-like picture: a gradient with noise, so that no two neighbouring pairs are alike.
std::vector<std::uint8_t> NoisyFrame(std::uint32_t seed) {
  std::vector<std::uint8_t> frame(kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The unsigned product wraps modulo 2^32, which is well defined, so a given seed gives the
    // same frame on each run.
    seed = seed * 1664525u + 1013904223u;
    // The gradient runs from 0 to 239 along a 3840-byte row and the top four bits of the seed add
    // 0 to 15. The largest sum is 254, so the cast to a byte loses nothing.
    frame[i] = static_cast<std::uint8_t>((i % 3840) / 16 + (seed >> 28));
  }
  return frame;
}

// The snapshot's row conversion as it was: four tables and a clamp per channel.
void TableRowToBgr(const std::uint8_t* source, std::uint8_t* target, int width) {
  const YuvTables& t = kYuvTables;
  // The division drops a remainder: a width of 1918 would give 479 groups and leave the last two
  // pixels unwritten. At 1920 it gives 480 groups, each turning 8 source bytes into 12 target
  // bytes.
  for (int group = 0; group < width / 4; ++group) {
    const std::uint8_t* s = source + group * 8;
    std::uint8_t* d = target + group * 12;
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t u = s[half * 4 + 0];
      const std::uint8_t v = s[half * 4 + 2];
      // Two neighbouring pixels share one U and one V, so the chroma terms are looked up once per
      // pair and only the luma changes in the inner loop.
      const int red = t.redFromV[v];
      const int green = t.greenFromU[u] + t.greenFromV[v];
      const int blue = t.blueFromU[u];
      for (int p = 0; p < 2; ++p) {
        // For the last pixel of a group, half 1 and p 1, this reads source byte 4 + 1 + 2 = 7, and
        // the target offset below is 6 + 3 = 9.
        const int luma = t.luma[s[half * 4 + 1 + 2 * p]];
        std::uint8_t* out = d + half * 6 + p * 3;
        // Blue goes first because the target is in BGR order. The sums are formed as int and
        // clamped before they are narrowed, since luma plus a chroma term can leave the byte
        // range.
        out[0] = Clamp255(luma + blue);
        out[1] = Clamp255(luma + green);
        out[2] = Clamp255(luma + red);
      }
    }
  }
}

// WriteBmp as it was, through the same safe file, with the table rows.
bool TableWriteBmp(const std::string& path, const std::uint8_t* frame) {
  ReplacingFile file;
  if (!file.Open(path)) return false;
  std::uint8_t header[kBmpHeaderBytes] = {'B', 'M'};
  if (!file.Write(header)) return false;
  // One buffer serves all the rows. BMP rows are padded to a multiple of 4 bytes, and 1920 * 3 =
  // 5760 already is one, so the conversion fills the whole row.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(BmpRowBytes(kWidth)));
  for (int i = 0; i < kHeight; ++i) {
    // A BMP with a positive height stores its bottom row first, so i = 0 reads frame row 1079 and
    // the last pass reads row 0.
    TableRowToBgr(frame + static_cast<std::size_t>(kHeight - 1 - i) * kWidth * 2, row.data(),
                  kWidth);
    if (!file.Write(row)) return false;
  }
  // Commit is reached only after each write has succeeded; a failed one returns false before it.
  return file.Commit();
}

// The table conversion is timed first because its timing is the base for each later ratio. The
// conversions all write into the same output buffer, so they share one memory layout.
void Conversion(const std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 3);
  std::printf("UYVY to BGR, one 1080p frame\n");
  const Timing table = Time(30, [&] {
    for (int r = 0; r < kHeight; ++r) {
      TableRowToBgr(frame.data() + std::size_t{kWidth} * 2 * r,
                    out.data() + std::size_t{kWidth} * 3 * r, kWidth);
    }
  });
  Print("table rows (before)", table, table, "the tables");
  for (const SimdLevel level :
       {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    // A level the processor lacks would stop the program with an illegal instruction, so it is
    // passed over and gets no line in the output.
    if (!SimdLevelSupported(level)) continue;
    const std::string name = std::string("kernels, ") + SimdLevelName(level);
    // The last argument counts pixels, not bytes: two bytes per pixel make 2,073,600 for the
    // frame. The whole frame goes through in one call here, unlike the row-by-row case further
    // down.
    Print(
        name.c_str(),
        Time(60, [&] { UyvyToPackedOn(level, false, frame.data(), out.data(), frame.size() / 2); }),
        table, "the tables");
  }
  Print("UyvyToBgr (in use)",
        Time(60, [&] { UyvyToBgr(frame.data(), kWidth, kHeight, out.data()); }), table,
        "the tables");
  Print("UyvyToRgb (in use)",
        Time(60, [&] { UyvyToRgb(frame.data(), kWidth, kHeight, out.data()); }), table,
        "the tables");
  Print("UyvyRowToBgr, row by row (the BMP's)",
        Time(60,
             [&] {
               // The source advances by 3840 bytes per row and the target by 5760, so this
               // measures the same work as the whole-frame call plus 1080 separate calls.
               for (int r = 0; r < kHeight; ++r) {
                 UyvyRowToBgr(frame.data() + std::size_t{kWidth} * 2 * r,
                              out.data() + std::size_t{kWidth} * 3 * r, kWidth);
               }
             }),
        table, "the tables");
  Print("memcpy of the 6,220,800 BGR bytes",
        Time(60, [&] { std::memcpy(out.data(), out.data() + 1, out.size() - 1); }), table,
        "the tables");
}

void Snapshot(const std::vector<std::uint8_t>& frame) {
  // The process id in the name keeps two benchmarks running at once from writing to the same file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tessaro-picture-bench-" + std::to_string(::getpid()) + ".bmp"))
                               .string();
  std::printf(
      "WriteBmp, 1080p (temporary file, flushed to disk, renamed; CPU time of this thread)\n");
  // A failed write is reported but its run still counts in the timing, so figures printed after
  // such a message do not describe a full snapshot.
  const Timing before = Time(10, [&] {
    if (!TableWriteBmp(path, frame.data())) std::printf("  the snapshot could not be written\n");
  });
  const Timing after = Time(10, [&] {
    // WriteBmp reports success as 0, while TableWriteBmp returns true, hence the opposite tests.
    // Both write to the same path, so the runs after the first find a file already there.
    if (WriteBmp(path.c_str(), frame.data(), kWidth, kHeight) != 0)
      std::printf("  the snapshot could not be written\n");
  });
  Print("table rows (before)", before, before, "before");
  Print("WriteBmp (now)", after, before, "before");
  std::remove(path.c_str());
}

void Measurement(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& other) {
  std::printf("Statistics + focus + PSNR of a whole 1080p frame, one thread\n");
  std::vector<std::uint8_t> copy(kFrameBytes);
  // This copy is the base for the ratios in this function, including the breakdown at the end.
  const Timing memcpyTime = Time(100, [&] { std::memcpy(copy.data(), frame.data(), kFrameBytes); });
  Print("memcpy of 4,147,200 bytes", memcpyTime, memcpyTime, "the copy");

  ReferencePicture fromFrame;
  // The reference has the same gradient as the measured frame but noise from another seed, so
  // bytes at the same place differ by at most 15 and the PSNR has a real difference to work on.
  fromFrame.SetFromFrame(other.data(), kWidth, kHeight);
  ReferencePicture fromFile;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tessaro-picture-bench-" + std::to_string(::getpid()) + ".png"))
                               .string();
  std::string why;
  // The load is tried only if the PNG was written, because the second operand is skipped when the
  // first reports a failure. The run goes on either way.
  if (WritePng(path.c_str(), other.data(), kWidth, kHeight, &why) != 0 ||
      !fromFile.LoadFile(path, kWidth, kHeight)) {
    std::printf("  the file reference could not be made: %s\n", why.c_str());
  }
  // The file goes before the timing starts, so the measurements below use what LoadFile has
  // already read and include no disk access.
  std::remove(path.c_str());

  FrameMeasurement result;
  // The order matters for the summary printed after the loop: result is overwritten by each run,
  // so it ends with the file reference at the last supported level in this list.
  for (const SimdLevel level :
       {SimdLevel::kAvx512, SimdLevel::kAvx2, SimdLevel::kSse2, SimdLevel::kScalar}) {
    if (!SimdLevelSupported(level)) continue;
    // Built once per level and outside the timed bodies, so its construction is in none of the
    // figures and the three cases share it.
    FrameMeasure measure(kWidth, level);
    const std::string tag = std::string(" (") + SimdLevelName(level) + ")";
    Print(("no reference" + tag).c_str(),
          Time(40,
               [&] {
                 measure.Measure(frame.data(), kWidth, kHeight, std::nullopt, nullptr, result);
               }),
          memcpyTime, "the copy");
    Print(("frame reference" + tag).c_str(),
          Time(40,
               [&] {
                 measure.Measure(frame.data(), kWidth, kHeight, std::nullopt, &fromFrame, result);
               }),
          memcpyTime, "the copy");
    Print(("file reference (luma of RGB)" + tag).c_str(),
          Time(40,
               [&] {
                 measure.Measure(frame.data(), kWidth, kHeight, std::nullopt, &fromFile, result);
               }),
          memcpyTime, "the copy");
  }
  std::printf("  (last result: Y mean %.2f sigma %.2f, focus %.1f, PSNR Y %.2f dB, RGB %.2f dB)\n",
              result.y.mean, result.y.sigma, result.focus, result.psnrY, result.psnrRgb);

  // What the pass is made of: each kernel over every row of the frame, from rows in the cache.
  std::printf("What each part costs (best kernels, every row of the frame)\n");
  const pixel::Kernels& k = pixel::BestKernels();
  // The buffer is 15,360 bytes, of which the pointers below take seven consecutive rows. The
  // chroma row is as long as a luma row because it holds 960 U and 960 V bytes.
  std::vector<std::uint8_t> rows(std::size_t{kWidth} * 8);
  std::uint8_t* y = rows.data();
  std::uint8_t* r = y + kWidth;
  std::uint8_t* g = r + kWidth;
  std::uint8_t* b = g + kWidth;
  std::uint8_t* chroma = b + kWidth;
  std::uint8_t* above = chroma + kWidth;
  std::uint8_t* below = above + kWidth;
  // This fills the planes from row 0 so that above and below can be copied from real luma. The
  // timed conversion then overwrites the planes, and the later parts work on those of the last
  // row, 1079.
  pixel::ToPlanes(k, frame.data(), kWidth, y, r, g, b, chroma, nullptr);
  std::memcpy(above, y, kWidth);
  std::memcpy(below, y, kWidth);
  Print("conversion to Y, R, G, B and chroma rows",
        Time(40,
             [&] {
               for (int row = 0; row < kHeight; ++row) {
                 pixel::ToPlanes(k, frame.data() + std::size_t{kWidth} * 2 * row, kWidth, y, r, g,
                                 b, chroma, nullptr);
               }
             }),
        memcpyTime, "the copy");
  // Five accumulators cover six components, since U and V share the chroma row. The index i pairs
  // each plane with its own entry.
  pixel::LaneSums sums[5];
  Print("statistics of Y, R, G, B, U and V",
        Time(40,
             [&] {
               for (int row = 0; row < kHeight; ++row) {
                 int i = 0;
                 for (const std::uint8_t* plane : {y, r, g, b, chroma})
                   pixel::Accumulate(k, plane, kWidth, sums[i++]);
               }
             }),
        memcpyTime, "the copy");
  // The energies and differences are added up here and read at the end of the function; without
  // that use the optimiser could drop the calls being timed.
  std::uint64_t sink = 0;
  Print("Sobel energy",
        Time(40,
             [&] {
               for (int row = 0; row < kHeight; ++row)
                 sink += pixel::SobelEnergy(k, above, y, below, kWidth);
             }),
        memcpyTime, "the copy");
  Print("squared differences of Y, R, G, B (from memory)",
        Time(40,
             [&] {
               for (int row = 0; row < kHeight; ++row) {
                 // The offset walks through the reference planes, so each run reads 4 * 2,073,600
                 // bytes from memory, while the frame's side stays on the same cached rows.
                 const std::size_t at = std::size_t{kWidth} * row;
                 sink += pixel::SquaredDifference(k, y, fromFrame.Y() + at, kWidth) +
                         pixel::SquaredDifference(k, r, fromFrame.R() + at, kWidth) +
                         pixel::SquaredDifference(k, g, fromFrame.G() + at, kWidth) +
                         pixel::SquaredDifference(k, b, fromFrame.B() + at, kWidth);
               }
             }),
        memcpyTime, "the copy");
  Print("luma of R, G, B (file reference only)",
        Time(40,
             [&] {
               // The result goes into above, which replaces the row the Sobel part reads, so this
               // part has to come after it.
               for (int row = 0; row < kHeight; ++row) pixel::Luma(k, r, g, b, above, kWidth);
             }),
        memcpyTime, "the copy");
  if (sink == 1) std::printf(" ");
}

}  // namespace

int main() {
  const auto frame = NoisyFrame(1);
  const auto other = NoisyFrame(2);
  std::printf("kernels in use: %s; CPU time of this thread, median of runs\n",
              SimdLevelName(BestSimdLevel()));
  Conversion(frame);
  Snapshot(frame);
  Measurement(frame, other);
  return 0;
}
