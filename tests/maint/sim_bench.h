// A simulated board on the in-process link with the host's video path reading the other end:
// what the upgrade and the Debug dialog run against end to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/memory_link.h"
#include "link/video_path.h"
#include "maint/upgrade_job.h"
#include "sim/board_simulator.h"

namespace tessaro::testing {

struct MemoryBench {
  explicit MemoryBench(MemoryLinkOptions options = {}, SimConfig config = {}) {
    MemoryLinkEnds ends = CreateMemoryLink(options);
    host = std::move(ends.host);
    boardEnd = std::move(ends.board);
    sim = std::make_unique<BoardSimulator>(boardEnd.get(), config);
    video = std::make_unique<VideoPath>(nullptr, nullptr);
  }
  // The video threads first, then the host's end (which frees a board blocked on a full link),
  // then the board.
  ~MemoryBench() {
    video->Stop();
    host.reset();
    sim->Stop();
  }

  std::unique_ptr<CaptureHandle> host;
  std::unique_ptr<CaptureHandle> boardEnd;
  std::unique_ptr<BoardSimulator> sim;
  std::unique_ptr<VideoPath> video;
};

inline std::vector<std::uint8_t> RandomImage(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  return image;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Waits until the job's worker has ended; false when it was still running at the deadline.
inline bool WaitForEnd(const UpgradeJob& job, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (job.Running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tessaro::testing
