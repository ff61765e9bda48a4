// The numbers a script passes: any integral or real number Python knows (NumPy's included), a
// wrong type refused with TypeError, a value out of range with InvalidValue.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace tessaro::python {

// True for an integral number (numbers.Integral: int, NumPy's integers), not for a bool.
bool IsWholeNumber(const pybind11::handle& value);
// True for a real number (numbers.Real), not for a bool.
bool IsRealNumber(const pybind11::handle& value);

// `value` as a whole number: TypeError naming `what` when it is not one, InvalidValue when it
// does not fit in 64 bits.
long long WholeNumber(const pybind11::handle& value, const std::string& what);

}  // namespace tessaro::python
