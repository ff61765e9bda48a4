// The exception classes of the module and the translation of a failure into one of them.
#include "python/errors.h"

#include <Python.h>

#include <array>

namespace tessaro::python {
namespace py = pybind11;
namespace {

// Holds while kUnsupported is the last enumerator: a kind added after it would index past the end
// of classes.
constexpr std::size_t kKinds = static_cast<std::size_t>(FailureKind::kUnsupported) + 1;

// Rows are matched by kind, not by position. A row left out of the table would still compile, as a
// zeroed one with a null name.
struct ErrorClass {
  FailureKind kind;
  const char* name;
  const char*
      builtin;  // a built-in class it also derives from, so `except ValueError` holds; or null
  const char* doc;
};

// clang-format off
constexpr std::array<ErrorClass, kKinds> kErrorClasses = {{
  {FailureKind::kState,       "StateError",      nullptr,           "The board cannot do this now: it is closed, no adapter is open, no camera is identified yet, or the link is a capture file replayed read-only."},
  {FailureKind::kAdapter,     "AdapterError",    nullptr,           "An adapter could not be opened, or it is gone."},
  {FailureKind::kPermission,  "PrivilegeError",  "PermissionError", "A missing privilege: opening an adapter needs CAP_NET_RAW (the reason names the command that grants it)."},
  {FailureKind::kSend,        "SendError",       nullptr,           "The link refused a frame: the write, move or upgrade did not go out whole."},
  {FailureKind::kCapture,     "CaptureError",    nullptr,           "Reading from the link failed."},
  {FailureKind::kTimeout,     "TimeoutError",    "TimeoutError",    "Nothing came in time: a frame, the camera's identity, an acknowledgement of the upgrade."},
  {FailureKind::kFile,        "FileError",       nullptr,           "A file could not be read or written (a table, an image, a snapshot, a profile)."},
  {FailureKind::kInvalid,     "InvalidValue",    "ValueError",      "A value or a file's contents were refused: out of range, unknown name, malformed table or profile."},
  {FailureKind::kInterrupted, "Interrupted",     nullptr,           "The operation was stopped before its end (Ctrl-C raises KeyboardInterrupt itself)."},
  {FailureKind::kUnsupported, "Unsupported",     nullptr,           "The camera's driver has no such operation (the base driver has no image settings, NT99141 no wdr, OV10633 no fps)."},
}};
// clang-format on

// The classes live as long as the process: a module's exception classes are never unloaded.
std::array<PyObject*, kKinds> classes{};

}  // namespace

// The root has to exist before the loop, since each class takes it as a base.
void RegisterErrors(py::module_& module) {
  PyObject* root = PyErr_NewExceptionWithDoc(
      "tessaro.TessaroError",
      "The root of every failure the module raises. str(error) is the reason, in the words "
      "tessaro-cli prints.",
      nullptr, nullptr);
  if (root == nullptr) throw py::error_already_set();
  // The borrow adds a reference for the module; the one returned by the call above is kept for
  // good.
  module.add_object("TessaroError", py::reinterpret_borrow<py::object>(root));
  for (const ErrorClass& error : kErrorClasses) {
    // A kind with a built-in gets two bases: kTimeout yields (TessaroError, TimeoutError), so
    // either except clause catches it.
    py::tuple bases =
        error.builtin == nullptr
            ? py::make_tuple(py::handle(root))
            : py::make_tuple(py::handle(root), py::module_::import("builtins").attr(error.builtin));
    const std::string qualified = std::string("tessaro.") + error.name;
    // Python takes the part before the last dot as the class's __module__, hence the qualified
    // name.
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    // The raw pointer owns the creation reference, so the class outlives a script that deletes the
    // module's attribute.
    classes[static_cast<std::size_t>(error.kind)] = type;
    module.add_object(error.name, py::reinterpret_borrow<py::object>(type));
  }
  // The lambda captures nothing, as pybind11 wants a plain function pointer here, and reaches the
  // classes through the file's array. An exception of another type leaves through the rethrow, and
  // pybind11 tries its next translator.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const FailureError& error) {
      // The text is copied into a Python string, so it may outlast the C++ exception.
      PyErr_SetString(classes[static_cast<std::size_t>(error.failure().kind)], error.what());
    }
  });
}

}  // namespace tessaro::python
