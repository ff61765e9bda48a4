// Power-up values and the meaning of each type's registers.
#include "sim/camera_registers.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {

// Keeps one byte per 16-bit register address for a single simulated sensor and translates those
// bytes into CameraControls. A write passes the bus check, then either waits in the OV10633 group
// buffer or lands in the array; after a landing, Decode refreshes the controls_ snapshot that
// Controls hands out. Reset, Store and Decode take no lock themselves: SetType and Write hold
// registersMutex_ around them, and the constructor runs before the object can be shared.
constexpr std::uint8_t kNtBus = 0x54;
constexpr std::uint8_t kBaseBus = 0x60;

// NT99141: the clock and banding-step bytes of each frame rate / mains table and what the
// sensor then does. The step byte is the flicker period in lines, so it also tells 50 Hz from
// 60 Hz.
struct NtTiming {
  std::uint8_t clock;  // 0x3028
  std::uint8_t step;   // 0x32C8
  int fps;
  double mainsHz;
};
constexpr std::array<NtTiming, 6> kNtTimings{{
    {0x09, 0x58, 15, 50},
    {0x24, 0xDD, 30, 50},
    {0x1E, 0xB8, 25, 50},
    {0x09, 0x4A, 15, 60},
    {0x24, 0xB8, 30, 60},
    {0x1E, 0x99, 25, 60},
}};

// OV10633 group framing.
constexpr std::uint16_t kOvFraming = 0x6F00;
constexpr std::uint8_t kOvGroupStart = 0xC3;
constexpr std::uint8_t kOvGroupEnd = 0x03;
constexpr std::uint8_t kOvGroupLaunch = 0x43;

// Joins two bytes, high one first, as a two's-complement number: 0xFF and 0x6A make 0xFF6A, which
// is -150. Both reg and reg + 1 must be valid indexes.
std::int16_t Signed16(const std::array<std::uint8_t, 0x10000>& r, int reg) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      r[static_cast<std::size_t>(reg)] << 8 | r[static_cast<std::size_t>(reg + 1)]));
}

}  // namespace

SimSensorType SensorTypeOf(int typeCode) {
  if (typeCode == 5) return SimSensorType::kNt99141;
  if (typeCode == 1 || typeCode == 3) return SimSensorType::kOv10633;
  return SimSensorType::kOther;
}

std::uint8_t SensorBusOf(int typeCode) {
  return SensorTypeOf(typeCode) == SimSensorType::kNt99141 ? kNtBus : kBaseBus;
}

CameraRegisters::CameraRegisters(int typeCode)
    : live_(std::make_unique<std::array<std::uint8_t, 0x10000>>()) {
  Reset(typeCode);
}

void CameraRegisters::SetType(int typeCode) {
  std::lock_guard lock(registersMutex_);
  // The same code again keeps every value written so far. The codes are compared, not the sensor
  // types, so a change from 1 to 3 also resets.
  if (typeCode != typeCode_) Reset(typeCode);
}

