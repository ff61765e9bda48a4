// The main window's texts in both interface languages, laid out like the string table.
#pragma once

#include <array>
#include <string_view>

namespace tessaro {
// Laid out as the tables they come from.
// clang-format off

// One control whose text follows the interface language: the string id and text of each.
struct LanguageRow {
  int controlId;
  int chineseStringId;
  std::string_view chinese;
  int englishStringId;
  std::string_view english;
};

// In the order ApplyLanguage sets them (the OpenDev button first, then this table, then the
// language button).
inline constexpr std::array<LanguageRow, 25> kLanguageTable{{
    {1002, 104, "播放视频", 105, "Video"},
    {1092, 1092, "初始化前端", 1093, "Init Cam"},
    {1004, 1094, "抓图", 1095, "Capture"},
    {1042, 1098, "云台", 1099, "PTZ"},
    {1093, 1102, "帧率", 1103, "FPS"},
    {1094, 2094, "工频", 2095, "PowerFre"},
    {1095, 2096, "彩转黑", 2097, "Color2BW"},
    {1096, 2098, "宽动态", 2099, "WDR"},
    {1012, 2100, "设置", 2101, "Set"},
    {1014, 2102, "设置", 2103, "Set"},
    {1018, 2104, "彩转黑", 2105, "Color"},
    {1097, 2106, "亮度", 2108, "Brighteness"},
    {1098, 2107, "对比度", 2109, "Contrast"},
    {1099, 2110, "饱和度", 2111, "Saturation"},
    {1100, 2112, "锐度", 2113, "Sharpness"},
    {1101, 2114, "曝光度", 2115, "Exposure"},
    {1102, 2116, "类型", 2117, "CamType"},
    {1103, 2118, "版本", 2119, "CamVer"},
    {1104, 2120, "帧率", 2121, "FPS"},
    {1105, 2122, "报警", 2123, "Alarm"},
    {1041, 1096, "音频", 1097, "Audio"},
    {1106, 2124, "退出", 2125, "Exit"},
    {1076, 1100, "调试", 1101, "Debug"},
    {1016, 2126, "黑白", 2127, "Black"},
    {1017, 2128, "彩色", 2129, "Color"},
}};

// The OpenDev button 1001 by link state and language.
inline constexpr std::string_view kOpenDeviceChinese = "打开设备";  // string 102
inline constexpr std::string_view kOpenDeviceEnglish = "Open Device";  // string 103
inline constexpr std::string_view kCloseDeviceChinese = "关闭";  // string 135
inline constexpr std::string_view kCloseDeviceEnglish = "Close";  // string 134

// The language button 1108 names the language a press switches to.
inline constexpr std::string_view kLanguageButtonChinese = "English";
inline constexpr std::string_view kLanguageButtonEnglish = "Chinese";

// The about item of the window menu (string 101) and the about box (template 100).
inline constexpr std::string_view kAboutMenuText = "关于 Tessaro(&A)...";
inline constexpr std::string_view kAboutCaption = "关于 Tessaro";
inline constexpr std::string_view kAboutVersionText = "Tessaro 1.0 版";
inline constexpr std::string_view kAboutOkText = "确定";

// The question before the window ends while a firmware upgrade is still sending, and its two
// answers.
inline constexpr std::string_view kEndDuringUpgradeChinese =
    "摄像机程序正在升级。现在退出会中断升级，摄像机可能无法再启动。确定要退出吗？";
inline constexpr std::string_view kEndDuringUpgradeEnglish =
    "The camera program upgrade is still running. Exiting now stops it half-way and may leave "
    "the camera unable to start. Exit anyway?";
inline constexpr std::string_view kEndAnswerYesChinese = "退出";
inline constexpr std::string_view kEndAnswerYesEnglish = "Exit";
inline constexpr std::string_view kEndAnswerNoChinese = "继续升级";
inline constexpr std::string_view kEndAnswerNoEnglish = "Keep upgrading";

constexpr std::string_view OpenDevText(bool deviceOpen, bool englishUi) {
  if (deviceOpen) return englishUi ? kCloseDeviceEnglish : kCloseDeviceChinese;
  return englishUi ? kOpenDeviceEnglish : kOpenDeviceChinese;
}

constexpr std::string_view LanguageButtonText(bool englishUi) {
  return englishUi ? kLanguageButtonEnglish : kLanguageButtonChinese;
}

constexpr std::string_view EndDuringUpgradeText(bool englishUi) {
  return englishUi ? kEndDuringUpgradeEnglish : kEndDuringUpgradeChinese;
}

constexpr std::string_view RowText(const LanguageRow& row, bool englishUi) {
  return englishUi ? row.english : row.chinese;
}

// clang-format on
}  // namespace tessaro
