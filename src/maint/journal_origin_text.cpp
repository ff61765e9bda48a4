// The Chinese of the origins the window writes under.
#include "maint/journal_origin_text.h"

#include "base/phrase.h"
#include "camera/register_journal.h"

namespace tessaro {
namespace {

// The origins that stand whole: the window's controls (as the image settings journal them) and
// the Debug dialog's buttons.
constexpr Phrase kWholeOrigins[] = {
    {"亮度滑块", "Brightness slider"},
    {"对比度滑块", "Contrast slider"},
    {"饱和度滑块", "Saturation slider"},
    {"锐度滑块", "Sharpness slider"},
    {"曝光度滑块", "Exposure slider"},
    {"宽动态滑块", "WDR slider"},
    {"帧率 设置", "FPS Set"},
    {"工频 设置", "PowerFre Set"},
    {"彩转黑 设置", "Color Set"},
    {"调试: 设置", "Debug: Set"},
    {"调试: NT99141 初始化", "Debug: NT99141 Init"},
    {"调试: OV10633 初始化", "Debug: OV10633 Init"},
    {"特性测量", "Characterisation"},
};

// Origins that carry a name of their own after (and for the test table, inside) their words.
struct Prefixed {
  std::string_view english;
  std::string_view chinese;
};
constexpr Prefixed kPrefixedOrigins[] = {
    {"Init Cam (", "初始化前端 ("},
    {"Profile ", "配置 "},
    {"Debug: test(", "调试: 测试("},
};

}  // namespace

std::string JournalOriginText(std::string_view origin, bool english) {
  if (english) return std::string(origin);
  for (const Phrase& phrase : kWholeOrigins) {
    if (origin == phrase.english) return std::string(phrase.chinese);
  }
  for (const Prefixed& p : kPrefixedOrigins) {
    if (origin.substr(0, p.english.size()) == p.english) {
      return std::string(p.chinese) + std::string(origin.substr(p.english.size()));
    }
  }
  if (const auto change = ParseCameraChangeNote(origin)) {
    return "摄像机已更换: " + change->first + " → " + change->second;
  }
  return std::string(origin);
}

}  // namespace tessaro
