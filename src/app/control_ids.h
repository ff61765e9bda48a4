// The main window's controls and timers by their ids in the window template: what the specified
// texts are tied to, and what tests look controls up by.
#pragma once

namespace tessaro {

inline constexpr int kTemplateId = 102;

// Timers.
inline constexpr int kStatusTimerId = 1000;
inline constexpr int kAlarmTimerId = 1003;
inline constexpr int kStatusTimerMs = 1000;
inline constexpr int kAlarmTimerMs = 200;

// The window menu's about item.
inline constexpr int kAboutCommandId = 16;

// The adapter row.
inline constexpr int kAdapterComboId = 1000;
inline constexpr int kEmptyLabelId = 1065;
inline constexpr int kBuildStampId = 1107;
inline constexpr int kLanguageButtonId = 1108;
inline constexpr int kExitButtonId = 1106;

// The link buttons.
inline constexpr int kOpenDevButtonId = 1001;
inline constexpr int kVideoButtonId = 1002;
inline constexpr int kCaptureButtonId = 1004;
inline constexpr int kInitButtonId = 1092;

// The tool buttons.
inline constexpr int kOverlayButtonId = 1039;
inline constexpr int kAudioCheckId = 1041;
inline constexpr int kPtzButtonId = 1042;
inline constexpr int kDebugButtonId = 1076;
inline constexpr int kProfilesButtonId = 2001;  // beyond the template's own ids
inline constexpr int kOpenRecordingButtonId = 2002;

// The image settings.
inline constexpr int kFpsLabelId = 1093;
inline constexpr int kFpsEditId = 1011;
inline constexpr int kFpsSetId = 1012;
inline constexpr int kPowerLabelId = 1094;
inline constexpr int kHz50Id = 1013;
inline constexpr int kPowerSetId = 1014;
inline constexpr int kHz60Id = 1015;
inline constexpr int kColorLabelId = 1095;
inline constexpr int kBlackWhiteId = 1016;
inline constexpr int kColorId = 1017;
inline constexpr int kColorSetId = 1018;
inline constexpr int kWdrLabelId = 1096;
inline constexpr int kWdrSliderId = 1019;
inline constexpr int kBrightnessSliderId = 1020;
inline constexpr int kContrastSliderId = 1021;
inline constexpr int kSaturationSliderId = 1022;
inline constexpr int kSharpnessSliderId = 1023;
inline constexpr int kExposureSliderId = 1025;
inline constexpr int kBrightnessLabelId = 1097;
inline constexpr int kContrastLabelId = 1098;
inline constexpr int kSaturationLabelId = 1099;
inline constexpr int kSharpnessLabelId = 1100;
inline constexpr int kExposureLabelId = 1101;
inline constexpr int kFirstSliderReadoutId = 1086;  // 1086..1091: brightness .. WDR

// The status readouts and their labels.
inline constexpr int kFrameRateReadoutId = 1005;
inline constexpr int kCameraTypeReadoutId = 1009;
inline constexpr int kVersionReadoutId = 1010;
inline constexpr int kPsnrReadoutId = 1037;
inline constexpr int kAlarmReadoutId = 1064;
inline constexpr int kCameraTypeLabelId = 1102;
inline constexpr int kVersionLabelId = 1103;
inline constexpr int kFrameRateLabelId = 1104;
inline constexpr int kAlarmLabelId = 1105;

// The property every control carries: its id in the window template.
inline constexpr const char* kControlIdProperty = "controlId";

}  // namespace tessaro
