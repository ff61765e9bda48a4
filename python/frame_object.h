// The frame a script holds (tessaro.Frame: a shown frame with its pixels as a NumPy array that
// wraps the frame's own storage), the reference it is compared with (tessaro.Reference) and the
// measurements of its picture (tessaro.Measurement).
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>

#include "session/frame_feed.h"

namespace tessaro::python {

void BindFrames(pybind11::module_& module);

// A time of the session as an aware datetime in UTC.
pybind11::object UtcDateTime(std::chrono::system_clock::time_point time);

// A path given as str or os.PathLike.
std::string PathText(const pybind11::object& path);

}  // namespace tessaro::python
