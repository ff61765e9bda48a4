// The window's controls by their template ids, whichever panel made them, and the template's tab
// order over all of them.
#pragma once

#include <QWidget>
#include <array>
#include <map>

#include "app/control_ids.h"
#include "app/ui_basics.h"

namespace tessaro {

// The template's order of the controls that take focus, which is also the tab order.
inline constexpr std::array kTabOrder = {
    kAdapterComboId,
    kOpenDevButtonId,
    kVideoButtonId,
    kExitButtonId,
    kCaptureButtonId,
    kFpsEditId,
    kFpsSetId,
    kPowerSetId,
    kHz50Id,
    kHz60Id,
    kBlackWhiteId,
    kColorId,
    kColorSetId,
    kWdrSliderId,
    kBrightnessSliderId,
    kContrastSliderId,
    kSaturationSliderId,
    kSharpnessSliderId,
    kOverlayButtonId,
    kAudioCheckId,
    kPtzButtonId,
    kDebugButtonId,
    kExposureSliderId,
    // The slider readouts (spin boxes that take a typed value), brightness .. WDR.
    kFirstSliderReadoutId,
    kFirstSliderReadoutId + 1,
    kFirstSliderReadoutId + 2,
    kFirstSliderReadoutId + 3,
    kFirstSliderReadoutId + 4,
    kFirstSliderReadoutId + 5,
    kInitButtonId,
    kLanguageButtonId,
    kProfilesButtonId,
};

class ControlRegistry {
 public:
  // Gives `widget` its id (object name and property) and keeps it under that id.
  template <typename T>
  T* Add(int controlId, T* widget) {
    SetControlId(widget, controlId);
    controls_[controlId] = widget;
    return widget;
  }

  // The control with that id, or null.
  QWidget* Control(int controlId) const {
    const auto it = controls_.find(controlId);
    return it == controls_.end() ? nullptr : it->second;
  }
  template <typename T>
  T* As(int controlId) const {
    return qobject_cast<T*>(Control(controlId));
  }
  const std::map<int, QWidget*>& All() const { return controls_; }

  // Tab from each control to the next of the template's order.
  void ApplyTabOrder() const {
    QWidget* previous = nullptr;
    for (int id : kTabOrder) {
      QWidget* next = Control(id);
      if (next == nullptr) continue;
      if (previous != nullptr) QWidget::setTabOrder(previous, next);
      previous = next;
    }
  }

 private:
  std::map<int, QWidget*> controls_;
};

}  // namespace tessaro
