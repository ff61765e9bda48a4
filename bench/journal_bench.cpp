// What the register journal costs: a 1,000-line register table loaded through a driver with and
// without a journal, with a pacer that does not sleep (the real 1 ms pause per write would hide
// everything else), on a link that only counts frames and on the in-process link to a board
// (frames copied and queued as the simulated board receives them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "camera/register_journal.h"
#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "link/memory_link.h"

namespace {

class CountingLink final : public tessaro::CaptureHandle, public tessaro::Pacer {
 public:
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    sent += frame.size();
    return {};
  }
  int Next(tessaro::CapturedFrame&) override { return tessaro::kNextTimeout; }
  void BreakLoop() override {}
  std::string Name() const override { return "counting"; }
  void PauseMs(int) override {}
  std::size_t sent = 0;
};

std::string Table() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "{0x%04X,0x%02X},\n", 0x3000 + i, i & 0xFF);
    text += line;
  }
  return text;
}

void BM_LoadTable1000(benchmark::State& state) {
  const bool inProcess = state.range(0) != 0;
  const bool journalled = state.range(1) != 0;
  std::string text = Table();
  CountingLink counting;
  // The board end is drained between loads so that its queue never fills and drops.
  tessaro::MemoryLinkEnds ends =
      tessaro::CreateMemoryLink({.readTimeout = std::chrono::milliseconds(0)});
  tessaro::CaptureHandle* link = inProcess ? ends.host.get() : &counting;
  tessaro::RegisterJournal journal;
  tessaro::SensorDriver driver(link, {&counting, nullptr, journalled ? &journal : nullptr});
  for (auto _ : state) {
    std::FILE* file = ::fmemopen(text.data(), text.size(), "r");
    benchmark::DoNotOptimize(driver.LoadRegisterTable(file));
    std::fclose(file);
    // A long session keeps its journal; clearing now and then keeps the run's memory bounded.
    if (journal.Size() > 1'000'000) journal.Clear();
    if (inProcess) {
      state.PauseTiming();
      tessaro::CapturedFrame frame;
      while (ends.board->Next(frame) == tessaro::kNextFrame) {
      }
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel(std::string(inProcess ? "in-process link, " : "counting link, ") +
                 (journalled ? "with journal" : "without journal"));
}
BENCHMARK(BM_LoadTable1000)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
