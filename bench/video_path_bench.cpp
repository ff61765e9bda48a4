// What the video path costs: the packet handler against a plain copy of its half line, heap
// allocations per packet and frame after start, and the receive thread over a veth pair at
// 30 frames/s (loss, CPU per packet against a bare capture loop, last packet to ShowFrame).
#include <fcntl.h>
#include <pcap/pcap.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "link/memory_link.h"
#include "link/pcap_capture.h"
#include "link/video_path.h"
#include "sim/board_capture.h"
#include "sim/board_simulator.h"
#include "support/counting_allocator.h"
#include "support/veth_pair.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

// Both ends of the latency measurement read this steady clock, so the stamp taken on the receive
// thread and the time taken in ShowFrame can be subtracted, and a change of the system time does
// not disturb them.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
using bench::ThreadCpuNs;
// Works on its own copy, so the caller's samples keep their order. The vector must not be empty.
// An even count gives the upper of the two middle values: of 30 samples the one at index 15.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
// The rank is the truncated product: 250 samples at 0.99 give 247.5, so index 247. The min keeps p
// = 1 on the last element; the samples must not be empty, since size() - 1 would wrap.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A renderer that does nothing but note when each frame was handed to it.
class TimingSink final : public FrameSink {
 public:
  void SetFormat(int, int) override {}
  int ShowFrame(const std::uint8_t*, int) override {
    // The acquire pairs with the release store in WatchedHandle::Look. Zero means that no last
    // packet has been stamped, which is also the case when the sink runs without a WatchedHandle,
    // and then no latency is noted.
    const std::int64_t end = lastPacketNs.load(std::memory_order_acquire);
    if (end != 0 && count < latenciesNs.size())
      latenciesNs[count++] = static_cast<double>(NowNs() - end);
    return 1;
  }
  std::atomic<std::int64_t> lastPacketNs{0};
  // Sized in full up front, so that noting a latency allocates nothing while the allocation count
  // runs. Frames past the 100,000th are shown but not noted.
  std::vector<double> latenciesNs = std::vector<double>(100'000);
  // A plain counter, written by ShowFrame alone; read it and latenciesNs after the path has been
  // stopped.
  std::size_t count = 0;
};

// Affinity is set for the calling thread, so the thread to be pinned has to make this call itself.
void PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// --- 1. The handler in cache against memcpy of its half line ---------------------------------

void HandlerCost(const VideoLayout& layout) {
  constexpr int kLines = 32;  // a small working set that stays in cache
  std::vector<std::vector<std::uint8_t>> packets;
  for (int line = 1; line <= kLines; ++line) {
    for (int half = 0; half < 2; ++half) {
      std::vector<std::uint8_t> halfLine(layout.halfLineBytes, static_cast<std::uint8_t>(line));
      VideoPacketFields f;
      f.lineNumber = line;
      f.halfLine = halfLine;
      std::vector<std::uint8_t> p(layout.minLength);
      BuildVideoPacket(p, layout, f);
      packets.push_back(std::move(p));
    }
  }
  // Without a sink or a player and without Start, HandlePacket is called straight from this
  // thread, so its time holds no reading from a link.
  VideoPath path(nullptr, nullptr);
  std::vector<std::uint8_t> target(kFrameBufferBytes);
  const auto wire = static_cast<std::uint32_t>(layout.minLength);
  const std::size_t half = layout.halfLineBytes;

  constexpr int kRounds = 4000;
  std::vector<double> handler, copy;
  // Each round times the handler and then the plain copies over the same 64 packets, so both see
  // much the same machine state; the medians drop the rounds that were interrupted.
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (const auto& p : packets) path.HandlePacket(p, wire);
    auto t1 = Clock::now();
    // The same copies to the same offsets, with nothing else.
    for (int i = 0; i < 2 * kLines; ++i) {
      const int line = i / 2 + 1;
      const std::size_t offset = (i % 2 == 0) ? (line - 1) * 2 * half : (2 * line - 1) * half;
      std::memcpy(target.data() + offset,
                  packets[static_cast<std::size_t>(i)].data() + kHalfLineOffset, half);
    }
    auto t2 = Clock::now();
    handler.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / (2 * kLines));
    copy.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / (2 * kLines));
  }
  // Reading the target gives the copies a visible use. The half lines were filled with 1 to 32, so
  // the branch is not expected to print.
  if (target[7] == 0x99) std::puts("");  // keeps the copies
  const double h = Median(handler), c = Median(copy);
  std::printf(
      "  %dp handler per packet, in cache: median %.1f ns; memcpy of %zu bytes: %.1f ns; ratio "
      "%.2f\n",
      layout.height, h, half, c, h / c);

  // A whole frame, completion (and the 1080p refill) included, amortised per packet.
  std::vector<std::vector<std::uint8_t>> frame;
  for (int line = 1; line < layout.height; ++line) {
    for (int side = 0; side < 2; ++side) {
      VideoPacketFields f;
      f.lineNumber = line;
      std::vector<std::uint8_t> p(layout.minLength);
      BuildVideoPacket(p, layout, f);
      frame.push_back(std::move(p));
    }
  }
  // One sample per whole frame, already divided by its packets, so the cost of completing a frame
  // is spread over all of them instead of vanishing as a rare outlier in a median over packets.
  std::vector<double> perFrame;
  for (int n = 0; n < 30; ++n) {
    auto t0 = Clock::now();
    for (const auto& p : frame) path.HandlePacket(p, wire);
    perFrame.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                       static_cast<double>(frame.size()));
  }
  std::printf(
      "  %dp whole frames (%zu packets, completion included, packets out of cache): median %.1f ns "
      "per packet\n",
      layout.height, frame.size(), Median(perFrame));

  // No allocation while packets and frames go through the handler.
  const std::uint64_t before = testing::AllocationCount();
  // The path has handled the timed frames by now, so buffers set up on first use are not counted,
  // and the loop itself allocates nothing.
  for (int n = 0; n < 10; ++n) {
    for (const auto& p : frame) path.HandlePacket(p, wire);
  }
  // The count is an argument, so it is read before printf runs and whatever printf allocates stays
  // out of it.
  std::printf("  %dp heap allocations over 10 frames through the handler: %llu\n", layout.height,
              static_cast<unsigned long long>(testing::AllocationCount() - before));
}

