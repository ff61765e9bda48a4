// The texts of the window's instrument controls (health, inspector, view, scopes, freeze), in
// both languages, laid out as a table like the window's own language table.
#pragma once

#include <array>

#include "base/phrase.h"

namespace tessaro::instrument_texts {

inline constexpr Phrase kFreeze{"冻结", "Freeze"};
inline constexpr Phrase kFreezeTip{
    "停止更新画面 (Ctrl+F, 或在画面有焦点时按空格键: 先单击画面); "
    "接收、计数和示波器继续, 抓图保存冻结的画面",
    "Stop updating the picture (Ctrl+F, or Space while the picture has the focus: "
    "click it first); reception, counters and scopes go on, and a snapshot saves "
    "the frozen frame"};
inline constexpr Phrase kScopes{"示波器", "Scopes"};
inline constexpr Phrase kScopesTip{
    "亮度直方图, RGB 直方图和亮度波形 (每秒最多 10 次)",
    "Luma histogram, RGB histograms and luma waveform (up to 10 a second)"};
inline constexpr Phrase kMarks{"标出缺失行", "Mark missing lines"};
inline constexpr Phrase kMarksTip{
    "在画面两边标出当前帧未收到的行: 红色为整行, 橙色为缺一半的行 "
    "(数据包不说明是哪一半)",
    "Ticks at both edges of the picture for the lines the frame shown did not "
    "receive: red for a whole line, orange for a line of which one half is missing "
    "(a packet does not say which half it carries)"};
inline constexpr Phrase kZoomTip{"缩放; 放大时在左上角的导航窗中拖动以平移",
                                 "Zoom; when zoomed, drag in the navigator at the top left to pan"};
inline constexpr Phrase kInspectorTip{
    "鼠标下像素的坐标, YUV 值和抓图换算的 RGB 值; 单击固定, 再单击该像素取消",
    "Frame coordinates of the pixel under the pointer, its Y, U, V bytes and the "
    "R, G, B a snapshot gives it; click to pin, click it again to unpin"};
inline constexpr Phrase kPinned{"已固定", "pinned"};
inline constexpr Phrase kNoPixel{"像素: -", "Pixel: -"};
// What the frame shown lacks of the row under the pointer. %1 is the row.
inline constexpr Phrase kRowMissing{"第 %1 行缺失", "line %1 missing"};
inline constexpr Phrase kRowHalfMissing{"第 %1 行缺一半", "line %1: one half missing"};

// The zoom choices, in the order of ZoomMode.
inline constexpr std::array<Phrase, 5> kZoomChoices{{
    {"适应窗口", "Fit"},
    {"保持比例", "Fit, aspect kept"},
    {"1:1", "1:1"},
    {"2:1", "2:1"},
    {"4:1", "4:1"},
}};

}  // namespace tessaro::instrument_texts
