// The simulated board's register file for the camera type it was started as, and what those
// registers mean for the picture: exposure and gain, the frame rate and mains tables, and the
// board's processing, decoded the way each type's host driver means its writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaro {

enum class SimSensorType { kNt99141, kOv10633, kOther };
SimSensorType SensorTypeOf(int typeCode);
// The bus whose writes reach the sensor of a type code.
std::uint8_t SensorBusOf(int typeCode);

// The manual-mode block, the same on every type, at the type's bus.
inline constexpr std::uint16_t kManualControlRegister = 0x3F00;  // bit 0 manual, bit 1 linear
inline constexpr std::uint16_t kManualExposureHigh = 0x3F01;     // exposure in line times
inline constexpr std::uint16_t kManualExposureLow = 0x3F02;
inline constexpr std::uint16_t kManualGainHigh = 0x3F03;  // analogue gain, 1/256 steps
inline constexpr std::uint16_t kManualGainLow = 0x3F04;
inline constexpr std::uint8_t kManualExposureBit = 0x01;
inline constexpr std::uint8_t kManualLinearBit = 0x02;
inline constexpr double kMaxAnalogueGain = 16.0;

// Everything of the registers that the picture depends on, decoded.
struct CameraControls {
  bool manual = false;  // automatic exposure and gain off; the two below hold
  bool linear = false;  // the processing bypassed: Y is black level + K x gain x electrons
  int manualLines = 256;
  double manualGain = 1.0;

  // Automatic exposure: the mean it aims for, before the gamma curve in 1/128 of full scale
  // (or an output Y mean when aeTargetIsOutput), and its window in the same units: it starts to
  // move outside [low, high] and stops inside [settleLow, settleHigh].
  double aeTarget = 56;
  double aeLow = 49, aeHigh = 63, aeSettleLow = 52, aeSettleHigh = 60;
  // The mains whose flicker the exposure steps avoid: exposures of at least one flicker period
  // are whole numbers of them. 0: no steps.
  double antiBandingHz = 50;
  int frameRate = 0;  // frames a second the tables set; 0: none written (the board's own)

  // Processing.
  double brightness = 0;  // Y offset
  double contrast = 1;    // Y gain about mid-grey
  double saturationU = 1, saturationV = 1;
  double lowLightSaturationU = 1, lowLightSaturationV = 1;  // above 4x analogue gain
  bool mono = false;
  double sharpen = 0;  // unsharp amount
  int coring = 0;      // Y differences below this are not sharpened
  bool hasMatrix = false;
  std::array<std::int16_t, 9> matrix{};          // colour-difference rows, 1/256
  std::array<std::int16_t, 9> lowLightMatrix{};  // above 4x analogue gain
  bool hasToneCurve = false;
  std::array<std::uint8_t, 15> toneCurve{};  // output at inputs 16, 32 .. 240
  int wdr = 0;                               // 0 off, 1..8 shadow lift
  bool aeTargetIsOutput = false;             // aeTarget is an output Y mean (after the tone curve)
  friend bool operator==(const CameraControls&, const CameraControls&) = default;
};

// Thread-safe: the receive thread writes, the send thread reads the decoded controls.
class CameraRegisters {
 public:
  explicit CameraRegisters(int typeCode);
  // A new type starts from that type's power-up values.
  void SetType(int typeCode);
  void Write(std::uint8_t bus, std::uint16_t reg, std::uint8_t value);
  CameraControls Controls() const;
  std::uint8_t Read(std::uint16_t reg) const;

 private:
  void Reset(int typeCode);
  void Store(std::uint16_t reg, std::uint8_t value);
  CameraControls Decode() const;

  mutable std::mutex registersMutex_;
  int typeCode_;
  SimSensorType type_;
  std::uint8_t bus_;
  std::unique_ptr<std::array<std::uint8_t, 0x10000>> live_;
  // OV10633 group hold: writes between the opening and the end wait for the launch.
  bool recording_ = false;
  std::array<std::pair<std::uint16_t, std::uint8_t>, 512> held_{};
  std::size_t heldCount_ = 0;
  bool frameRateWritten_ = false;
  CameraControls controls_;
};

}  // namespace tessaro
