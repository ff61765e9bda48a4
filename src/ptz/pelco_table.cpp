// Lookups in the PTZ command table and the frame of one press or release.
#include "ptz/pelco_table.h"

#include <algorithm>

#include "link/command_frame.h"
#include "ptz/int_text.h"

namespace tessaro {

// Walks the table row by row. The pointer leads into the constexpr table itself, so it stays valid
// for the whole run and is not the caller's to free; PtzButton keeps it as row_ and sends nothing
// when it is null.
const PtzCommandRow* FindPtzRowByButton(int buttonId) {
  auto it = std::find_if(kPtzCommandTable.begin(), kPtzCommandTable.end(),
                         [&](const PtzCommandRow& r) { return r.buttonId == buttonId; });
  return it == kPtzCommandTable.end() ? nullptr : &*it;
}

// The number cannot serve as an index: the rows follow the button ids, so 27 stands before 26 and
// 12 after 11.
const PtzCommandRow* FindPtzRowByCommand(int commandNumber) {
  auto it = std::find_if(kPtzCommandTable.begin(), kPtzCommandTable.end(),
                         [&](const PtzCommandRow& r) { return r.commandNumber == commandNumber; });
  return it == kPtzCommandTable.end() ? nullptr : &*it;
}

PelcoMessage MakePtzMessage(int commandNumber, bool released, int speed, std::uint8_t address) {
  PelcoMessage m;
  m.address = address;
  // A release leaves before the lookup, so it gives the stop even for a number without a row; the
  // address is already set, so the stop goes to the same camera.
  if (released) return m;
  const PtzCommandRow* row = FindPtzRowByCommand(commandNumber);
  if (row == nullptr) return m;
  // Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255.
  const auto speedByte = static_cast<std::uint8_t>(speed & 0xFF);
  m.command1 = row->command1;
  m.command2 = row->command2;
  // Only the data bytes are compared with the marker. The focus near row holds 0x01 in command1,
  // which must go out unchanged.
  m.data1 = row->data1 == kSpeedMarker ? speedByte : row->data1;
  m.data2 = row->data2 == kSpeedMarker ? speedByte : row->data2;
  return m;
}

Result<void> SendPtzCommand(CaptureHandle* captureHandle, int commandNumber, bool released,
                            int speed, std::uint8_t address, Pacer& pacer) {
  if (captureHandle == nullptr) return Fail(FailureKind::kState, "no adapter is open");
  const PelcoMessage message = MakePtzMessage(commandNumber, released, speed, address);
  pacer.PauseMs(1);
  CommandFrame frame = MakePelcoFrame(message);
  return SendCommandFrame(captureHandle, frame);
}

namespace {

// The buttons of the PTZ dialog by the command numbers of its table; zoom-in is the "+" row.
constexpr std::array kPtzMoves = {
    PtzMove{"up", 21},        PtzMove{"down", 22},       PtzMove{"left", 23},
    PtzMove{"right", 24},     PtzMove{"up-left", 25},    PtzMove{"up-right", 26},
    PtzMove{"down-left", 27}, PtzMove{"down-right", 28}, PtzMove{"zoom-in", 12},
    PtzMove{"zoom-out", 11},  PtzMove{"focus-near", 13}, PtzMove{"focus-far", 14},
    PtzMove{"iris-open", 15}, PtzMove{"iris-close", 16},
};

}  // namespace

std::span<const PtzMove> PtzMoves() { return kPtzMoves; }

// The match is exact, case included.
std::optional<int> PtzMoveCommand(std::string_view name) {
  for (const PtzMove& move : kPtzMoves) {
    if (move.name == name) return move.commandNumber;
  }
  return std::nullopt;
}

// Adding 0xFFFFFFFF takes one away modulo 2^32: 0 stepped down gives -1, and 2147483647 stepped up
// gives -2147483648. A step of 0 counts as down.
int StepSpeed(std::string_view text, int step) {
  const int current = ParseSignedInt(text).value_or(0);
  // Wraps like the 32-bit number it is instead of overflowing.
  const auto next = static_cast<std::uint32_t>(current) + (step > 0 ? 1u : 0xFFFFFFFFu);
  return static_cast<int>(next);
}

}  // namespace tessaro
