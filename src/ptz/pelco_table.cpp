// Lookups in the PTZ command table and the frame of one press or release.
#include "ptz/pelco_table.h"

#include <algorithm>

#include "link/command_frame.h"
#include "ptz/int_text.h"

namespace tessaro {

const PtzCommandRow* FindPtzRowByButton(int buttonId) {
  auto it = std::find_if(kPtzCommandTable.begin(), kPtzCommandTable.end(),
                         [&](const PtzCommandRow& r) { return r.buttonId == buttonId; });
  return it == kPtzCommandTable.end() ? nullptr : &*it;
}

const PtzCommandRow* FindPtzRowByCommand(int commandNumber) {
  auto it = std::find_if(kPtzCommandTable.begin(), kPtzCommandTable.end(),
                         [&](const PtzCommandRow& r) { return r.commandNumber == commandNumber; });
  return it == kPtzCommandTable.end() ? nullptr : &*it;
}

PelcoMessage MakePtzMessage(int commandNumber, bool released, int speed, std::uint8_t address) {
  PelcoMessage m;
  m.address = address;
  if (released) return m;
  const PtzCommandRow* row = FindPtzRowByCommand(commandNumber);
  if (row == nullptr) return m;
  const auto speedByte = static_cast<std::uint8_t>(speed & 0xFF);
  m.command1 = row->command1;
  m.command2 = row->command2;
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

int StepSpeed(std::string_view text, int step) {
  const int current = ParseSignedInt(text).value_or(0);
  // Wraps like the 32-bit number it is instead of overflowing.
  const auto next = static_cast<std::uint32_t>(current) + (step > 0 ? 1u : 0xFFFFFFFFu);
  return static_cast<int>(next);
}

}  // namespace tessaro
