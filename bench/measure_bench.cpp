// What the picture meter costs: its refresh on a whole 1080p frame (the display thread's copy,
// then region statistics + focus + PSNR together, and the difference picture) against a plain
// copy of the frame; and, as video_path_bench measures it, the receive thread's CPU time per
// packet of a 1080p30 stream through the bench session with the meter refreshing ten times a
// second against without it, in interleaved rounds. Prints figures and ratios; the goals are a
// measurement of at most 2 ms and equal receive costs within noise.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "link/memory_link.h"
#include "link/pcap_capture.h"
#include "session/bench_session.h"
#include "session/picture_meter.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"
#include "support/veth_pair.h"
#include "video/bmp_writer.h"
#include "video/frame_measure.h"
#include "video/reference_picture.h"

namespace {

using namespace tessaro;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 2;

using bench::ThreadCpuNs;
using bench::Time;
using bench::Timing;

void Print(const char* what, Timing t, Timing copy) {
  std::printf("  %-52s %7.3f ms (best %6.3f)  %5.2fx the copy\n", what, t.median, t.best,
              t.median / copy.median);
}

// A sensor-like picture: a gradient with noise, so that no two neighbouring pairs are alike.
std::vector<std::uint8_t> NoisyFrame(std::uint32_t seed) {
  std::vector<std::uint8_t> frame(kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    frame[i] = static_cast<std::uint8_t>((i % 3840) / 16 + (seed >> 28));
  }
  return frame;
}

// --- 1. One refresh on a whole 1080p frame ------------------------------------------------------

void Refresh() {
  const auto frame = NoisyFrame(1);
  const auto other = NoisyFrame(2);
  std::vector<std::uint8_t> copy(kFrameBytes), difference(kFrameBytes);
  std::printf(
      "One refresh of the meter on a whole 1080p frame (CPU time of this thread, median of "
      "runs)\n");
  const Timing copyTime = Time(100, [&] { std::memcpy(copy.data(), frame.data(), kFrameBytes); });
  Print("plain copy of the frame (the display thread's share)", copyTime, copyTime);
  ReferencePicture fromFrame;
  fromFrame.SetFromFrame(other.data(), kWidth, kHeight);
  FrameMeasure measure(kWidth);
  FrameMeasurement m;
  const Timing statistics =
      Time(40, [&] { measure.Measure(frame.data(), kWidth, kHeight, std::nullopt, nullptr, m); });
  Print("statistics + focus, no reference", statistics, copyTime);
  const Timing all = Time(
      40, [&] { measure.Measure(frame.data(), kWidth, kHeight, std::nullopt, &fromFrame, m); });
  Print("statistics + focus + PSNR (goal <= 2 ms)", all, copyTime);
  const Timing region = Time(40, [&] {
    measure.Measure(frame.data(), kWidth, kHeight, FrameRegion{480, 270, 960, 540}, &fromFrame, m);
  });
  Print("the same over a 960x540 region", region, copyTime);
  const Timing diff = Time(40, [&] {
    if (!measure.DifferencePicture(frame.data(), kWidth, kHeight, fromFrame, 8, difference.data()))
      std::abort();
  });
  Print("difference picture (when shown)", diff, copyTime);
  const Timing cycle = Time(40, [&] {
    std::memcpy(copy.data(), frame.data(), kFrameBytes);
    measure.Measure(copy.data(), kWidth, kHeight, std::nullopt, &fromFrame, m);
  });
  Print("a refresh: copy + statistics + focus + PSNR", cycle, copyTime);
  std::printf("  at ten refreshes a second: %.1f%% of one core\n", cycle.median * 10 / 1000 * 100);
  // Setting a reference, once per press: from a frame on the worker, from a file on the caller's
  // thread (the file's refusal is the caller's answer).
  Print("reference from a frame (on the meter's worker)",
        Time(20, [&] { fromFrame.SetFromFrame(other.data(), kWidth, kHeight); }), copyTime);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tessaro-measure-bench-" + std::to_string(::getpid()) + ".png"))
                               .string();
  if (WritePng(path.c_str(), other.data(), kWidth, kHeight) == 0) {
    ReferencePicture fromFile;
    Print("reference from a 1080p PNG (on the caller's thread)",
          Time(10,
               [&] {
                 if (!fromFile.LoadFile(path, kWidth, kHeight)) std::abort();
               }),
          copyTime);
  }
  std::remove(path.c_str());
  std::printf("  (last result: Y mean %.2f sigma %.2f, focus %.1f, PSNR Y %.2f dB)\n", m.y.mean,
              m.y.sigma, m.focus, m.psnrY);
}

// --- 2. The receive thread with the meter on and off --------------------------------------------

// The host's handle as the receive thread reads it: that thread's CPU time, sampled now and
// then (the clock is a system call) and on the read a stop wakes.
class WatchedHandle final : public CaptureHandle {
 public:
  explicit WatchedHandle(std::unique_ptr<CaptureHandle> inner) : inner_(std::move(inner)) {}
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    return inner_->Send(frame);
  }
  int Next(CapturedFrame& frame) override {
    const int result = inner_->Next(frame);
    if (result != kNextFrame || ++reads_ % 1024 == 0)
      cpuNs->store(ThreadCpuNs(), std::memory_order_relaxed);
    return result;
  }
  void BreakLoop() override { inner_->BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_->ReadDrops(drops); }
  std::string Name() const override { return inner_->Name(); }
  std::shared_ptr<std::atomic<std::int64_t>> cpuNs = std::make_shared<std::atomic<std::int64_t>>(0);

