// The board's side of the firmware upgrade: answers each frame, checks every field and puts the
// image back together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace tessaro {

enum class UpgradeState {
  Idle,       // no start frame seen
  Starting,   // some of the three start frames seen
  Receiving,  // data blocks arriving
  Complete,   // the last block arrived
};

struct UpgradeReport {
  UpgradeState state = UpgradeState::Idle;
  int upgradesStarted = 0;  // 0x11 frames seen
  int blockCount = 0;       // from the first data frame
  int blocksReceived = 0;
  std::size_t imageLength = 0;  // the image length the fields describe
  std::vector<std::uint8_t> image;
  std::vector<std::string> errors;  // every field that did not check out
  // Complete with no field error.
  bool ok = false;
  // Set when an expected image was given: whether the assembled image equals it byte for byte.
  std::optional<bool> matchesExpected;
};

// Thread-safe: the board's receive thread feeds it, tests read the report at any time.
class UpgradeReceiver {
 public:
  // Takes one received upgrade frame (`raw` is the whole 108 bytes) and returns the byte the
  // board answers with: the start code for a start frame, 0xAA for a data frame, 0 for none.
  std::uint8_t Take(const ParsedUpgradeFrame& frame, std::span<const std::uint8_t> raw);

  // The image the next upgrade should deliver; the report then says whether it did.
  void ExpectImage(std::vector<std::uint8_t> image);

  UpgradeReport Report() const;

 private:
  void Error(std::string text);
  void TakeStart(std::uint8_t code, std::span<const std::uint8_t> raw);
  void TakeData(const ParsedUpgradeFrame& frame, std::span<const std::uint8_t> raw);
  void Finish();

  mutable std::mutex upgradeMutex_;
  UpgradeReport report_;
  int startsSeen_ = 0;  // 0..3 within the current upgrade
  int lengthLow16_ = -1;
  unsigned runningSum_ = 0;
  std::vector<std::uint8_t> assembled_;
  std::optional<std::vector<std::uint8_t>> expected_;
};

}  // namespace tessaro