// --- 2. The two video threads over the in-process link: allocations after start -----------------

void ThreadAllocations(const VideoLayout& layout) {
  // With blockWhenFull the sender waits for the reader instead of losing packets, so the frame
  // counts waited for below can be reached.
  auto ends = CreateMemoryLink({.bufferBytes = 4'194'304, .blockWhenFull = true});
  std::vector<std::vector<std::uint8_t>> frame;
  for (int line = 0; line <= layout.height; ++line) {
    for (int side = 0; side < 2; ++side) {
      VideoPacketFields f;
      f.lineNumber = line;
      f.hasAudio = side == 1;
      std::vector<std::uint8_t> p(layout.minLength);
      BuildVideoPacket(p, layout, f);
      frame.push_back(std::move(p));
    }
  }
  TimingSink sink;
  class NullPlayer final : public SampleSink {
   public:
    void PushSamples(const std::uint8_t*, int, int) override {}
  } player;
  VideoPath path(&sink, &player);
  path.Start(ends.host.get());
  std::atomic<int> framesToSend{0};
  std::atomic<bool> done{false};
  std::thread board([&] {
    testing::CountAllocationsOnThisThread(
        false);  // the in-process link's own ring warms up on this side
    while (!done.load()) {
      // The board thread sleeps in 1 ms steps until frames are asked for, and takes one off the
      // count after a whole frame has gone out.
      if (framesToSend.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (const auto& p : frame) {
        // A lost packet would leave the measurement waiting for good.
        if (const tessaro::Result<void> sent = ends.board->Send(p); !sent.Ok()) {
          std::fprintf(stderr, "the board's send failed: %s\n", sent.Reason().c_str());
          std::exit(1);
        }
      }
      framesToSend.fetch_sub(1);
    }
  });
  framesToSend.store(3);  // warm-up
  while (path.frameCount.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::uint64_t before = testing::AllocationCount();
  framesToSend.store(30);
  while (path.frameCount.load() < 33) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::uint64_t during = testing::AllocationCount() - before;
  // The flag is looked at between frames, so a frame under way is still sent to its end. The board
  // must be joined before the path stops: with nobody reading, a send on the full blocking link
  // could wait for good.
  done.store(true);
  board.join();
  path.Stop();
  std::printf(
      "  %dp heap allocations on the receive and display threads over 30 streamed frames "
      "(%zu packets): %llu\n",
      layout.height, 30 * frame.size(), static_cast<unsigned long long>(during));
}

// --- 3. The receive thread over a veth pair at 30 frames/s -----------------------------------

// The host's handle, watched from the receive thread: its CPU time, and when the packet that
// completes a frame (the second packet of line H-1) was read.
class WatchedHandle final : public CaptureHandle {
 public:
  // pinCpu >= 0 pins the reading thread to that CPU on its first read.
  WatchedHandle(CaptureHandle& inner, TimingSink& sink, int pinCpu = -1)
      : inner_(inner), sink_(sink), pinCpu_(pinCpu) {}
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    return inner_.Send(frame);
  }
  int Next(CapturedFrame& frame) override {
    const int result = inner_.Next(frame);
    if (result == kNextFrame) Look(frame);
    return result;
  }
  // The receive loop's own read: the inner link's batch, each frame looked at on its way.
  int NextBatch(int maxFrames, FrameVisitor visit, void* context) override {
    // Pinning waits until this call because it runs on the receive thread; done in the constructor
    // it would pin the thread that builds the handle. Setting pinCpu_ to -1 makes it happen once.
    if (pinCpu_ >= 0) {
      PinToCpu(pinCpu_);
      pinCpu_ = -1;
    }
    // The visitor is a plain function with a context pointer, so the lambda below cannot capture.
    // This struct carries the caller's visitor and context through the inner link. It lives on the
    // stack and serves visits made before the inner NextBatch returns.
    struct Forward {
      WatchedHandle* self;
      FrameVisitor visit;
      void* context;
    } forward{this, visit, context};
    return inner_.NextBatch(
        maxFrames,
        [](void* c, const CapturedFrame& frame) {
          auto* f = static_cast<Forward*>(c);
          // The stamp comes before the visit: the visit may complete the frame, and the display
          // thread could then reach ShowFrame while lastPacketNs still held the previous frame's
          // time.
          f->self->Look(frame);
          f->visit(f->context, frame);
        },
        &forward);
  }
  void BreakLoop() override { inner_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return inner_.Name(); }

 private:
  void Look(const CapturedFrame& frame) {
    // Packets of other lengths, or captured too short to reach the half line, are passed over and
    // leave prevLine_ as it was.
    if (const VideoLayout* layout = LayoutForLength(frame.wireLength);
        layout != nullptr && frame.bytes.size() >= kHalfLineOffset) {
      const int line = static_cast<int>(GetBigEndian16(frame.bytes.data() + kLineNumberOffset));
      if (line == layout->height - 1 && line == prevLine_)
        sink_.lastPacketNs.store(NowNs(), std::memory_order_release);
      prevLine_ = line;
    }
  }

  CaptureHandle& inner_;
  TimingSink& sink_;
  int prevLine_ = -1;
  int pinCpu_;
};

// BareLoop returns this with its zeros untouched when it cannot set up its capture, so code that
// divides by a field has to guard against zero.
struct NetResult {
  std::uint64_t sent = 0, received = 0, kernelDrops = 0, frames = 0;
  double cpuPerPacketNs = 0;
};

// CPU time of this process's thread named `name` (the kernel's own count, as the thread's CPU
// clock gives it), or -1 when there is none: read from outside, so the thread pays nothing for it.
std::int64_t NamedThreadCpuNs(const char* name) {
  // Each entry is one thread of this process. Linux keeps at most 15 characters of a thread name
  // in comm, so a longer name passed here would not match.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    if (!std::getline(comm, text) || text != name) continue;
    std::ifstream stat(task.path() / "schedstat");
    long long ns = -1;
    // The first number in schedstat is the time the thread has spent on a CPU, in nanoseconds.
    stat >> ns;
    return ns;
  }
  return -1;
}

