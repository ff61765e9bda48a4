// The simulated camera from scene to UYVY: the lens images the scene (only when it or the head
// moved), the sensor turns light into noisy electrons and codes, automatic exposure follows the
// target, and the board's processing makes the picture the registers ask for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/camera_registers.h"
#include "sim/lens_head.h"
#include "sim/sensor_model.h"
#include "sim/sim_scene.h"

namespace tessaro {

// What the last frame was taken with.
struct ExposureInEffect {
  double seconds = 0;
  int lines = 0;
  double gain = 1;
};

// Costs of the last frame's stages, in seconds.
struct CameraStageTimes {
  double optics = 0;  // 0 when the cached image of the scene was used
  double sensor = 0;
  double processing = 0;
};

class SimCamera {
 public:
  SimCamera(const SimCameraModel& model, Scene scene);

  // Renders the next frame into `out` (width * 2 * height bytes of UYVY). `framePeriodS` is
  // the time the frame takes at the rate the board sends; the frame's light and noise follow
  // from the frames rendered before it (and the seed), so the same calls give the same bytes.
  void Render(const CameraControls& controls, const LensHead& lens, int width, int height,
              double framePeriodS, std::span<std::uint8_t> out);

  ExposureInEffect Exposure() const { return exposure_; }
  const CameraStageTimes& StageTimes() const { return times_; }
  const SimCameraModel& Model() const { return model_; }
  double LineTime(int height) const;
  std::uint64_t FramesRendered() const { return frameIndex_; }

 private:
  struct OpticsKey {
    int width = 0, height = 0;
    LensPosition lens;
    bool fine = false;
    friend bool operator==(const OpticsKey&, const OpticsKey&) = default;
  };

  void Prepare(int width, int height);
  void RenderOptics(const LensHead& lens, int width, int height, bool fine);
  void UpdateExposure(const CameraControls& controls, int height, double framePeriodS);
  void BuildLut(const CameraControls& controls);
  void BuildChroma(const CameraControls& controls, bool lowLight);
  void Expose(const CameraControls& controls, int width, int height);
  void Process(const CameraControls& controls, int width, int height, std::span<std::uint8_t> out);
  double Flicker(double start, double end) const;

  SimCameraModel model_;
  Scene scene_;

  // Fixed per geometry: the pixel response and dark offset maps.
  int width_ = 0, height_ = 0;
  std::vector<float> prnu_, dsnu_;

  // The lens's image: electrons per second per pixel (response map included), the pair's
  // colour as linear ratios to its luminance, and the mean for the exposure control.
  OpticsKey opticsKey_;
  bool opticsValid_ = false;
  std::vector<float> electronsPerS_;
  std::vector<float> pairColour_;  // r, g, b per pair
  std::vector<float> planes_;      // scratch: three colour planes
  std::vector<float> scratch_;
  double meanElectronsPerS_ = 0;
  std::uint64_t opticsVersion_ = 0;

  // Exposure control.
  bool aeStarted_ = false;
  bool aeConverging_ = false;
  double exposureProduct_ = 0;  // seconds x gain
  ExposureInEffect exposure_;

  // Processing tables.
  std::array<std::uint8_t, 4096> lut_{};
  bool lutValid_ = false;
  CameraControls lutControls_;
  std::vector<float> chromaU_, chromaV_;  // per pair: (U - 128) / (Y - base)
  bool chromaValid_ = false;
  CameraControls chromaControls_;
  bool chromaLowLight_ = false;
  std::uint64_t chromaOpticsVersion_ = 0;

  std::vector<std::uint8_t> luma_, sharpened_;
  std::vector<float> rowFlicker_;

  double timeS_ = 0;  // the start of the next frame on the board's clock
  std::uint64_t frameIndex_ = 0;
  CameraStageTimes times_;
};

}  // namespace tessaro
