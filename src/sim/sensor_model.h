// The simulated camera's physical model: the sensor's figures (what a characterisation should
// find), the light, the lens at best focus and the seed, with their ranges and their truth as
// JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessaro {

struct SimCameraModel {
  double systemGain = 0.035;       // K: output DN per electron at analogue gain 1
  double readNoiseE = 5.0;         // temporal dark noise, electrons rms
  double fullWellE = 6000.0;       // the charge a pixel holds
  double darkCurrentEPerS = 25.0;  // mean dark electrons per second
  double dsnuE = 2.0;              // spatial sd of the fixed dark offset, electrons
  double prnuPercent = 1.0;        // spatial sd of the pixel response, percent
  double blackLevelDn = 16.0;      // the output code of no charge
  double blurSigmaPx = 0.6;        // Gaussian lens blur at best focus, pixels
  double lineTimeS = 0.0;          // 0: the geometry's own (a 30 frame/s line time)
  double mainsHz = 50.0;           // the room's mains: its light flickers at twice this
  double flickerPercent = 30.0;    // depth of that flicker (fluorescent tubes on a choke)
  double whiteEPerS = 150'000.0;   // electrons per second of a white patch, iris open
  std::uint64_t seed = 1;          // noise, the fixed pattern maps and the surround
};

// The line time of a geometry when the model leaves it at 0: a 30 frame/s frame of the
// geometry's total lines (750 for 720p, 1125 for 1080p).
double GeometryLineTime(int height);
int TotalLines(int height);

// Sets one KEY=VALUE (the JSON names); the failure says why in one line.
Result<bool> SetSensorValue(SimCameraModel& model, std::string_view key, std::string_view value);
// KEY=VALUE[,KEY=VALUE...].
Result<bool> SetSensorValues(SimCameraModel& model, std::string_view list);

// The MTF of the lens blur and the pixel aperture: exp(-2 pi^2 sigma^2 f^2) * |sinc(f)|, with f
// in cycles per pixel; and the frequency where it falls to 0.5.
double ModelMtf(double sigmaPx, double cyclesPerPixel);
double ModelMtf50(double sigmaPx);

// One JSON object of the model's values for a picture of `height` rows.
std::string CameraModelJson(const SimCameraModel& model, int height);

// The keys that --sensor takes, for the help text and refusals.
std::string_view SensorKeys();
bool IsSensorKey(std::string_view key);

}  // namespace tessaro
