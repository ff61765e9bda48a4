// A driver talking to the simulated board over the in-process link: what the board's register
// map holds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>

#include "camera/nt99141_driver.h"
#include "camera/nt99141_tables.h"
#include "link/memory_link.h"
#include "sim/board_simulator.h"

namespace tessaro::testing {
namespace {

using namespace std::chrono_literals;

// Catches frames lost or reordered between driver and board, a strobe copy missing, or the
// mains change not leaving the 60 Hz / 30 fps values on the sensor.
TEST(SimulatedBoard, Nt99141RateThenMainsLeaves60Hz30FpsTable) {
  auto ends = CreateMemoryLink({.readTimeout = 200ms});
  BoardSimulator board(ends.board.get(), {.fps = 1, .type = 5, .audio = false});
  ASSERT_EQ(board.Start(), 1);

  Nt99141Driver driver(ends.host.get());  // the real pacer: 1 ms before every write
  driver.SetFrameRate(30);
  driver.SetPowerFrequency(1);

  constexpr std::size_t kWrites = 2 * nt99141::kFrameRateEntries;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A write counts on its first copy; wait for the second copy of the last one as well.
  auto complete = [&] {
    return board.Commands().RegisterWrites().size() >= kWrites &&
           board.Commands().UnpairedCount() == 0;
  };
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  board.Stop();

  ASSERT_EQ(board.Commands().RegisterWrites().size(), kWrites);
  EXPECT_EQ(board.Commands().UnpairedCount(), 0u);

  // Every register of the table holds the 60 Hz / 30 fps value of its last write.
  std::map<std::uint16_t, std::uint8_t> expected;
  for (const auto& entry : nt99141::kFrameRateTables) {
    expected[entry.reg] = entry.values[nt99141::k30At60Hz];
  }
  EXPECT_EQ(board.Commands().Registers(0x54), expected);

  // Registers where 30 fps differs between 50 and 60 Hz, and 0x3201's second write.
  const std::map<std::uint16_t, std::uint8_t> spot = {
      {0x32C0, 0x60}, {0x32C1, 0x5F}, {0x32C8, 0xB8}, {0x32CA, 0x7F}, {0x32CD, 0x80},
      {0x32DB, 0x77}, {0x3028, 0x24}, {0x300B, 0x8B}, {0x3201, 0x3F}, {0x32B8, 0x3F}};
  for (auto [reg, value] : spot) {
    EXPECT_EQ(board.Commands().ReadRegister(0x54, reg), value) << std::hex << "register 0x" << reg;
  }
}

}  // namespace
}  // namespace tessaro::testing
