// The snapshot: converting a 1080p UYVY frame to BGR rows and writing the BMP file, each against
// a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "video/bmp_writer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<std::uint8_t> Frame() {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 2);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  return frame;
}

// The conversion of every row of a frame.
void BM_ConvertFrame(benchmark::State& state) {
  const auto frame = Frame();
  std::vector<std::uint8_t> row(kWidth * 3);
  for (auto _ : state) {
    for (int r = 0; r < kHeight; ++r) {
      tessaro::UyvyRowToBgr(frame.data() + static_cast<std::size_t>(r) * kWidth * 2, row.data(),
                            kWidth);
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMillisecond);

// The reference: copying the BGR amount of bytes row by row.
void BM_CopyFrameRows(benchmark::State& state) {
  const std::vector<std::uint8_t> source(static_cast<std::size_t>(kWidth) * 3 * kHeight, 1);
  std::vector<std::uint8_t> row(kWidth * 3);
  for (auto _ : state) {
    for (int r = 0; r < kHeight; ++r) {
      std::memcpy(row.data(), source.data() + static_cast<std::size_t>(r) * kWidth * 3, row.size());
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_CopyFrameRows)->Unit(benchmark::kMillisecond);

// The whole snapshot file (temporary file, flush to disk, rename) in the temp folder.
void BM_WriteBmp1080(benchmark::State& state) {
  const auto frame = Frame();
  const std::string path = "/tmp/tessaro-snapshot-bench-" + std::to_string(::getpid()) + ".bmp";
  for (auto _ : state) {
    if (tessaro::WriteBmp(path.c_str(), frame.data(), kWidth, kHeight) != 0) {
      state.SkipWithError("the snapshot could not be written");
      break;
    }
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteBmp1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
