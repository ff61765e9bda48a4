// The texts of the window's picture measurements (the panel, its region, reference and
// difference controls, the focus chart, and what the status line says of them), in both
// languages, laid out as a table like the window's own language table.
#pragma once

#include <array>

#include "base/phrase.h"

namespace tessaro::measurement_texts {

// The tool row's box that shows the panel.
inline constexpr Phrase kMeasure{"测量", "Measure"};
inline constexpr Phrase kMeasureTip{
    "区域统计 (Y, U, V, R, G, B), 信噪比, 对焦和 PSNR (每秒最多 10 次); "
    "在画面上拖动选择区域",
    "Region statistics (Y, U, V, R, G, B), SNR, focus and PSNR (up to 10 a second); "
    "drag on the picture to choose the region"};

// The statistics table: its columns, in the order shown.
inline constexpr std::array<Phrase, 6> kColumns{{
    {"平均", "Mean"},
    {"σ", "σ"},
    {"最小", "Min"},
    {"最大", "Max"},
    {"0 截断", "At 0"},
    {"255 截断", "At 255"},
}};
inline constexpr Phrase kTableTip{
    "区域内各通道的平均值, 标准差, 最小值, 最大值, 以及值为 0 和 255 的像素所占比例 "
    "(R, G, B 按抓图的换算; U, V 每对像素一个)",
    "Mean, standard deviation, minimum and maximum of each channel over the region, and the "
    "share of its pixels at 0 and at 255 (R, G, B as a snapshot converts them; U and V one per "
    "pixel pair)"};

inline constexpr Phrase kSnr{"信噪比 (Y): %1", "SNR (Y): %1"};
inline constexpr Phrase kSnrTip{"20·log10(平均值/标准差), 亮度 Y",
                                "20·log10(mean/σ) of the luma Y"};
inline constexpr Phrase kFocus{"对焦: %1", "Focus: %1"};
inline constexpr Phrase kFocusPeak{"峰值: %1", "Peak: %1"};
inline constexpr Phrase kFocusTip{
    "Sobel 能量: 区域内部 Y 的 3x3 Sobel 梯度 Gx²+Gy² 的平均值; 越清晰越大",
    "Sobel energy: the mean of Gx²+Gy² of the 3x3 Sobel gradient of Y over the region's "
    "interior; sharper is higher"};
inline constexpr Phrase kResetPeak{"重置峰值", "Reset peak"};
inline constexpr Phrase kResetPeakTip{"从现在起重新记录对焦峰值和曲线",
                                      "Start the focus peak and the chart again from now"};
inline constexpr Phrase kChartTip{"最近 60 秒的对焦值; 虚线为峰值",
                                  "The focus score of the last 60 s; the dashed line is the peak"};
inline constexpr Phrase kNoFocus{"无对焦值", "No focus score"};

// The region.
inline constexpr Phrase kRegionWhole{"区域: 整帧", "Region: whole frame"};
inline constexpr Phrase kRegion{"区域: %1", "Region: %1"};
inline constexpr Phrase kWholeFrame{"整帧", "Whole frame"};
inline constexpr Phrase kWholeFrameTip{
    "在画面上拖动以选择测量区域 (任何缩放下均可); 此按钮恢复为整帧",
    "Drag on the picture to choose the region measured (in any zoom); this button goes back "
    "to the whole frame"};

// The reference. %1 its size, or a path.
inline constexpr Phrase kSetReference{"设为参考", "Set reference"};
inline constexpr Phrase kSetReferenceTip{"以显示的画面 (冻结时为冻结的画面) 作为 PSNR 的参考",
                                         "Take the picture shown (the frozen one while frozen) as "
                                         "the reference of the PSNR"};
inline constexpr Phrase kLoadReference{"载入参考...", "Load reference..."};
inline constexpr Phrase kLoadReferenceTip{"载入与画面同尺寸的 BMP 或 PNG 快照作为参考",
                                          "Load a BMP or PNG snapshot of the frame's size as the "
                                          "reference"};
inline constexpr Phrase kClearReference{"清除参考", "Clear reference"};
inline constexpr Phrase kReferenceNone{"参考: 无", "Reference: none"};
inline constexpr Phrase kReferenceFrame{"参考: 画面 %1", "Reference: frame %1"};
inline constexpr Phrase kReferenceFile{"参考: 文件 %1", "Reference: file %1"};
inline constexpr Phrase kPictureFilter{"图片 (*.bmp *.png)|*.bmp *.png||",
                                       "Pictures (*.bmp *.png)|*.bmp *.png||"};

// The difference picture. %1 its gain.
inline constexpr Phrase kDifference{"差异", "Difference"};
inline constexpr Phrase kDifferenceTip{"以放大 %1 倍的 |画面 − 参考| (亮度) 代替画面",
                                       "Show |live − reference| (luma) amplified %1 times in "
                                       "place of the picture"};
inline constexpr Phrase kDifferenceNeedsReference{"需要先设置参考", "Set a reference first"};

// The status line. %1 a reason.
inline constexpr Phrase kReferenceNotSet{"未设置参考: %1", "No reference set: %1"};
inline constexpr Phrase kReferenceNotLoaded{"参考未载入: %1", "Reference not loaded: %1"};

}  // namespace tessaro::measurement_texts
