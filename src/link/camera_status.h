// The camera's status bytes from the last valid video packet, and what the type code names.
#pragma once

#include <atomic>
#include <string_view>

namespace tessaro {

inline constexpr int kAlarmBit = 0x02;

// Written by the receive thread, read by the status and alarm ticks without a lock.
struct CameraStatus {
  std::atomic<int> flags{0};     // bit 1: set = "Alarm Off", clear = "Alarm On"
  std::atomic<int> type{-1};     // CameraTypeCode; -1 until the first valid packet
  std::atomic<int> version{-1};  // firmware version; -1 until the first valid packet

  // The one place the status bits are read: a set alarm bit means "Alarm Off".
  static constexpr bool AlarmOn(int statusFlags) { return (statusFlags & kAlarmBit) == 0; }
  bool AlarmOn() const { return AlarmOn(flags.load()); }
};

// CameraTypeCode values with a model of their own.
enum CameraTypeCode : int {
  kTypeNone = -1,
  kTypeAptina = 0,
  kTypeOV = 1,
  kTypeOVIR = 3,
  kTypeNT99141 = 5,
  kTypeSony138 = 8,
};

// The status tick's text for a code without a model of its own, spelt as the window shows it.
inline constexpr std::string_view kUnknownTypeText = "Unknow";

// The text the status tick shows for a type code.
constexpr std::string_view CameraTypeText(int code) {
  switch (code) {
    case kTypeNone:
      return "err";
    case kTypeAptina:
      return "aptina";
    case kTypeOV:
      return "OV";
    case kTypeOVIR:
      return "OV-IR";
    case kTypeNT99141:
      return "NT99141";
    case kTypeSony138:
      return "SONY138";
    default:
      return kUnknownTypeText;
  }
}

}  // namespace tessaro