// The baseline: libpcap alone with the host's settings, one pcap_dispatch per wake-up, and a
// callback that copies each half line out into a frame buffer.
NetResult BareLoop(const VideoLayout& layout, double seconds) {
  NetResult r;
  auto veth = testing::MakeVethPair();
  if (!veth) return r;
  OpenResult board = OpenBoardCapture(veth->FarEnd());
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_create(veth->NearEnd().c_str(), error);
  if (!board.handle || pcap == nullptr) return r;
  // Snap length, promiscuous mode, time-out and buffer size can be set only between pcap_create
  // and pcap_activate; the direction filter further down needs the handle already activated.
  pcap_set_snaplen(pcap, kSnapLength);
  pcap_set_promisc(pcap, 1);
  pcap_set_timeout(pcap, kReadTimeoutMs);
  pcap_set_buffer_size(pcap, kKernelBufferBytes);
  // Negative results are errors; positive ones are warnings, with which the capture still works.
  if (pcap_activate(pcap) < 0) {
    pcap_close(pcap);
    return r;
  }
  pcap_setdirection(pcap, PCAP_D_IN);
  struct Copier {
    const VideoLayout* layout;
    std::vector<std::uint8_t> target = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::size_t offset = 0;
    std::uint64_t count = 0;
  } copier{&layout};
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> cpu{0};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      pcap_dispatch(
          pcap, 256,
          [](u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
            auto* c = reinterpret_cast<Copier*>(user);
            // The length check keeps the copy inside the captured bytes. Shorter packets are not
            // copied but still count as read.
            if (header->caplen >= c->layout->minLength) {
              std::memcpy(c->target.data() + c->offset, bytes + kHalfLineOffset,
                          c->layout->halfLineBytes);
              // The offset stays below the buffer size less one half line, so the next copy fits.
              // With a buffer of 100 and half lines of 30 it goes 0, 30, 60, then 90 % 70 = 20,
              // and no copy ends past 100.
              c->offset = (c->offset + c->layout->halfLineBytes) %
                          (kFrameBufferBytes - c->layout->halfLineBytes);
            }
            ++c->count;
          },
          reinterpret_cast<u_char*>(&copier));
    }
    // Taken by the reader itself after its last dispatch, since the clock belongs to the calling
    // thread. The join below makes the value visible, so relaxed order is enough.
    cpu.store(ThreadCpuNs(), std::memory_order_relaxed);
  });
  BoardSimulator sim(board.handle.get(), {.layout = &layout, .fps = 30});
  sim.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  sim.Stop();
  // The reader goes on for 1.3 s after the board stops, so a partly filled capture block still
  // reaches it and its packets are counted as received.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  stop.store(true);
  pcap_breakloop(pcap);
  reader.join();
  r.sent = sim.Stats().packetsSent;
  r.received = copier.count;
  pcap_stat stats{};
  if (pcap_stats(pcap, &stats) == 0) r.kernelDrops = stats.ps_drop;
  pcap_close(pcap);
  // All of the reader's CPU time, wake-ups included, is spread over the packets read; the max
  // avoids a division by zero when none came.
  r.cpuPerPacketNs =
      static_cast<double>(cpu.load()) / static_cast<double>(std::max<std::uint64_t>(1, r.received));
  return r;
}

