// What the simulated board made of the command frames it received: each command once, whether
// both strobe copies came, and the register map those writes left behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "link/protocol.h"

namespace tessaro {

struct CommandRecord {
  enum class Kind { RegisterWrite, Pelco } kind = Kind::RegisterWrite;
  RegisterWrite write;     // for RegisterWrite
  PelcoMessage pelco;      // for Pelco
  bool checksumOk = true;  // Pelco only: byte 21 matched the sum
  bool sawFirst = false;   // the strobe 0xFF copy arrived
  bool sawSecond = false;  // the strobe 0x00 copy arrived
  bool Paired() const { return sawFirst && sawSecond; }
};

// Thread-safe: the board's receive thread writes, tests and tools read at any time.
class CommandLog {
 public:
  using Observer = std::function<void(const CommandRecord&)>;

  // Takes one received copy of a command frame (`frame` is the whole 80 bytes). A copy with
  // strobe 0x00 whose payload equals the last 0xFF copy completes that command; anything else
  // starts a new one. A register write takes effect on the first copy that arrives; a Pelco-D
  // message with a wrong checksum is logged but marked. Frames with another strobe are ignored
  // and counted. True when this copy is a new command (not the second copy of the last one).
  bool Take(const ParsedCommand& command, std::span<const std::uint8_t> frame);

  // Called (outside the lock, on the receiving thread) once for every command, as soon as its
  // pairing is known: at its second copy, or when another command comes instead.
  void SetObserver(Observer observer);

  std::vector<CommandRecord> Records() const;
  std::vector<RegisterWrite> RegisterWrites() const;
  // Pelco-D messages whose checksum was right.
  std::vector<PelcoMessage> PelcoMessages() const;
  std::size_t UnpairedCount() const;
  std::size_t BadStrobeCount() const;

  // The last value written to `reg` of the device at `bus`.
  std::optional<std::uint8_t> ReadRegister(std::uint8_t bus, std::uint16_t reg) const;
  std::map<std::uint16_t, std::uint8_t> Registers(std::uint8_t bus) const;

  void Clear();

 private:
  static constexpr std::size_t kPayloadBytes = kCommandFrameSize - kPayloadOffset;

  mutable std::mutex logMutex_;
  std::vector<CommandRecord> records_;
  std::map<std::uint8_t, std::map<std::uint16_t, std::uint8_t>> registers_;
  std::array<std::uint8_t, kPayloadBytes> pendingPayload_{};
  bool pending_ = false;
  std::size_t pendingIndex_ = 0;
  std::size_t badStrobes_ = 0;
  Observer observer_;
};

}  // namespace tessaro
