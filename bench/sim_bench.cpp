// How fast the simulated board can stream: packets/s and MB/s over a veth pair through libpcap
// (and over the in-process link for comparison), against what 30 frames/s needs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "link/memory_link.h"
#include "link/pcap_capture.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"
#include "support/veth_pair.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

struct Rate {
  double packetsPerSecond = 0;
  double megabytesPerSecond = 0;
  double receivedPerSecond = 0;  // what the host end read
  std::uint64_t sendErrors = 0;
};

// Runs a board as fast as possible on `board` for `seconds` while a host thread drains `host`.
Rate Measure(CaptureHandle& board, CaptureHandle& host, const VideoLayout& layout, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] {
    CapturedFrame frame;
    while (!stop) {
      if (host.Next(frame) == kNextFrame) received.fetch_add(1, std::memory_order_relaxed);
    }
  });
  BoardSimulator sim(&board, {.layout = &layout, .fps = 0, .audio = true});
  // Let the stream settle before counting.
  sim.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const SimStats before = sim.Stats();
  const std::uint64_t receivedBefore = received;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const SimStats after = sim.Stats();
  const std::uint64_t receivedAfter = received;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  sim.Stop();
  stop = true;
  host.BreakLoop();
  reader.join();
  Rate rate;
  rate.packetsPerSecond = static_cast<double>(after.packetsSent - before.packetsSent) / elapsed;
  rate.megabytesPerSecond = static_cast<double>(after.bytesSent - before.bytesSent) / elapsed / 1e6;
  rate.receivedPerSecond = static_cast<double>(receivedAfter - receivedBefore) / elapsed;
  rate.sendErrors = after.sendErrors - before.sendErrors;
  return rate;
}

void Print(const char* link, const VideoLayout& layout, const Rate& r) {
  const double needed = 2.0 * (layout.height + 1) * 30;
  std::printf(
      "%-10s %4dp  %10.0f packets/s  %8.1f MB/s  host read %10.0f packets/s  "
      "%5.2fx of 30 fps read  send errors %llu\n",
      link, layout.height, r.packetsPerSecond, r.megabytesPerSecond, r.receivedPerSecond,
      r.receivedPerSecond / needed, static_cast<unsigned long long>(r.sendErrors));
}

}  // namespace

int main() {
  const char* env = std::getenv("TESSARO_BENCH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 2.0;
  std::printf("simulated board, as fast as possible, %.1f s per run\n", seconds);

  for (const VideoLayout* layout : {&kLayout720, &kLayout1080}) {
    // A link that waits for the reader: what is sent is what the host read.
    auto ends = CreateMemoryLink({.blockWhenFull = true});
    Print("in-process", *layout, Measure(*ends.board, *ends.host, *layout, seconds));
  }

  auto veth = tessaro::testing::MakeVethPair();
  if (!veth) {
    std::printf("veth: skipped: needs CAP_NET_ADMIN\n");
    return 0;
  }
  for (const VideoLayout* layout : {&kLayout720, &kLayout1080}) {
    OpenResult board = OpenBoardCapture(veth->FarEnd());
    OpenResult host = OpenPcapCapture(veth->NearEnd());
    if (!board.handle || !host.handle) {
      std::printf("veth: cannot open: %s %s\n", board.error.c_str(), host.error.c_str());
      return 1;
    }
    Print("veth+pcap", *layout, Measure(*board.handle, *host.handle, *layout, seconds));
  }
  return 0;
}
