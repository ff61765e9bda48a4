// One row of the simulated sensor's exposure, from light to the tone table's codes: the per-pixel
// draws, the noise arithmetic and the table, over whole rows so that they vectorise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/sensor_noise.h"

namespace tessaro {

inline constexpr int kLutSize = 4096;  // the tone table's steps

struct ExposeRow {
  const NoiseTables* tables = nullptr;
  std::uint32_t frameKey = 0;
  std::uint32_t firstPixel = 0;  // the row's first pixel's index in the frame
  const float* phi = nullptr;    // electrons per second
  const float* dsnu = nullptr;   // fixed dark offsets, electrons
  float rowTime = 0;             // seconds of light, flicker and iris included
  float darkMean = 0, fullWell = 0, readSigma = 0, toIndex = 0, blackIndex = 0;
  // Scratch of the row's width.
  std::uint32_t* bits = nullptr;
  float *shot = nullptr, *read = nullptr, *means = nullptr;
  std::int32_t* index = nullptr;
  const std::uint8_t* lut = nullptr;  // kLutSize codes
  std::uint8_t* out = nullptr;
};

enum class SensorPath { kPortable, kAvx2 };
// AVX2 where the processor has it.
SensorPath BestSensorPath();

// Exposes `width` pixels. Both paths do the same operations in the same order, so they give the
// same bytes; a path the processor lacks runs as kPortable.
void ExposePixels(const ExposeRow& row, std::size_t width, SensorPath path);

}  // namespace tessaro
