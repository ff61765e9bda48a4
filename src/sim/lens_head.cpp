// Pelco-D motion of the simulated head and lens.
#include "sim/lens_head.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {

// Pelco-D command bits.
constexpr std::uint8_t kFocusNear = 0x01;  // command 1
constexpr std::uint8_t kIrisOpen = 0x02;
constexpr std::uint8_t kIrisClose = 0x04;
constexpr std::uint8_t kRight = 0x02;  // command 2
constexpr std::uint8_t kLeft = 0x04;
constexpr std::uint8_t kUp = 0x08;
constexpr std::uint8_t kDown = 0x10;
constexpr std::uint8_t kZoomTele = 0x20;
constexpr std::uint8_t kZoomWide = 0x40;
constexpr std::uint8_t kFocusFar = 0x80;
constexpr std::uint8_t kExtended = 0x01;  // command 2 bit 0: presets, auxiliaries
// Speed bytes above this are capped to it, so 0xFF moves as fast as 0x3F does: 63 steps.
constexpr int kMaxSpeed = 0x3F;

}  // namespace

// Overwrites the direction of all five axes, so bits left clear stop their axis and a message
// without motion bits is the stop. A message for another address, or an extended one, leaves the
// current motion running.
bool LensHead::Take(const PelcoMessage& m) {
  if (address_ >= 0 && m.address != address_) return false;
  if ((m.command2 & kExtended) != 0) return true;  // not a motion; nothing of those is modelled
  const double panSpeed = std::min<int>(m.data1, kMaxSpeed) * kDegPerSecondPerSpeed;
  const double tiltSpeed = std::min<int>(m.data2, kMaxSpeed) * kDegPerSecondPerSpeed;
  // With both bits of a pair set the first one tested wins: right, up, tele, far and iris close.
  panRate_ = (m.command2 & kRight) ? panSpeed : (m.command2 & kLeft) ? -panSpeed : 0.0;
  tiltRate_ = (m.command2 & kUp) ? tiltSpeed : (m.command2 & kDown) ? -tiltSpeed : 0.0;
  zoomDirection_ = (m.command2 & kZoomTele) ? 1 : (m.command2 & kZoomWide) ? -1 : 0;
  focusDirection_ = (m.command2 & kFocusFar) ? 1 : (m.command1 & kFocusNear) ? -1 : 0;
  irisDirection_ = (m.command1 & kIrisClose) ? 1 : (m.command1 & kIrisOpen) ? -1 : 0;
  return true;
}

// Reports the commanded motion, not a change of position: an axis held against its limit still
// counts, while a pan at speed 0 does not.
bool LensHead::Moving() const {
  return panRate_ != 0 || tiltRate_ != 0 || zoomDirection_ != 0 || focusDirection_ != 0 ||
         irisDirection_ != 0;
}

void LensHead::Advance(double seconds) {
  LensPosition& p = position_;
  p.panDeg = std::clamp(p.panDeg + panRate_ * seconds, -kPanLimitDeg, kPanLimitDeg);
  p.tiltDeg = std::clamp(p.tiltDeg + tiltRate_ * seconds, -kTiltLimitDeg, kTiltLimitDeg);
  // Tele for one second from 0.9 gives 0.9 + 1/4 = 1.15, held at 1.
  p.zoom = std::clamp(p.zoom + zoomDirection_ * seconds / kZoomTravelS, 0.0, 1.0);
  p.focus = std::clamp(p.focus + focusDirection_ * seconds / kFocusTravelS, 0.0, 1.0);
  p.iris = std::clamp(p.iris + irisDirection_ * seconds / kIrisTravelS, 0.0, 1.0);
}

// Exponential, so equal travel multiplies the picture by equal ratios: halfway gives 10^0.5, about
// 3.16.
double LensHead::ZoomFactor() const { return std::pow(kZoomRatio, position_.zoom); }

// Focus 0.25 is half of the longer way from best focus: 4 pixels at width 1280, 6 at 1920.
double LensHead::DefocusSigmaPx(int width) const {
  const double distance = std::fabs(position_.focus - LensPosition::kBestFocus) /
                          std::max(LensPosition::kBestFocus, 1 - LensPosition::kBestFocus);
  return kMaxDefocusPx * distance * width / 1280.0;
}

double LensHead::Transmission() const {
  const double open = 1.0 - position_.iris;
  return open * open;
}

}  // namespace tessaro
