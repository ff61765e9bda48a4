// The simulated board's picture and sound: a moving test pattern and a 1 kHz tone, given as pure
// functions so that a test can compute exactly what the board sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/protocol.h"

namespace tessaro {

// Colour bars that move 4 pixels to the left per frame, a strip on the left edge whose luma
// changes with the row (so a line written to the wrong row shows), and a block of 32 cells at
// rows 16..47 that shows the frame counter in binary (so frames can be told apart).
inline constexpr int kPatternBarCount = 8;
inline constexpr int kPatternShiftPerFrame = 4;  // pixels; even, so pixel pairs stay whole
inline constexpr int kPatternStripWidth = 16;    // pixels of the row strip
inline constexpr int kCounterTop = 16;           // first row of the counter block
inline constexpr int kCounterRows = 32;
inline constexpr int kCounterLeft = 32;       // first pixel of the counter block
inline constexpr int kCounterCellWidth = 16;  // pixels per bit
inline constexpr int kCounterBits = 32;

// Writes row `row` (0-based) of frame `frame` as UYVY: layout.width * 2 bytes into `out`, which
// must hold that many. Rows outside 0..height-1 are written black.
void TestPatternRow(const VideoLayout& layout, std::uint32_t frame, int row,
                    std::span<std::uint8_t> out);

// Frame `frame` whole, as UYVY: layout.width * 2 * layout.height bytes.
std::vector<std::uint8_t> TestPatternFrame(const VideoLayout& layout, std::uint32_t frame);

// Reads the frame counter back from a row of the counter block; nullopt when `row` lies outside
// it or the cells are not clean black or white.
std::optional<std::uint32_t> ReadFrameCounter(const VideoLayout& layout, int row,
                                              std::span<const std::uint8_t> rowBytes);

// The tone: 1000 Hz at 8000 samples/s, so one period is 8 samples.
inline constexpr int kAudioSampleRate = 8000;
inline constexpr int kToneHz = 1000;
inline constexpr int kToneAmplitude = 8192;

// Sample `index` of the tone (16-bit, sent low byte first).
std::int16_t ToneSample(std::uint64_t index);

// What the board sends as its audio: the tone, or a ramp that counts up by one a sample (from
// 0, wrapping through the whole 16-bit range), so that a lost, doubled or reordered sample
// shows where the tone, which repeats every 8, would hide it.
enum class AudioSignal { kTone, kRamp };
std::int16_t AudioSignalSample(AudioSignal signal, std::uint64_t index);

}  // namespace tessaro