 private:
  std::unique_ptr<CaptureHandle> inner_;
  std::uint64_t reads_ = 0;
};

struct Round {
  double nsPerPacket = 0;
  std::uint64_t packets = 0;
  std::uint64_t lost = 0;
  MeterCounts counts;
};

// One round of `seconds` of 1080p30 from a board on a link of its own, through a bench session,
// with or without a meter at ten refreshes a second. Over a veth pair through libpcap when one
// can be made, else over the in-process link.
Round ReceiveRound(double seconds, bool meterOn, bool veth) {
  Round round;
  std::unique_ptr<testing::VethPair> pair;
  std::unique_ptr<CaptureHandle> boardEnd;
  std::unique_ptr<CaptureHandle> hostEnd;
  if (veth) {
    pair = std::make_unique<testing::VethPair>();
    OpenResult board = OpenBoardCapture(pair->FarEnd());
    OpenResult host = OpenPcapCapture(pair->NearEnd());
    if (!board.handle || !host.handle) {
      std::printf("  cannot open the pair: %s %s\n", board.error.c_str(), host.error.c_str());
      return round;
    }
    boardEnd = std::move(board.handle);
    hostEnd = std::move(host.handle);
  } else {
    MemoryLinkEnds ends = CreateMemoryLink({.bufferBytes = 16 << 20, .blockWhenFull = true});
    boardEnd = std::move(ends.board);
    hostEnd = std::move(ends.host);
  }
  auto watched = std::make_unique<WatchedHandle>(std::move(hostEnd));
  const std::shared_ptr<std::atomic<std::int64_t>> cpu = watched->cpuNs;
  SessionOptions options;
  options.open = [&watched](const std::string&) {
    OpenedAdapter adapter;
    adapter.captureHandle = std::move(watched);
    return adapter;
  };
  options.interfaceFacts = [](const std::string&) { return InterfaceFacts{}; };
  std::uint64_t sent = 0;
  {
    BenchSession session(std::move(options));
    if (!session.Open("bench").Ok() || !session.StartVideo().Ok()) {
      std::printf("  the session could not open the link\n");
      return round;
    }
    std::unique_ptr<PictureMeter> meter;
    if (meterOn) meter = std::make_unique<PictureMeter>(session, kMeterWindowPeriod);
    BoardSimulator board(boardEnd.get(), {.layout = &kLayout1080, .fps = 30, .audio = false});
    board.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    board.Stop();
    // A partly filled capture block comes after libpcap's 1 s time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(veth ? 1300 : 200));
    if (meter) {
      round.counts = meter->Counts();
      meter->Stop();
    }
    session.StopVideo();
    round.packets = session.Stats().packets;
    sent = board.Stats().packetsSent;
    session.Close();
  }
  round.lost = sent > round.packets ? sent - round.packets : 0;
  round.nsPerPacket = static_cast<double>(cpu->load()) /
                      static_cast<double>(std::max<std::uint64_t>(1, round.packets));
  return round;
}

void Receive(double seconds, int rounds) {
  const bool veth = testing::VethPair().Ok();
  std::printf(
      "Receive thread CPU per packet, 1080p30 through the bench session, %s, %d rounds of %.0f s\n",
      veth ? "veth pair through libpcap" : "in-process link (no veth pair: needs CAP_NET_ADMIN)",
      rounds, seconds);
  ReceiveRound(2, false, veth);  // warm up
  std::vector<double> off, on;
  MeterCounts counts;
  std::uint64_t lostOff = 0, lostOn = 0, packets = 0;
  for (int i = 0; i < rounds; ++i) {  // interleaved, so that a change of machine load hits both
    const Round a = ReceiveRound(seconds, false, veth);
    const Round b = ReceiveRound(seconds, true, veth);
    off.push_back(a.nsPerPacket);
    on.push_back(b.nsPerPacket);
    lostOff += a.lost;
    lostOn += b.lost;
    packets += b.packets;
    counts.framesShown += b.counts.framesShown;
    counts.requests += b.counts.requests;
    counts.copies += b.counts.copies;
    counts.measurements += b.counts.measurements;
  }
  std::sort(off.begin(), off.end());
  std::sort(on.begin(), on.end());
  const double offMedian = off[off.size() / 2], onMedian = on[on.size() / 2];
  std::printf("  meter off: %6.1f ns per packet (%.1f..%.1f), %llu lost\n", offMedian, off.front(),
              off.back(), static_cast<unsigned long long>(lostOff));
  std::printf("  meter on:  %6.1f ns per packet (%.1f..%.1f), %llu lost\n", onMedian, on.front(),
              on.back(), static_cast<unsigned long long>(lostOn));
  std::printf("  ratio on/off %.3f (goal: equal within noise; the spread of each is the noise)\n",
              onMedian / offMedian);
  std::printf(
      "  with the meter: %llu frames shown, %llu refreshes, %llu copies, %llu measurements (%llu "
      "packets)\n",
      static_cast<unsigned long long>(counts.framesShown),
      static_cast<unsigned long long>(counts.requests),
      static_cast<unsigned long long>(counts.copies),
      static_cast<unsigned long long>(counts.measurements),
      static_cast<unsigned long long>(packets));
}

}  // namespace

int main() {
  const char* secondsText = std::getenv("TESSARO_BENCH_SECONDS");
  const char* roundsText = std::getenv("TESSARO_BENCH_ROUNDS");
  const double seconds = secondsText != nullptr ? std::atof(secondsText) : 5.0;
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 5;
  Refresh();
  Receive(seconds, rounds);
  return 0;
}
