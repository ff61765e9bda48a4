// Checks of the upgrade frames as the board would make them.
#include "sim/upgrade_receiver.h"

#include <algorithm>
#include <numeric>

#include "base/hex_text.h"

namespace tessaro {
namespace {

// Follows an upgrade frame by frame, recording each mismatch as text in the report instead of
// stopping, so one run can show several errors. Take sorts frames by code: start frames go to
// TakeStart, where the first start code resets the report, and data frames go to TakeData, which
// checks the fields and copies blocks into a buffer. The block with the last index leads to
// Finish, which trims the buffer and settles the verdict. Report hands out a copy under the same
// mutex that Take holds.
bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Codes and sums are bytes.
std::string Hex(unsigned v) { return HexText(v, 2); }

// The whole image length that agrees with the low 16 bits and the block count, if any does.
std::optional<std::size_t> ImageLength(int blockCount, int lengthLow16) {
  const std::size_t last = static_cast<std::size_t>(blockCount) * kUpgradeBlockSize;
  // The last block holds at least one byte, so n blocks allow lengths from one byte past n - 1
  // full blocks up to n full blocks. The field alone is ambiguous, as 256 could also mean 65792;
  // the block count settles the higher bits.
  const std::size_t first = last - (kUpgradeBlockSize - 1);
  for (std::size_t length = first; length <= last; ++length) {
    if ((length & 0xFFFF) == static_cast<std::size_t>(lengthLow16)) return length;
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t UpgradeReceiver::Take(const ParsedUpgradeFrame& frame,
                                   std::span<const std::uint8_t> raw) {
  // Held for the whole frame. TakeStart, TakeData, Finish and Error rely on it and must not lock
  // again, since std::mutex is not recursive.
  std::lock_guard lock(upgradeMutex_);
  if (std::find(std::begin(kUpgradeStartCodes), std::end(kUpgradeStartCodes), frame.code) !=
      std::end(kUpgradeStartCodes)) {
    TakeStart(frame.code, raw);
    return frame.code;
  }
  if (frame.code == kUpgradeDataCode) {
    // The answer is the same whether or not the checks pass; errors show only in the report.
    TakeData(frame, raw);
    return kUpgradeDataAck;
  }
  Error("unknown frame code " + Hex(frame.code));
  return 0;
}

void UpgradeReceiver::TakeStart(std::uint8_t code, std::span<const std::uint8_t> raw) {
  if (code == kUpgradeStartCodes[0]) {
    // A new upgrade: whatever went before is forgotten, the expected image is kept.
    const int started = report_.upgradesStarted + 1;
    report_ = UpgradeReport{};
    report_.upgradesStarted = started;
    startsSeen_ = 0;
    lengthLow16_ = -1;
    runningSum_ = 0;
    assembled_.clear();
  }
  // The remainder keeps the array index in range once startsSeen_ has stopped at 3, where a
  // further start frame counts as out of order.
  if (code != kUpgradeStartCodes[startsSeen_ % 3] || startsSeen_ >= 3) {
    Error("start frame " + Hex(code) + " out of order");
  }
  if (!AllZero(raw.subspan(kUpgradeCodeOffset + 1))) {
    Error("start frame " + Hex(code) + " carries non-zero bytes after its code");
  }
  startsSeen_ = std::min(startsSeen_ + 1, 3);
  // A stray start frame is an error, not the end of an upgrade under way or finished.
  if (report_.state == UpgradeState::Idle || code == kUpgradeStartCodes[0]) {
    report_.state = UpgradeState::Starting;
  }
}

void UpgradeReceiver::TakeData(const ParsedUpgradeFrame& frame, std::span<const std::uint8_t> raw) {
  if (report_.state == UpgradeState::Complete) {
    Error("data frame after the last block");
    return;
  }
  if (startsSeen_ < 3) Error("data frame before the three start frames");
  const int index = frame.blockIndex;
  // The first data frame fixes the block count and length field that later ones are compared with.
  // It is accepted even without start frames, after the error above.
  if (report_.state != UpgradeState::Receiving) {
    report_.state = UpgradeState::Receiving;
    report_.blockCount = frame.blockCount;
    lengthLow16_ = frame.lengthLow16;
    if (frame.blockCount <= 0) {
      Error("block count is 0");
    } else if (auto length = ImageLength(frame.blockCount, frame.lengthLow16)) {
      report_.imageLength = *length;
    } else {
      Error("length field " + std::to_string(frame.lengthLow16) + " does not fit " +
            std::to_string(frame.blockCount) + " blocks");
      // Falling back to full blocks makes every byte count as image, so the padding check below
      // adds no errors of its own.
      report_.imageLength = static_cast<std::size_t>(frame.blockCount) * kUpgradeBlockSize;
    }
    // Zero-filled at full size, so blocks can be placed by index and one that never arrives leaves
    // zeros.
    assembled_.assign(static_cast<std::size_t>(std::max(frame.blockCount, 0)) * kUpgradeBlockSize,
                      0);
  }
  const std::string where = "block " + std::to_string(index) + ": ";
  if (frame.blockCount != report_.blockCount) Error(where + "block count changed");
  if (frame.lengthLow16 != lengthLow16_) Error(where + "length field changed");
  // Blocks must come in order from 0, so the count received so far is also the next index.
  if (index != report_.blocksReceived) {
    Error(where + "expected block " + std::to_string(report_.blocksReceived));
  }
  if (raw[15] != 0 || raw[22] != 0 || raw[23] != 0 || !AllZero(raw.subspan(90))) {
    Error(where + "reserved bytes not zero");
  }
  const unsigned sum = std::accumulate(frame.data.begin(), frame.data.end(), 0u) & 0xFF;
  if (sum != frame.blockSum) {
    Error(where + "block sum " + Hex(frame.blockSum) + ", data sums to " + Hex(sum));
  }
  // Built from the computed block sums, modulo 256: blocks summing to 0xF0 and 0x20 give 0x10.
  runningSum_ = (runningSum_ + sum) & 0xFF;
  if (runningSum_ != frame.runningSum) {
    Error(where + "running sum " + Hex(frame.runningSum) + ", expected " + Hex(runningSum_));
    runningSum_ = frame.runningSum;  // one slip is reported once, not on every later block
  }
  if (index >= 0 && index < report_.blockCount) {
    const std::size_t offset = static_cast<std::size_t>(index) * kUpgradeBlockSize;
    // How many bytes of this block belong to the image. For an image one byte longer than two
    // blocks, blocks 0 and 1 are used whole and block 2 uses 1 byte. The comparison keeps the
    // unsigned subtraction from wrapping.
    const std::size_t used =
        std::min(kUpgradeBlockSize,
                 report_.imageLength > offset ? report_.imageLength - offset : std::size_t{0});
    if (!AllZero(frame.data.subspan(used))) Error(where + "bytes past the image end not zero");
    std::copy(frame.data.begin(), frame.data.end(), assembled_.begin() + static_cast<long>(offset));
  } else {
    Error(where + "index beyond the block count");
  }
  ++report_.blocksReceived;
  // The index ends the upgrade, not the number of blocks received. With 4 blocks and block 2 lost,
  // block 3 still completes it, but only 3 were counted, so ok stays false. This comes after the
  // checks and the increment because Finish reads both results.
  if (index == report_.blockCount - 1) Finish();
}

void UpgradeReceiver::Finish() {
  report_.state = UpgradeState::Complete;
  // Cuts the padding off the last block; the minimum keeps resize from growing the buffer.
  assembled_.resize(std::min(assembled_.size(), report_.imageLength));
  report_.image = assembled_;
  report_.ok = report_.errors.empty() && report_.blocksReceived == report_.blockCount;
  // The only place the comparison is made, so ExpectImage has to be called before the last block
  // arrives.
  if (expected_) report_.matchesExpected = report_.image == *expected_;
}

void UpgradeReceiver::Error(std::string text) { report_.errors.push_back(std::move(text)); }

void UpgradeReceiver::ExpectImage(std::vector<std::uint8_t> image) {
  std::lock_guard lock(upgradeMutex_);
  expected_ = std::move(image);
}

UpgradeReport UpgradeReceiver::Report() const {
  std::lock_guard lock(upgradeMutex_);
  UpgradeReport copy = report_;
  // Until Finish runs, report_.image is empty, so the copy gets the leading part of the buffer,
  // sized by the blocks received. The cap matters because repeated blocks are counted too and
  // could push that size past the buffer's end.
  if (copy.state == UpgradeState::Receiving) {
    copy.image.assign(assembled_.begin(),
                      assembled_.begin() +
                          static_cast<long>(std::min(
                              assembled_.size(),
                              static_cast<std::size_t>(copy.blocksReceived) * kUpgradeBlockSize)));
  }
  return copy;
}

}  // namespace tessaro
