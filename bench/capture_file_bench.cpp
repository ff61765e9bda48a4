// Replaying a capture file: the handle behind "-i file:PATH", whose reads go through a poll on
// the descriptor so that a stop is prompt, against libpcap reading the same bytes by itself, from
// a regular file and from a FIFO that a writer thread fills.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "link/pcap_file_capture.h"
#include "link/protocol.h"

namespace {

constexpr int kPackets = 20'000;  // about 14 frames of 720p

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A standard capture file of 720p video packets.
const std::vector<std::uint8_t>& CaptureBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out;
    for (std::uint32_t word : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65536u, 1u}) PutLe32(out, word);
    std::vector<std::uint8_t> packet(tessaro::kLayout720.minLength);
    for (int i = 0; i < kPackets; ++i) {
      tessaro::VideoPacketFields fields;
      fields.lineNumber = (i / 2) % (tessaro::kLayout720.height + 1);
      tessaro::BuildVideoPacket(packet, tessaro::kLayout720, fields);
      for (std::uint32_t word : {0u, 0u, static_cast<std::uint32_t>(packet.size()),
                                 static_cast<std::uint32_t>(packet.size())}) {
        PutLe32(out, word);
      }
      out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
  }();
  return bytes;
}

// A folder with the capture as a regular file and a FIFO beside it; removed at exit.
struct Files {
  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    regular = dir + "/stream.pcap";
    fifo = dir + "/stream.fifo";
    const auto& bytes = CaptureBytes();
    const int fd = ::open(regular.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         ::mkfifo(fifo.c_str(), 0600) == 0;
    if (fd >= 0) ::close(fd);
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir, regular, fifo;
  bool ok = false;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Writes the whole capture into the FIFO (its open waits for the reader).
std::thread FillFifo(const std::string& fifo) {
  return std::thread([fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto& bytes = CaptureBytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
}

// Reads every record through the handle; the count of frames read.
int ReadWithHandle(const std::string& path) {
  tessaro::OpenResult opened = tessaro::OpenPcapFile(path);
  if (!opened.handle) return -1;
  tessaro::CapturedFrame frame;
  int frames = 0;
  for (int result = 0; result >= 0;) {
    result = opened.handle->Next(frame);
    if (result == tessaro::kNextFrame) ++frames;
  }
  return frames;
}

// Reads every record with libpcap alone (blocking reads that nothing can wake).
int ReadWithLibpcap(const std::string& path) {
  char errorText[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(path.c_str(), errorText);
  if (pcap == nullptr) return -1;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  int frames = 0;
  while (pcap_next_ex(pcap, &header, &data) == 1) ++frames;
  pcap_close(pcap);
  return frames;
}

void BM_Replay(benchmark::State& state) {
  const bool throughFifo = state.range(0) != 0;
  const bool handle = state.range(1) != 0;
  const Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("cannot write the capture file");
    return;
  }
  for (auto _ : state) {
    std::thread writer;
    if (throughFifo) writer = FillFifo(files.fifo);
    const std::string& path = throughFifo ? files.fifo : files.regular;
    const int frames = handle ? ReadWithHandle(path) : ReadWithLibpcap(path);
    if (writer.joinable()) writer.join();
    if (frames != kPackets) {
      state.SkipWithError("not every record was read");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CaptureBytes().size()));
  state.SetLabel(std::string(throughFifo ? "FIFO, " : "regular file, ") +
                 (handle ? "capture handle" : "libpcap alone"));
}
BENCHMARK(BM_Replay)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