// With `hog`, the receive thread shares CPU 0 with a thread that spins the whole time.
bool ReceiveOverVeth(const VideoLayout& layout, double seconds, bool hog = false) {
  auto veth = testing::MakeVethPair();
  if (!veth) {
    std::printf("  veth pair: %s\n", testing::kNeedsNetAdmin);
    return false;
  }
  OpenResult board = OpenBoardCapture(veth->FarEnd());
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  if (!board.handle || !host.handle) {
    std::printf("  cannot open the pair: %s %s\n", board.error.c_str(), host.error.c_str());
    return false;
  }
  TimingSink sink;
  WatchedHandle watched(*host.handle, sink, hog ? 0 : -1);
  class NullPlayer final : public SampleSink {
   public:
    void PushSamples(const std::uint8_t*, int, int) override {}
  } player;
  std::atomic<bool> spinning{hog};
  // The thread is started in either case, so the join needs no condition; without hog it returns
  // at once. The volatile counter makes every turn a real memory write.
  std::thread spinner([&] {
    if (!spinning.load()) return;
    PinToCpu(0);
    volatile std::uint64_t spins = 0;
    while (spinning.load(std::memory_order_relaxed)) spins = spins + 1;
  });
  VideoPath path(&sink, &player);
  path.Start(&watched);
  BoardSimulator sim(board.handle.get(), {.layout = &layout, .fps = 30});
  sim.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  sim.Stop();
  spinning.store(false);
  spinner.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(
      1300));  // a partly filled capture block comes after its 1 s time-out
  // Read after the wait, so the last packets are included, and before Stop, because a finished
  // thread has no entry under /proc/self/task any more.
  const double cpuNs = static_cast<double>(NamedThreadCpuNs("video-receive"));
  path.Stop();
  const ReceiveStats s = path.Stats();
  const SimStats sent = sim.Stats();

  // The counts are unsigned, so the difference is taken only when more was sent than read: 10 sent
  // and 12 read give 0, not a huge number.
  const std::uint64_t lost = sent.packetsSent > s.packets ? sent.packetsSent - s.packets : 0;
  std::vector<double> latencies(sink.latenciesNs.begin(),
                                sink.latenciesNs.begin() + static_cast<std::ptrdiff_t>(sink.count));
  std::printf(
      "  %dp30%s for %.0f s: %llu packets sent, %llu read, %llu lost (kernel drops %llu), "
      "%llu frames, %llu half lines missing; longest gap between two reads %.1f ms\n",
      layout.height, hog ? " with a spinning thread on the receiver's core" : "", seconds,
      static_cast<unsigned long long>(sent.packetsSent), static_cast<unsigned long long>(s.packets),
      static_cast<unsigned long long>(lost), static_cast<unsigned long long>(s.kernelDrops),
      static_cast<unsigned long long>(s.framesCompleted),
      static_cast<unsigned long long>(s.missingHalfLines),
      static_cast<double>(s.longestReadGapUs) / 1000.0);
  const double perPacket = cpuNs / static_cast<double>(std::max<std::uint64_t>(1, s.packets));
  // The run with the spinning thread is about loss and read gaps; its CPU cost and latency are not
  // compared with the bare loop.
  if (hog) return true;
  // The bare loop makes its own veth pair and runs after the path has stopped, so the two readers
  // do not compete for the CPU.
  const NetResult bare = BareLoop(layout, seconds);
  std::printf(
      "  %dp30 receive thread CPU per packet: %.0f ns; bare pcap_dispatch loop copying the half "
      "line: %.0f ns (%llu of %llu read); ratio %.2f (goal <= 1.3)\n",
      layout.height, perPacket, bare.cpuPerPacketNs, static_cast<unsigned long long>(bare.received),
      static_cast<unsigned long long>(bare.sent), perPacket / std::max(1.0, bare.cpuPerPacketNs));
  if (!latencies.empty()) {
    std::printf(
        "  %dp30 last packet read to ShowFrame: median %.0f us, p99 %.0f us over %zu frames\n",
        layout.height, Median(latencies) / 1000, Percentile(latencies, 0.99) / 1000,
        latencies.size());
  }
  return true;
}

