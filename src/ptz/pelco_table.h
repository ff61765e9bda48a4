// The PTZ command table: one Pelco-D row per button, and the message each press or release sends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "camera/sensor_driver.h"
#include "link/capture_handle.h"
#include "link/protocol.h"

namespace tessaro {

// A data byte holding this value stands for the low 8 bits of Speed.
inline constexpr std::uint8_t kSpeedMarker = 1;

struct PtzCommandRow {
  int buttonId;
  std::string_view caption;
  int commandNumber;
  std::uint8_t command1;
  std::uint8_t command2;
  std::uint8_t data1;
  std::uint8_t data2;
  std::string_view meaning;
};

namespace ptz_detail {
inline constexpr std::uint8_t Speed = kSpeedMarker;
}  // namespace ptz_detail

// clang-format off
inline constexpr std::array<PtzCommandRow, 14> kPtzCommandTable = [] {
  using ptz_detail::Speed;
  return std::array<PtzCommandRow, 14>{{
    // button  caption  number  cmd1  cmd2  data1  data2   meaning
    {1043, "↑",      21,    0x00, 0x08, 0x00,  Speed,  "tilt up"},
    {1044, "↓",      22,    0x00, 0x10, 0x00,  Speed,  "tilt down"},
    {1045, "←",      23,    0x00, 0x04, Speed, 0x00,   "pan left"},
    {1046, "→",      24,    0x00, 0x02, Speed, 0x00,   "pan right"},
    {1047, "↖",      25,    0x00, 0x0C, Speed, Speed,  "up and left"},
    {1048, "↙",      27,    0x00, 0x14, Speed, Speed,  "down and left"},
    {1049, "↗",      26,    0x00, 0x0A, Speed, Speed,  "up and right"},
    {1050, "↘",      28,    0x00, 0x12, Speed, Speed,  "down and right"},
    {1051, "-",      11,    0x00, 0x20, 0x10,  0x10,   "zoom tele"},
    {1052, "+",      12,    0x00, 0x40, 0x10,  0x10,   "zoom wide"},
    {1053, "-",      13,    0x01, 0x00, 0x00,  0x00,   "focus near"},
    {1054, "+",      14,    0x00, 0x80, 0x00,  0x00,   "focus far"},
    {1055, "-",      16,    0x04, 0x00, 0x00,  0x00,   "iris close"},
    {1056, "+",      15,    0x02, 0x00, 0x00,  0x00,   "iris open"},
  }};
}();
// clang-format on

// The PTZ moves by the names the command line and scripts use, and the Pelco-D command number
// each one selects (the dialog's button of that row).
struct PtzMove {
  std::string_view name;
  int commandNumber;
};
std::span<const PtzMove> PtzMoves();
// The command number of a move's name; nullopt for another text.
std::optional<int> PtzMoveCommand(std::string_view name);

// The row of a button id or of a command number; null when the table has none.
const PtzCommandRow* FindPtzRowByButton(int buttonId);
const PtzCommandRow* FindPtzRowByCommand(int commandNumber);

// The Pelco-D message of a press (the row, with Speed's low 8 bits for each marker) or of a
// release (the stop: all four command and data bytes zero). A command number without a row
// gives zero bytes, as the table's unused rows hold.
PelcoMessage MakePtzMessage(int commandNumber, bool released, int speed, std::uint8_t address);

// What a press or release sends: nothing on a null handle; otherwise a 1 ms wait and the
// message in a command frame, transmitted by the strobe rule. A failure says why.
[[nodiscard]] Result<void> SendPtzCommand(CaptureHandle* captureHandle, int commandNumber,
                                          bool released, int speed, std::uint8_t address,
                                          Pacer& pacer);

// The Speed box after one step of its spin control: up (a positive step) raises the number by
// one, down lowers it. `text` that is not a number counts as 0; the result is not held in range.
int StepSpeed(std::string_view text, int step);

}  // namespace tessaro
