// The simulated camera's lens on its pan/tilt head, moved by Pelco-D messages: pan and tilt at
// the speed byte's rate, zoom, focus and iris at their own, until a stop or another message.
#pragma once

#include <cstdint>

#include "link/protocol.h"

namespace tessaro {

struct LensPosition {
  double panDeg = 0;                         // positive: right
  double tiltDeg = 0;                        // positive: up
  double zoom = 0;                           // 0 widest .. 1 tele
  double focus = kBestFocus;                 // 0 near .. 1 far
  double iris = 0;                           // 0 open .. 1 closed
  static constexpr double kBestFocus = 0.5;  // where the chart is sharp
  friend bool operator==(const LensPosition&, const LensPosition&) = default;
};

class LensHead {
 public:
  // The head's horizontal field of view at its widest, and the zoom ratio of the lens.
  static constexpr double kWideFieldDeg = 60.0;
  static constexpr double kZoomRatio = 10.0;
  static constexpr double kZoomTravelS = 4.0;           // wide to tele
  static constexpr double kFocusTravelS = 4.0;          // near to far
  static constexpr double kIrisTravelS = 3.0;           // open to closed
  static constexpr double kDegPerSecondPerSpeed = 0.5;  // speed 63: 31.5 degrees a second
  static constexpr double kMaxDefocusPx = 8.0;  // blur sigma at either end of the focus travel,
                                                // in pixels of a 1280-pixel-wide picture
  static constexpr double kPanLimitDeg = 170.0;
  static constexpr double kTiltLimitDeg = 60.0;

  // `address` -1 answers every address.
  explicit LensHead(int address = -1) : address_(address) {}

  // A message for this head replaces the current motion; true when it was for this head.
  bool Take(const PelcoMessage& message);
  // Moves on by `seconds` at the current rates.
  void Advance(double seconds);
  bool Moving() const;

  LensPosition Position() const { return position_; }
  // Magnification against the widest view: 1 .. kZoomRatio.
  double ZoomFactor() const;
  // The extra blur of being out of focus, as a Gaussian sigma in pixels of a picture `width`
  // pixels wide.
  double DefocusSigmaPx(int width) const;
  // The share of the light the iris lets through: 1 open, 0 closed (area goes with the square
  // of the opening).
  double Transmission() const;

 private:
  int address_;
  LensPosition position_;
  double panRate_ = 0, tiltRate_ = 0;  // degrees a second
  int zoomDirection_ = 0, focusDirection_ = 0, irisDirection_ = 0;
};

}  // namespace tessaro
