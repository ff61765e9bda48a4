// Integral and real numbers as Python's numeric tower defines them.
#include "python/arguments.h"

#include <Python.h>

#include "python/errors.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

bool IsInstanceOf(const py::handle& value, const char* abstractClass) {
  if (py::isinstance<py::bool_>(value)) return false;  // a flag is not a count
  // Looked up each time: a class held in a static would outlive the interpreter.
  const py::object cls = py::module_::import("numbers").attr(abstractClass);
  const int is = PyObject_IsInstance(value.ptr(), cls.ptr());
  if (is < 0) throw py::error_already_set();
  return is == 1;
}

}  // namespace

bool IsWholeNumber(const py::handle& value) { return IsInstanceOf(value, "Integral"); }

bool IsRealNumber(const py::handle& value) { return IsInstanceOf(value, "Real"); }

long long WholeNumber(const py::handle& value, const std::string& what) {
  if (!IsWholeNumber(value)) {
    throw py::type_error(what + " is a whole number, not " + py::repr(value).cast<std::string>());
  }
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  const py::object integer = py::reinterpret_steal<py::object>(index);
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
  if (overflow != 0) {
    Raise(FailureKind::kInvalid,
          what + " " + py::str(integer).cast<std::string>() + " is out of range");
  }
  if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return number;
}

}  // namespace tessaro::python
