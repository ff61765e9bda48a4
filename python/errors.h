// The module's exceptions: one class per kind of failure, all under tessaro.TessaroError, raised
// with the session's reason.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <string>
#include <utility>

#include "base/result.h"

namespace tessaro::python {

// Makes the classes in `module` and teaches pybind11 to raise them.
void RegisterErrors(pybind11::module_& module);

// Carries a failure to the module's edge, where it becomes the Python class of its kind. May be
// thrown with the GIL released: it touches nothing of Python.
class FailureError : public std::exception {
 public:
  explicit FailureError(Failure failure) : failure_(std::move(failure)) {}
  const char* what() const noexcept override { return failure_.reason.c_str(); }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

[[noreturn]] inline void Raise(FailureKind kind, std::string reason) {
  throw FailureError(Fail(kind, std::move(reason)));
}
[[noreturn]] inline void Raise(const Failure& failure) { throw FailureError(failure); }

// The value of a result, or its failure raised.
template <typename T>
T Take(Result<T> result) {
  if (!result.Ok()) Raise(result.Error());
  return std::move(result).Value();
}
inline void Check(const Result<void>& result) {
  if (!result.Ok()) Raise(result.Error());
}

}  // namespace tessaro::python
