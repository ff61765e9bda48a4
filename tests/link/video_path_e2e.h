// Shared checks of the end-to-end video path tests: a simulated board streams, the video path
// assembles, and every shown frame is compared with the board's pattern.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "link/protocol.h"
#include "sim/test_pattern.h"
#include "support/wait_until.h"
#include "video_path_fixtures.h"

namespace tessaro::testing {

// The stream tests wait longer than most: a sanitizer build on two cores completes frames slowly.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return WaitUntil(done, timeout);
}

// Compares one shown frame with the pattern of the board's frame it carries (found from the
// counter block). Rows 0..H-2 belong to that frame; row H-1 holds the previous frame's line H,
// which only exists from the board's second frame on. Returns the frame number.
inline std::optional<std::uint32_t> ExpectBoardFrame(const std::vector<std::uint8_t>& shown,
                                                     const VideoLayout& layout) {
  const std::size_t rowBytes = 2 * layout.halfLineBytes;
  if (shown.size() < rowBytes * static_cast<std::size_t>(layout.height)) {
    ADD_FAILURE() << "frame of " << shown.size() << " bytes";
    return std::nullopt;
  }
  auto rowOf = [&](int row) {
    return std::span<const std::uint8_t>(shown.data() + static_cast<std::size_t>(row) * rowBytes,
                                         rowBytes);
  };
  const auto n = ReadFrameCounter(layout, kCounterTop, rowOf(kCounterTop));
  if (!n) {
    ADD_FAILURE() << "no frame counter in a shown frame";
    return std::nullopt;
  }
  std::vector<std::uint8_t> expected(rowBytes);
  for (int row = 0; row < layout.height - 1; ++row) {
    TestPatternRow(layout, *n, row, expected);
    const auto got = rowOf(row);
    if (!std::equal(got.begin(), got.end(), expected.begin())) {
      ADD_FAILURE() << "frame " << *n << " row " << row << " differs";
      return std::nullopt;
    }
  }
  if (*n > 0) {
    TestPatternRow(layout, *n - 1, layout.height - 1, expected);
    const auto got = rowOf(layout.height - 1);
    if (!std::equal(got.begin(), got.end(), expected.begin())) {
      ADD_FAILURE() << "frame " << *n << " last row is not the previous frame's";
      return std::nullopt;
    }
  }
  return n;
}

// Checks every frame the display thread showed (the first entry is the ready buffer shown at
// start and is skipped). Returns how many were checked.
inline int ExpectShownFramesExact(const RecordingFrameSink& renderer, const VideoLayout& layout) {
  int checked = 0;
  std::optional<std::uint32_t> previous;
  const auto shown = renderer.ShownFrames();
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].lineWidth, layout.width);
    const auto n = ExpectBoardFrame(shown[i].frame, layout);
    if (!n) return checked;
    if (previous) {
      EXPECT_GT(*n, *previous) << "a frame shown twice or out of order";
    }
    previous = n;
    ++checked;
  }
  return checked;
}

}  // namespace tessaro::testing
