// The simulated camera from scene to UYVY: the lens images the scene (only when it or the head
// moved), the sensor turns light into noisy electrons and codes, automatic exposure follows the
// target, and the board's processing makes the picture the registers ask for.
//
// While the head pans, tilts or zooms, the scene is imaged at a quarter of the resolution and
// enlarged (the motion smears the picture more than that); while only the focus moves, the
// view's sampling is kept and only the blur is redone, with the colour at a quarter of the
// resolution. The first frame after the motion stops is imaged in full again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/camera_registers.h"
#include "sim/image_planes.h"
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

// Costs of the last frame's stages, in seconds of the rendering thread's CPU time.
struct CameraStageTimes {
  double sampling = 0;  // the scene sampled for the view; 0 when the view's samples were kept
  double lens = 0;      // blur and colour of the lens image; 0 when nothing optical changed
  double sensor = 0;
  double processing = 0;
};

// While the view moves, the scene is sampled once per block of this many pixels each way.
inline constexpr int kMovingViewFactor = 4;
// ... and its colour once per block of this many.
inline constexpr int kMovingColourFactor = 8;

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
  struct ViewKey {
    int width = 0, height = 0;
    double panDeg = 0, tiltDeg = 0, zoom = 0;
    int factor = 1;  // samples stand for factor x factor pixels
    friend bool operator==(const ViewKey&, const ViewKey&) = default;
  };
  struct LensKey {
    std::uint64_t view = 0;
    double sigma = 0;
    friend bool operator==(const LensKey&, const LensKey&) = default;
  };
  struct ColourKey {
    std::uint64_t view = 0;
    double sigma = 0;
    int fx = 0, fy = 0;  // the colour grid's block, in pixels
    friend bool operator==(const ColourKey&, const ColourKey&) = default;
  };

  void Prepare(int width, int height);
  void SampleScene(const LensHead& lens, const ViewKey& key);
  void ImageLuminance(double sigma);
  void ImageColour(double sigma, int fx, int fy);
  void UpdateExposure(const CameraControls& controls, int height, double framePeriodS);
  void BuildLut(const CameraControls& controls);
  void BuildChroma(const CameraControls& controls, bool lowLight);
  void Expose(const CameraControls& controls, int width, int height);
  void Process(const CameraControls& controls, int width, int height, std::span<std::uint8_t> out);
  double Flicker(double start, double end) const;

  SimCameraModel model_;
  Scene scene_;

  // Fixed per geometry: the pixel response (electrons per second of white, PRNU included) and
  // dark offset maps.
  int width_ = 0, height_ = 0;
  std::vector<float> response_, dsnu_;

  // The scene sampled for the view, linear R, G, B, one sample per view block.
  ViewKey viewKey_;
  bool viewValid_ = false;
  std::uint64_t viewVersion_ = 0;
  Plane sampleR_, sampleG_, sampleB_;
  bool lastValid_ = false;
  LensPosition last_;  // the lens of the frame before

  // The lens's image: electrons per second per pixel with the iris open (response map
  // included), and its mean for the exposure control.
  LensKey lensKey_;
  bool lensValid_ = false;
  Plane luminance_;
  Plane electrons_;  // per second
  double meanElectronsPerS_ = 0;
  double transmission_ = 1;
  BlurScratch scratch_;
  Plane coarseLuminance_;
  Plane sharpLuminance_;
  std::uint64_t sharpLuminanceView_ = 0;  // the view it was worked out for

  // The colour: the blurred R, G, B on the colour grid, as linear ratios to their luminance.
  ColourKey colourKey_;
  bool colourValid_ = false;
  std::uint64_t colourVersion_ = 0;
  Plane colourR_, colourG_, colourB_;
  Plane sharpR_, sharpG_, sharpB_;  // before the blur
  bool sharpValid_ = false;
  std::uint64_t sharpView_ = 0;
  int sharpFx_ = 0, sharpFy_ = 0;
  std::vector<float> gridColour_;  // r, g, b per colour sample

  // Exposure control.
  bool aeStarted_ = false;
  bool aeConverging_ = false;
  double exposureProduct_ = 0;  // seconds x gain
  ExposureInEffect exposure_;

  // Processing tables.
  std::array<std::uint8_t, 4096> lut_{};
  bool lutValid_ = false;
  CameraControls lutControls_;
  Plane chromaU_, chromaV_;    // per pair: (U - 128) / (Y - base)
  Plane gridU_, gridV_;        // the same on the colour grid
  bool chromaCoarse_ = false;  // the frame's chroma comes from the grid, interpolated
  PlaneEnlarger chromaRows_;
  std::vector<float> rowU_, rowV_;
  bool chromaValid_ = false;
  CameraControls chromaControls_;
  bool chromaLowLight_ = false;
  std::uint64_t chromaColourVersion_ = 0;

  std::vector<std::uint8_t> luma_, sharpened_;
  std::vector<float> rowFlicker_;
  // Per row of the exposure: the draws and what is worked out of them.
  std::vector<float> rowShot_, rowRead_, rowMean_;
  std::vector<std::uint32_t> rowBits_;
  std::vector<std::int32_t> rowIndex_;

  double timeS_ = 0;  // the start of the next frame on the board's clock
  std::uint64_t frameIndex_ = 0;
  CameraStageTimes times_;
};

}  // namespace tessaro