void CameraRegisters::Reset(int typeCode) {
  typeCode_ = typeCode;
  type_ = SensorTypeOf(typeCode);
  bus_ = SensorBusOf(typeCode);
  auto& r = *live_;
  r.fill(0);
  recording_ = false;
  heldCount_ = 0;
  frameRateWritten_ = false;
  r[kManualExposureHigh] = 0x01;  // 256 lines, gain 1
  r[kManualGainHigh] = 0x01;
  if (type_ == SimSensorType::kNt99141) {
    // What the host driver's middle settings write, in colour.
    r[0x32F2] = 0x80;
    r[0x3364] = r[0x3365] = 0x80;
    // 101 / 128 and 80 / 128 decode to about 0.79 and 0.625, so low-light saturation starts below
    // the normal 1.0.
    r[0x3366] = 0x80 - 27;
    r[0x3367] = 0x80 - 48;
    r[0x3326] = 4;
    r[0x32B8] = 0x3F;
    r[0x32B9] = 0x31;
    r[0x32BC] = 0x38;
    r[0x32BD] = 0x3C;
    r[0x32BE] = 0x34;
  } else if (type_ == SimSensorType::kOv10633) {
    // Colour-difference rows that leave the colours as they are: 256 x (identity - luma).
    constexpr std::array<std::int16_t, 9> kIdentity{179, -150, -29, -77, 106, -29, -77, -150, 227};
    // These are the two bases that Decode reads into matrix and lowLightMatrix, so both start out
    // equal.
    for (int group : {0xC31E, 0xC336}) {
      for (std::size_t k = 0; k < 9; ++k) {
        const auto bits = static_cast<std::uint16_t>(kIdentity[k]);
        r[static_cast<std::size_t>(group) + 2 * k] = static_cast<std::uint8_t>(bits >> 8);
        r[static_cast<std::size_t>(group) + 2 * k + 1] = static_cast<std::uint8_t>(bits & 0xFF);
      }
    }
    // Entry k belongs to input 16 * (k + 1), so storing that same number gives a straight curve
    // from 16 to 240.
    for (int k = 0; k < 15; ++k)
      r[0xC4E4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(16 * (k + 1));
    r[0xC464] = 0x88;
    r[0x521A] = 1;
    r[0x528D] = 8;
    r[0xC45E] = 0x01;
  }
  controls_ = Decode();
}

// The caller holds the lock and decodes afterwards, which lets a launch store many bytes and
// decode once.
void CameraRegisters::Store(std::uint16_t reg, std::uint8_t value) {
  (*live_)[reg] = value;
  if (type_ == SimSensorType::kNt99141 && (reg == 0x3028 || reg == 0x32C8))
    frameRateWritten_ = true;
}

void CameraRegisters::Write(std::uint8_t bus, std::uint16_t reg, std::uint8_t value) {
  std::lock_guard lock(registersMutex_);
  if (bus != bus_) return;
  if (type_ == SimSensorType::kOv10633 && reg == kOvFraming) {
    if (value == kOvGroupStart) {
      recording_ = true;
      heldCount_ = 0;
    } else if (value == kOvGroupEnd) {
      // The held writes stay in the buffer here, and later writes go live at once while the group
      // waits for its launch.
      recording_ = false;
    } else if (value == kOvGroupLaunch) {
      recording_ = false;
      // Arrival order matters: when a register was held twice, the later value must win. The lock
      // covers the whole loop, so Controls cannot return half a group.
      for (std::size_t i = 0; i < heldCount_; ++i) Store(held_[i].first, held_[i].second);
      heldCount_ = 0;
    }
    (*live_)[reg] = value;
    controls_ = Decode();
    return;
  }
  // Only the OV10633 framing sets recording_, so writes of other types never wait here. A held
  // write leaves live_ and controls_ as they were, and Read still returns the old byte.
  if (recording_ && heldCount_ < held_.size()) {
    held_[heldCount_++] = {reg, value};
    return;
  }
  Store(reg, value);
  controls_ = Decode();
}

CameraControls CameraRegisters::Controls() const {
  std::lock_guard lock(registersMutex_);
  return controls_;
}

std::uint8_t CameraRegisters::Read(std::uint16_t reg) const {
  std::lock_guard lock(registersMutex_);
  return (*live_)[reg];
}

CameraControls CameraRegisters::Decode() const {
  const auto& r = *live_;
  CameraControls c = controls_;  // what no register of this write changes stays
  c.manual = (r[kManualControlRegister] & kManualExposureBit) != 0;
  c.linear = (r[kManualControlRegister] & kManualLinearBit) != 0;
  // At least one line is kept even if both bytes are zero. For the gain, 0x01 and 0x80 make 384 /
  // 256 = 1.5.
  c.manualLines = std::max(1, r[kManualExposureHigh] << 8 | r[kManualExposureLow]);
  c.manualGain =
      std::clamp((r[kManualGainHigh] << 8 | r[kManualGainLow]) / 256.0, 1.0, kMaxAnalogueGain);
  if (type_ == SimSensorType::kNt99141) {
    c.brightness = static_cast<std::int8_t>(r[0x32FC]) * 0.5;
    c.contrast = r[0x32F2] / 128.0;
    c.saturationU = r[0x3364] / 128.0;
    c.saturationV = r[0x3365] / 128.0;
    c.lowLightSaturationU = r[0x3366] / 128.0;
    c.lowLightSaturationV = r[0x3367] / 128.0;
    // Smaller register values sharpen more: 4 gives 0.75, and 7 or above gives 0.
    c.sharpen = (7 - std::min<int>(r[0x3326], 7)) * 0.25;
    c.coring = 2;
    c.mono = (r[0x32F1] & 0x01) != 0;
    c.aeTarget = r[0x32BC];
    // The outer limits come first because the settle limits are clamped to them. Widening them to
    // include the target keeps low <= settleLow <= target <= settleHigh <= high for whatever bytes
    // are written, and std::clamp needs ordered bounds. The power-up bytes give 49, 52, 56, 60,
    // 63.
    c.aeHigh = std::max<double>(r[0x32B8], c.aeTarget);
    c.aeLow = std::min<double>(r[0x32B9], c.aeTarget);
    c.aeSettleHigh = std::clamp<double>(r[0x32BD], c.aeTarget, c.aeHigh);
    c.aeSettleLow = std::clamp<double>(r[0x32BE], c.aeLow, c.aeTarget);
    // Clock and step arrive as separate writes; while the pair matches no row, the earlier rate
    // and mains stay. The step alone does not decide: 0xB8 means 25 fps at 50 Hz with clock 0x1E,
    // but 30 fps at 60 Hz with 0x24.
    if (frameRateWritten_) {
      for (const NtTiming& t : kNtTimings) {
        if (r[0x3028] == t.clock && r[0x32C8] == t.step) {
          c.frameRate = t.fps;
          c.antiBandingHz = t.mainsHz;
        }
      }
    }
  } else if (type_ == SimSensorType::kOv10633) {
    c.hasToneCurve = true;
    for (std::size_t k = 0; k < 15; ++k) c.toneCurve[k] = r[0xC4E4 + k];
    c.hasMatrix = true;
    for (int k = 0; k < 9; ++k) {
      c.matrix[static_cast<std::size_t>(k)] = Signed16(r, 0xC31E + 2 * k);
      c.lowLightMatrix[static_cast<std::size_t>(k)] = Signed16(r, 0xC336 + 2 * k);
    }
    c.sharpen = r[0x528D] / 16.0;
    c.coring = r[0x521A];
    c.aeTargetIsOutput = true;
    c.aeTarget = r[0xC464] + r[0xC465] / 256.0;
    c.aeHigh = c.aeTarget * 1.08;
    c.aeLow = c.aeTarget * 0.92;
    c.aeSettleHigh = c.aeTarget * 1.03;
    c.aeSettleLow = c.aeTarget * 0.97;
    // The floor of 1 keeps log2 away from zero. Strength bytes 1, 8 and 255 give levels 1, 4 and
    // 8.
    c.wdr = r[0xC4B2] != 0 ? 1 + static_cast<int>(std::log2(std::max<int>(r[0xC4B3], 1))) : 0;
    c.antiBandingHz = r[0xC45E] == 0x02 ? 60 : 50;
  }
  return c;
}

}  // namespace tessaro
