// Cost of the receive thread's audio hand-off: one 2-byte push into the player, with and without
// the dump file, and the bare queue beneath it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/audio_player.h"
#include "audio/fake_sound_buffer.h"
#include "audio/sample_queue.h"

namespace {

using tessaro::AudioPlayer;

void BM_QueueWriteRead2(benchmark::State& state) {
  tessaro::SampleQueue queue;
  queue.Allocate(4000);
  std::uint8_t sample[2] = {1, 2};
  std::uint8_t out[2000];
  std::int64_t n = 0;
  for (auto _ : state) {
    queue.Write(sample, 2);
    if (++n % 1000 == 0) benchmark::DoNotOptimize(queue.Read(out, 2000));
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_QueueWriteRead2);

// Pushes 2-byte samples as the receive thread does; this thread also runs the pump step every
// 1,000 samples (its sleeps only advance a test clock; the playback thread is held).
void BM_PushSample(benchmark::State& state) {
  const bool dump = state.range(0) != 0;
  std::string dir =
      (std::filesystem::temp_directory_path() / "tessaro-audio-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dumpPath = dump ? dir + "/test2.pcm" : dir;  // a directory cannot be the dump
  tessaro::FakeClock clock;
  auto output = std::make_shared<tessaro::FakeSoundState>();
  tessaro::FakeSleeper sleeper(clock, /*holdOthers=*/true);
  {
    AudioPlayer player(dumpPath, sleeper);
    player.Create(tessaro::FakeSoundDeviceFactory(clock, output));
    sleeper.WaitUntilOtherHeld();
    const std::uint8_t sample[2] = {1, 2};
    std::int64_t n = 0;
    for (auto _ : state) {
      player.PushSamples(sample, 2, 1);
      if (++n % 1000 == 0) player.PumpStep();
    }
    state.SetItemsProcessed(n);
    state.SetLabel(player.DumpOpen() ? "with dump" : "without dump");
    sleeper.ReleaseOthers();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PushSample)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
