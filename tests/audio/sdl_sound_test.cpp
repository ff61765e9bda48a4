// The SDL2 sound output through SDL's disk driver, and the player without any sound output.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/sdl_sound_buffer.h"
#include "audio/audio_player.h"
#include "audio/temp_dir.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

// SDL reads its driver choice when its audio starts, so each test sets it first.
void UseAudioDriver(const char* driver, const std::string& diskFile) {
  ::setenv("SDL_AUDIODRIVER", driver, 1);
  ::setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
}

// 1 kHz at 8000 Hz: eight samples a period, starting at the crest so the first is not silent.
std::vector<std::int16_t> Tone(std::size_t samples) {
  std::vector<std::int16_t> tone(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    tone[i] =
        static_cast<std::int16_t>(std::lround(8000.0 * std::cos(2.0 * std::numbers::pi * i / 8.0)));
  }
  return tone;
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// Catches a wrong format, byte order, cursor or wrap in the SDL output: a tone pushed sample by
// sample, as the receive thread does, comes out of SDL's disk driver as the same samples after
// the silence that precedes Play.
TEST(SdlSoundOutput, ToneComesOutAsTheSameSamples) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const auto output = dir / "output.raw";
  UseAudioDriver("disk", output.string());

  constexpr std::size_t kToneSamples = 8000;  // one second
  constexpr std::size_t kBeforePlay = 1500;   // samples waiting in the buffer when Play starts
  const auto tone = Tone(kToneSamples);
  const auto push = [](AudioPlayer& player, std::int16_t sample) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(sample & 0xFF),
                                   static_cast<std::uint8_t>((sample >> 8) & 0xFF)};
    player.PushSamples(bytes, 2, 1);
  };
  {
    AudioPlayer player((dir / "test2.pcm").string());
    ASSERT_EQ(player.Create(OpenSdlSoundDevice), 1) << "SDL's disk driver did not open";
    for (std::size_t i = 0; i < kBeforePlay; ++i) push(player, tone[i]);
    for (int i = 0; i < 2000 && player.WritePosition() != kBeforePlay * 2; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(player.WritePosition(), kBeforePlay * 2);
    player.Play();
    for (std::size_t i = kBeforePlay; i < kToneSamples; ++i) push(player, tone[i]);
    // The last of it drains from queue and buffer at the device's pace (slower on a starved
    // machine): Stop comes once SDL wrote the whole tone after its leading silence.
    auto drained = [&] {
      const auto written = Samples(ReadBytes(output));
      std::size_t start = 0;
      while (start < written.size() && written[start] == 0) ++start;
      return written.size() > start + kToneSamples;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!drained() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    player.Stop();
  }

  // The dump holds every pushed sample and Stop's silence, written out when the player went.
  const auto dumped = Samples(ReadBytes(dir / "test2.pcm"));
  ASSERT_EQ(dumped.size(), kToneSamples + 20'480 / 2);
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), dumped.begin()));

  const auto written = Samples(ReadBytes(output));
  std::size_t start = 0;
  while (start < written.size() && written[start] == 0) ++start;
  ASSERT_GT(written.size(), start + kToneSamples) << "SDL wrote " << written.size() << " samples";
  std::size_t same = 0;
  while (same < kToneSamples && written[start + same] == tone[same]) ++same;
  EXPECT_EQ(same, kToneSamples) << "first difference at sample " << same;
}

// Catches SDL taking over SIGINT and SIGTERM when its audio starts: its handlers only queue a
// quit event that nobody reads, so Ctrl-C and SIGTERM would no longer end the program.
TEST(SdlSoundOutput, LeavesSignalHandlersAlone) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  UseAudioDriver("disk", (dir / "output.raw").string());
  struct sigaction previous[2] = {};
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(signals[i], &dfl, &previous[i]), 0);
  }
  {
    AudioPlayer player((dir / "test2.pcm").string());
    ASSERT_EQ(player.Create(OpenSdlSoundDevice), 1) << "SDL's disk driver did not open";
    for (int sig : signals) {
      struct sigaction now = {};
      ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
      EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig << " was taken over";
    }
  }
  for (int i = 0; i < 2; ++i) ::sigaction(signals[i], &previous[i], nullptr);
}

struct NoDeviceCase {
  const char* name;
  const char* driver;
  bool unwritableFile;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

class NoSoundDevice : public ::testing::TestWithParam<NoDeviceCase> {};

// Catches a crash or a half-made player when there is no sound output: Create gives 0 with one
// line for the user (not the ALSA library's own lines when it finds no card), the reason is kept
// for the window, and the player stays silent (nothing dumped, Play and Stop harmless).
TEST_P(NoSoundDevice, CreateGivesZeroAndThePlayerStaysSilent) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const auto diskFile =
      GetParam().unwritableFile ? dir / "missing" / "output.raw" : dir / "output.raw";
  UseAudioDriver(GetParam().driver, diskFile.string());

  AudioPlayer player((dir / "test2.pcm").string());
  ::testing::internal::CaptureStderr();
  const int created = player.Create(OpenSdlSoundDevice);
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  if (created == 1 && std::string(GetParam().driver) == "alsa") {
    GTEST_SKIP() << "this machine has a sound card";
  }
  EXPECT_EQ(created, 0);
  EXPECT_FALSE(SdlSoundFailure().empty());
  EXPECT_NE(diagnostic.find(SdlSoundFailure()), std::string::npos) << diagnostic;
  EXPECT_NE(diagnostic.find("Audio off"), std::string::npos) << diagnostic;
  EXPECT_EQ(std::count(diagnostic.begin(), diagnostic.end(), '\n'), 1) << diagnostic;

  player.Play();
  const std::uint8_t sample[2] = {1, 2};
  player.PushSamples(sample, 2, 1);
  player.Stop();
  player.FlushDump();
  EXPECT_TRUE(ReadBytes(dir / "test2.pcm").empty());
  EXPECT_EQ(player.PumpStep(), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSoundDevice,
                         ::testing::Values(NoDeviceCase{"NoSuchDriver", "no-such-driver", false},
                                           NoDeviceCase{"DiskFileUnwritable", "disk", true},
                                           NoDeviceCase{"AlsaWithoutSoundCard", "alsa", false}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace tessaro
