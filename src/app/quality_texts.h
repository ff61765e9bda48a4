// The texts of the window's image-quality figures (the MTF and colour-checker readouts, the
// characterisation dialog), in both languages, laid out as a table like the window's own.
#pragma once

#include <array>

#include "base/colour_checker.h"
#include "base/phrase.h"

namespace tessaro::quality_texts {

// The panel under the measurements.
inline constexpr Phrase kMtf{"MTF (斜边)", "MTF (slanted edge)"};
// The conditions named here are the ones whose breach kSfrProblems explains: one straight edge,
// tilted by a few degrees.
inline constexpr Phrase kMtfTip{
    "区域内一条倾斜几度的直边的 MTF (ISO 12233 e-SFR): 边缘角度, MTF50, 半奈奎斯特频率处的 MTF",
    "The MTF of one straight edge a few degrees off upright or level in the region (ISO 12233 "
    "e-SFR): edge angle, MTF50, MTF at half Nyquist"};
// %1 is the MTF50, %2 the MTF at 0.25 cycles per pixel (half of Nyquist's 0.5) and %3 the angle.
// QualityPanel::ApplyTexts passes them in this order, so both languages must keep the same
// numbering.
inline constexpr Phrase kMtfReadout{"MTF50: %1 周/像素   MTF(0.25): %2   边缘: %3°",
                                    "MTF50: %1 cy/px   MTF(0.25): %2   edge: %3°"};
inline constexpr Phrase kChart{"24 色卡", "Colour checker"};
// The corner order matters: a region drawn over a chart lying the other way round puts the wrong
// patch under each name, and the bottom-row entry in kChartProblems is the answer to that.
inline constexpr Phrase kChartTip{
    "区域从第一块 (深肤色, 左上) 的外角拉到最后一块 (黑, 右下) 的外角: 每块的 CIEDE2000 色差 "
    "(相对 D65 下公布的 sRGB 值), 平均值, 最大值和灰块的白平衡误差",
    "The region from the outer corner of the first patch (dark skin, top left) to that of the "
    "last (black, bottom right): each patch's CIEDE2000 difference from its published sRGB (D65) "
    "value, their mean and largest, and the grey patches' white-balance error"};
// %1 is the mean, %2 the largest difference, %3 the name of the patch that has it, taken from
// kPatchNames in the same language, and %4 the white-balance error.
inline constexpr Phrase kChartReadout{"ΔE00 平均: %1   最大: %2 (%3)   白平衡误差: %4",
                                      "ΔE00 mean: %1   max: %2 (%3)   white balance error: %4"};
// Shared by the MTF and the chart readout, for a box that is on before any result has come.
inline constexpr Phrase kNoFrame{"还没有画面", "No picture yet"};
inline constexpr Phrase kCharacterise{"特性测试…", "Characterise…"};
inline constexpr Phrase kCharacteriseTip{
    "按 EMVA 1288 方法测量传感器: 系统增益, 暗噪声, 饱和容量, 信噪比, 动态范围, 线性误差, "
    "暗电流, DSNU 和 PRNU, 结果写成报告",
    "Measures the sensor by the EMVA 1288 method: system gain, dark noise, saturation capacity, "
    "SNR, dynamic range, linearity error, dark current, DSNU and PRNU, written as a report"};

// Why there is no MTF, by the kind the core gives (SfrProblem, in its order).
inline constexpr std::array<Phrase, 10> kSfrProblems{{
    {"", ""},
    {"区域在画面之外", "the region lies outside the picture"},
    {"区域太小: 至少 16 x 16 像素", "the region is too small: at least 16 x 16 pixels"},
    {"区域内没有边缘", "no edge in the region"},
    {"区域内没有一条直边", "no single straight edge in the region"},
    {"边缘太接近竖直或水平: 请倾斜几度 (约 5°)",
     "the edge is too close to upright or level: tilt it a few degrees (about 5)"},
    {"边缘倾斜超过 40°", "the edge is tilted more than 40 degrees"},
    {"边缘太靠近区域边界: 请让区域以它为中心", "the edge runs too close to the region's side"},
    {"区域内没有清晰的边缘: 两侧相差不到 8 DN",
     "no clear edge: its sides differ by less than 8 DN"},
    {"区域内有不止一条边缘", "more than one edge in the region"},
}};
// %1 is an entry of kSfrProblems, which is why those are worded as clauses without a capital or a
// full stop. Entry 0 is empty and would leave nothing after the colon.
inline constexpr Phrase kNoMtf{"没有 MTF: %1", "No MTF: %1"};

// Why there is no colour error (ChartProblem, in its order).
inline constexpr std::array<Phrase, 4> kChartProblems{{
    {"", ""},
    {"区域超出画面", "the region reaches past the picture"},
    {"区域太小, 放不下 6 x 4 块", "the region is too small for the 6 x 4 patches"},
    {"区域底行不是从白到黑: 请把区域从深肤色 (左上) 拉到黑 (右下)",
     "the bottom row does not run from white to black: drag from dark skin (top left) to black "
     "(bottom right)"},
}};
// %1 is an entry of kChartProblems, worded to follow a colon in the same way.
inline constexpr Phrase kNoChart{"没有色差: %1", "No colour error: %1"};

// The patches' names, row by row (kCheckerPatchTable's order).
// clang-format off
inline constexpr std::array<Phrase, kCheckerPatches> kPatchNames{{
    {"深肤色", "dark skin"},     {"浅肤色", "light skin"},   {"蓝天", "blue sky"},
    {"树叶", "foliage"},         {"蓝花", "blue flower"},    {"蓝绿", "bluish green"},
    {"橙", "orange"},            {"紫蓝", "purplish blue"},  {"中红", "moderate red"},
    {"紫", "purple"},            {"黄绿", "yellow green"},   {"橙黄", "orange yellow"},
    {"蓝", "blue"},              {"绿", "green"},            {"红", "red"},
    {"黄", "yellow"},            {"品红", "magenta"},        {"青", "cyan"},
    {"白 9.5", "white 9.5"},     {"中性灰 8", "neutral 8"},  {"中性灰 6.5", "neutral 6.5"},
    {"中性灰 5", "neutral 5"},   {"中性灰 3.5", "neutral 3.5"}, {"黑 2", "black 2"},
}};
// clang-format on

// The characterisation dialog.
inline constexpr Phrase kDialogTitle{"传感器特性测试 (EMVA 1288)",
                                     "Sensor characterisation (EMVA 1288)"};
inline constexpr Phrase kSweep{"扫描:", "Sweep:"};
inline constexpr Phrase kSimulatedSweep{"模拟板的手动模式", "the simulated board's manual mode"};
inline constexpr Phrase kSweepFile{"扫描文件…", "Sweep file…"};
// Already in Qt's own form with ";;" between the filters, unlike the "text|pattern|" form that
// QtFileFilter converts; having no '|', it would pass through that function unchanged.
inline constexpr Phrase kSweepFilter{"扫描文件 (*.sweep *.txt);;所有文件 (*)",
                                     "Sweep files (*.sweep *.txt);;All files (*)"};
inline constexpr Phrase kDark{"暗场:", "Dark frames:"};
// The two ways to get dark frames. Each has its own phases in kPhases: closing and opening the
// iris for this one, waiting for the lens cap for the next.
inline constexpr Phrase kDarkIris{"关闭镜头光圈 (Pelco-D)", "Close the lens's iris (Pelco-D)"};
inline constexpr Phrase kDarkAsk{"提示我盖上镜头", "Ask me to cap the lens"};
inline constexpr Phrase kSteps{"曝光步数:", "Exposure steps:"};
// Stands in for kRegionOf when no part of the picture is singled out, so it has no placeholder.
inline constexpr Phrase kRegionWhole{"区域: 整个画面", "Region: the whole picture"};
inline constexpr Phrase kRegionOf{"区域: %1", "Region: %1"};
inline constexpr Phrase kReportFolder{"报告文件夹:", "Report folder:"};
inline constexpr Phrase kStart{"开始", "Start"};
inline constexpr Phrase kStop{"停止", "Stop"};
inline constexpr Phrase kClose{"关闭", "Close"};
inline constexpr Phrase kOpenReport{"打开报告", "Open the report"};
// Names the button to press, so its last word has to stay the same as kOk in both languages.
inline constexpr Phrase kCapTheLens{"请盖上镜头 (传感器上不能有光), 然后按确定.",
                                    "Cap the lens (no light may reach the sensor), then press OK."};
// The counterpart of kCapTheLens for the end of a run, where light is wanted on the sensor again.
inline constexpr Phrase kUncapTheLens{"测试完成: 请取下镜头盖.",
                                      "Done: take the cap off the lens."};
inline constexpr Phrase kOk{"确定", "OK"};
inline constexpr Phrase kCancel{"取消", "Cancel"};

// The run's phases (CharacterisationPhase, in its order).
inline constexpr std::array<Phrase, 8> kPhases{{
    {"亮场 %1/%2", "bright %1 of %2"},
    {"亮场平均", "bright stack"},
    {"正在关闭光圈", "closing the iris"},
    {"等待盖上镜头", "waiting for the lens cap"},
    {"暗场 %1/%2", "dark %1 of %2"},
    {"暗场平均", "dark stack"},
    {"正在打开光圈", "opening the iris"},
    {"完成", "done"},
}};
// %1 is the system gain K in DN per electron, %2 the place of the report.
inline constexpr Phrase kFinished{"完成: K = %1 DN/e-, 报告在 %2",
                                  "Done: K = %1 DN/e-, the report is in %2"};
// For a run that ended with a report but without figures: %1 is the reason and %2 the report's
// place. kFailed below names a reason only.
inline constexpr Phrase kNoFigures{"没有结果: %1 (报告在 %2)",
                                   "No figures: %1 (the report is in %2)"};
inline constexpr Phrase kFailed{"测试失败: %1", "Characterisation failed: %1"};
inline constexpr Phrase kNotOpen{"请先打开设备", "Open a device first"};

}  // namespace tessaro::quality_texts