// --- 4. As fast as the board can send: our loss beside tcpdump's on the same traffic ----------

extern "C" char** environ;

// The number before `what` in tcpdump's closing report, or -1.
long long ReportNumber(const std::string& report, const std::string& what) {
  const auto at = report.find(what);
  if (at == std::string::npos) return -1;
  // Steps back to the start of the line holding the phrase, where the number stands: "250 packets
  // captured" gives 250, because atoll stops at the space. On the report's first line there is no
  // newline to find and reading starts at 0.
  const auto lineStart = report.rfind('\n', at);
  return std::atoll(report.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
}

// tcpdump -B 4096 -w /dev/null on `device`, its closing report read back on Stop().
class Tcpdump {
 public:
  bool Start(const std::string& device) {
    // mkstemp writes the chosen name over the X's in reportPath_, which is why that is a writable
    // array and why one object serves one Start.
    const int reportFd = mkstemp(reportPath_);
    if (reportFd < 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // tcpdump writes its "listening" line and its closing counts to standard error, so that goes
    // to the report file.
    posix_spawn_file_actions_adddup2(&actions, reportFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = device;
    char* argv[] = {const_cast<char*>("tcpdump"),
                    const_cast<char*>("-i"),
                    name.data(),
                    const_cast<char*>("-B"),
                    const_cast<char*>("4096"),
                    const_cast<char*>("-w"),
                    const_cast<char*>("/dev/null"),
                    nullptr};
    const int spawned = posix_spawnp(&pid_, "tcpdump", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the descriptor; the report is read back later through the
    // path.
    close(reportFd);
    // posix_spawnp returns the error number itself. After a failure pid_ may hold anything, so it
    // is set back to 0 to keep Stop from signalling some other process.
    if (spawned != 0) {
      unlink(reportPath_);
      pid_ = 0;
      return false;
    }
    // Waits up to 100 * 20 ms = 2 s for tcpdump to say that it listens; packets sent before that
    // would be counted as its loss.
    for (int i = 0; i < 100 && Report().find("listening") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Stops tcpdump; its report ("N packets captured", "N packets dropped by kernel").
  std::string Stop() {
    // Zero means nothing is running, which makes a second Stop, such as the destructor's, do
    // nothing. The check matters because kill with pid 0 would signal this whole process group.
    if (pid_ == 0) return {};
    kill(pid_, SIGINT);
    int status = 0;
    // SIGINT makes tcpdump print its counts and exit. The report is complete only once it has
    // exited, so the wait comes before reading it.
    waitpid(pid_, &status, 0);
    pid_ = 0;
    std::string text = Report();
    unlink(reportPath_);
    return text;
  }
  ~Tcpdump() { Stop(); }

 private:
  std::string Report() const {
    std::ifstream in(reportPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  char reportPath_[64] = "/tmp/video_path_bench_tcpdump_XXXXXX";
  pid_t pid_ = 0;
};

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value follows the six characters of "VmRSS:" and is in kB; atol skips the blanks before
    // it.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void BesideTcpdump(const VideoLayout& layout, double seconds) {
  auto veth = testing::MakeVethPair();
  if (!veth) return;
  OpenResult board = OpenBoardCapture(veth->FarEnd());
  OpenResult host = OpenPcapCapture(veth->NearEnd());
  if (!board.handle || !host.handle) return;
  Tcpdump tcpdump;
  // tcpdump listens before the board starts and is stopped after it, so both captures are offered
  // the same packets.
  if (!tcpdump.Start(veth->NearEnd())) {
    std::printf("  tcpdump could not be started\n");
    return;
  }
  class NullPlayer final : public SampleSink {
   public:
    void PushSamples(const std::uint8_t*, int, int) override {}
  } player;
  TimingSink sink;
  VideoPath path(&sink, &player);
  path.Start(host.handle.get());
  BoardSimulator sim(board.handle.get(), {.layout = &layout, .fps = 0});
  sim.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  sim.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  path.Stop();
  const std::string text = tcpdump.Stop();

  const double sent = static_cast<double>(sim.Stats().packetsSent);
  const double ours = static_cast<double>(path.Stats().packets);
  const long long captured = ReportNumber(text, "packets captured");
  const double elapsed = seconds;
  std::printf(
      "  %dp as fast as possible for %.0f s: %.0f packets sent (%.0f/s); loss ours %.2f%%, "
      "tcpdump %.2f%% (%lld captured)\n",
      layout.height, seconds, sent, sent / elapsed, 100.0 * (sent - ours) / std::max(1.0, sent),
      captured < 0 ? -1.0 : 100.0 * (sent - static_cast<double>(captured)) / std::max(1.0, sent),
      captured);
}

// --- 5. Kernel drops at the board's own pace, by kernel buffer size ----------------------------

void DropsBySize(const VideoLayout& layout, int fps, double seconds, int bufferBytes,
                 bool withTcpdump) {
  auto veth = testing::MakeVethPair();
  if (!veth) return;
  OpenResult board = OpenBoardCapture(veth->FarEnd());
  // Read before the capture is opened and again after streaming, while it is still open, so the
  // growth takes in what opening, the path and the stream added.
  const long before = ResidentKb();
  OpenResult host = OpenPcapCapture(veth->NearEnd(), {.bufferBytes = bufferBytes});
  if (!board.handle || !host.handle) return;
  Tcpdump tcpdump;
  if (withTcpdump && !tcpdump.Start(veth->NearEnd())) {
    std::printf("  tcpdump could not be started\n");
    return;
  }
  class NullPlayer final : public SampleSink {
   public:
    void PushSamples(const std::uint8_t*, int, int) override {}
  } player;
  TimingSink sink;
  VideoPath path(&sink, &player);
  path.Start(host.handle.get());
  BoardSimulator sim(board.handle.get(), {.layout = &layout, .fps = fps});
  sim.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  sim.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  const long during = ResidentKb();
  path.Stop();
  const std::string text = withTcpdump ? tcpdump.Stop() : std::string();
  const ReceiveStats s = path.Stats();
  std::printf(
      "  %dp%d %2d MiB%s: %llu packets sent, %llu read, kernel drops %llu, longest gap between two "
      "reads %.1f ms",
      layout.height, fps, bufferBytes >> 20, withTcpdump ? " beside tcpdump" : "               ",
      static_cast<unsigned long long>(sim.Stats().packetsSent),
      static_cast<unsigned long long>(s.packets), static_cast<unsigned long long>(s.kernelDrops),
      static_cast<double>(s.longestReadGapUs) / 1000.0);
  if (withTcpdump)
    std::printf(" (tcpdump's %lld)", ReportNumber(text, "packets dropped by kernel"));
  std::printf("; resident +%.1f MB\n", static_cast<double>(during - before) / 1024.0);
}

void DropsSweep(double seconds) {
  std::puts("Kernel drops at the board's pace by kernel buffer size (TESSARO_BENCH_SIZES in MiB):");
  const char* sizes = std::getenv("TESSARO_BENCH_SIZES");
  std::istringstream list(sizes != nullptr ? sizes : "4 32");
  // Sizes are separated by blanks, and the loop ends at the first text that is not a number: "8
  // 64" runs both, "8,64" only 8.
  for (int mib = 0; list >> mib;) {
    for (const bool withTcpdump : {false, true}) {
      // The shift turns MiB into bytes, 4 into 4,194,304; as an int this holds up to 2047 MiB.
      DropsBySize(kLayout1080, 30, seconds, mib << 20, withTcpdump);
      DropsBySize(kLayout720, 60, seconds, mib << 20, withTcpdump);
    }
  }
}

// --- 6. What the kernel buffer buys: the longest pause of the reader it carries ---------------

// The host's handle with one pause of the receive thread, `pauseMs` long, after `after` frames.
class PausingHandle final : public CaptureHandle {
 public:
  PausingHandle(CaptureHandle& inner, int pauseMs, std::uint64_t after)
      : inner_(inner), pauseMs_(pauseMs), after_(after) {}
  tessaro::Result<void> Send(std::span<const std::uint8_t> frame) override {
    return inner_.Send(frame);
  }
  int Next(CapturedFrame& frame) override { return inner_.Next(frame); }
  int NextBatch(int maxFrames, FrameVisitor visit, void* context) override {
    const int result = inner_.NextBatch(maxFrames, visit, context);
    // The order of the tests matters: a result of 0 or below is never added to the unsigned count,
    // and counting ends with the pause. With after_ at 4316 and batches of 256, the 17th batch
    // brings 4352 and triggers it. The sleep is on the reading thread, so arriving packets have to
    // wait in the kernel buffer.
    if (result > 0 && !paused_ && (read_ += static_cast<std::uint64_t>(result)) >= after_) {
      paused_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
    }
    return result;
  }
  void BreakLoop() override { inner_.BreakLoop(); }
  bool ReadDrops(LinkDrops& drops) override { return inner_.ReadDrops(drops); }
  std::string Name() const override { return inner_.Name(); }

 private:
  CaptureHandle& inner_;
  int pauseMs_;
  std::uint64_t after_;
  std::uint64_t read_ = 0;
  bool paused_ = false;
};

void PauseSweep() {
  std::puts(
      "Kernel drops through one pause of the receive thread, 1080p30, by kernel buffer size "
      "(TESSARO_BENCH_SIZES in MiB):");
  const char* sizes = std::getenv("TESSARO_BENCH_SIZES");
  std::istringstream list(sizes != nullptr ? sizes : "4 32");
  for (int mib = 0; list >> mib;) {
    // The pixels alone come to 1920 * 2 * 1080 * 30 = 124 MB/s, which fills 4 MiB in about 34 ms
    // and 32 MiB in about 270 ms, so the list has pauses on both sides of each default size.
    for (const int pauseMs : {25, 50, 100, 200, 250, 300, 400}) {
      auto veth = testing::MakeVethPair();
      if (!veth) return;
      OpenResult board = OpenBoardCapture(veth->FarEnd());
      OpenResult host = OpenPcapCapture(veth->NearEnd(), {.bufferBytes = mib << 20});
      if (!board.handle || !host.handle) return;
      PausingHandle pausing(*host.handle, pauseMs, 2 * 2158);
      VideoPath path(nullptr, nullptr);
      path.Start(&pausing);
      BoardSimulator sim(board.handle.get(), {.layout = &kLayout1080, .fps = 30});
      sim.Start();
      // The board streams for 1.5 s, well past the end of even the 400 ms pause, so the reader has
      // to catch up while new packets still arrive.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      sim.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      path.Stop();
      const ReceiveStats st = path.Stats();
      std::printf("  %2d MiB, pause %3d ms: %llu packets sent, %llu read, kernel drops %llu\n", mib,
                  pauseMs, static_cast<unsigned long long>(sim.Stats().packetsSent),
                  static_cast<unsigned long long>(st.packets),
                  static_cast<unsigned long long>(st.kernelDrops));
    }
  }
}

}  // namespace

// With the argument "drops" only the kernel buffer sweep runs, with "pause" only the pauses.
int main(int argc, char** argv) {
  const char* env = std::getenv("TESSARO_BENCH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 10.0;
  if (argc > 1 && (std::strcmp(argv[1], "drops") == 0 || std::strcmp(argv[1], "pause") == 0)) {
    // A pair made and dropped at once, as a test: the sweeps return without a word when they
    // cannot make one, so the reason is printed here.
    if (!testing::MakeVethPair()) {
      std::printf("veth pair: %s\n", testing::kNeedsNetAdmin);
      return 0;
    }
    if (std::strcmp(argv[1], "drops") == 0) {
      DropsSweep(seconds);
    } else {
      PauseSweep();
    }
    return 0;
  }

  std::puts("Packet handler (HandlePacket) against memcpy of the half line:");
  HandlerCost(kLayout720);
  HandlerCost(kLayout1080);
  std::puts("Heap allocations after start, video threads over the in-process link:");
  ThreadAllocations(kLayout720);
  ThreadAllocations(kLayout1080);
  std::puts("Receive thread over a veth pair through libpcap, board paced at 30 frames/s:");
  // The parts before this need no veth pair. If the first run over one cannot be set up,
  // everything after it is skipped, as it needs a pair too.
  if (ReceiveOverVeth(kLayout1080, seconds)) {
    ReceiveOverVeth(kLayout720, seconds);
    ReceiveOverVeth(kLayout1080, seconds, true);
    std::puts("Beside tcpdump -B 4096 -w /dev/null on the same veth traffic:");
    BesideTcpdump(kLayout1080, seconds);
    BesideTcpdump(kLayout720, seconds);
    DropsSweep(seconds);
    PauseSweep();
  }
  return 0;
}
