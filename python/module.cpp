// The module `tessaro`: its exceptions, the adapters there are, and tessaro.open().
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/image_settings.h"
#include "link/adapter_list.h"
#include "link/interface_facts.h"
#include "ptz/pelco_table.h"
#include "python/board.h"
#include "python/errors.h"
#include "python/frame_object.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

// One entry of the adapter list, with what its interface says of itself.
struct Adapter {
  AdapterEntry entry;
  // Stays empty for the simulated board and where the interface gives no MTU; Python sees None for
  // both.
  std::optional<int> mtu;
};

std::vector<Adapter> Adapters() {
  std::vector<DeviceInfo> devices;
  std::string error;
  AdapterList list;
  std::vector<Adapter> adapters;
  bool listed = false;
  {
    py::gil_scoped_release released;
    listed = ListPcapDevices(devices, error) == 0;
    list.Fill(devices, true);
    for (const AdapterEntry& entry : list.Entries()) {
      Adapter adapter{entry, std::nullopt};
      if (!entry.simulated) adapter.mtu = ReadInterfaceFacts(entry.name).mtu;
      adapters.push_back(std::move(adapter));
    }
  }
  if (!listed) {
    // The simulated board is still offered; say why the host's adapters are not.
    PyErr_WarnEx(PyExc_RuntimeWarning,
                 ("listing the host's adapters failed: " +
                  (error.empty() ? std::string("unknown error") : error))
                     .c_str(),
                 1);
  }
  return adapters;
}

py::object AdapterLink(const AdapterEntry& e) {
  // An unknown state becomes None rather than "down", so that a script can tell the two apart.
  if (e.simulated || !e.stateKnown) return py::none();
  // The carrier counts only for an interface that is up: up without carrier gives "no-carrier",
  // while one that is not up gives "down" whatever its carrier flag says.
  return py::str(!e.up ? "down" : e.carrier ? "up" : "no-carrier");
}

}  // namespace

}  // namespace tessaro::python

PYBIND11_MODULE(tessaro, m) {
  namespace py = pybind11;
  using namespace tessaro;
  using namespace tessaro::python;
  m.doc() = R"doc(
Scripting the bench: a camera board on a raw-Ethernet link, driven through the same bench
session as the window and tessaro-cli.

    import tessaro
    with tessaro.open("sim") as board:
        board.set("brightness", 128)
        frame = board.next_frame()
        print(frame.measure().y.mean)

Failures raise subclasses of tessaro.TessaroError with the reasons tessaro-cli prints.
)doc";
  m.attr("__version__") = TESSARO_VERSION;
  // NumPy is imported now, with no lock of ours held: pybind11 would import it at the first
  // array, inside a static's initialisation, where a second thread waiting for that static
  // holds the GIL the import needs. The arrays made here run that initialisation once.
  py::module_::import("numpy");
  py::array_t<std::uint8_t>(py::ssize_t{0});
  py::array_t<bool>(py::ssize_t{0});
  RegisterErrors(m);
  BindFrames(m);
  BindBoard(m);

  py::class_<Adapter>(m, "Adapter", "One entry of the adapter list (tessaro.adapters()).")
      .def_property_readonly(
          "name", [](const Adapter& a) { return a.entry.name; }, "What tessaro.open() takes.")
      .def_property_readonly("description",
                             [](const Adapter& a) {
                               return a.entry.simulated ? std::string(kSimulatedAdapterLabel)
                                                        : a.entry.description;
                             })
      .def_property_readonly(
          "label", [](const Adapter& a) { return a.entry.Label(); },
          "What the window's list shows.")
      .def_property_readonly("simulated", [](const Adapter& a) { return a.entry.simulated; })
      .def_property_readonly(
          "link", [](const Adapter& a) { return AdapterLink(a.entry); },
          "'up' (with a link), 'no-carrier' (up without a link), 'down', or None when unknown.")
      .def_property_readonly("mac",
                             [](const Adapter& a) -> py::object {
                               if (a.entry.mac.empty()) return py::none();
                               return py::str(a.entry.mac);
                             })
      .def_readonly("mtu", &Adapter::mtu, "The interface's MTU, or None when unknown.")
      .def_property_readonly(
          "mtu_ok",
          [](const Adapter& a) -> py::object {
            if (!a.mtu) return py::none();
            return py::bool_(*a.mtu >= kMtuFor1080p);
          },
          "False when the MTU is below 1992: 1080p packets (2006 bytes on the wire) would be "
          "dropped.")
      .def("__repr__", [](const Adapter& a) {
        return "<tessaro.Adapter " + a.entry.name +
               (a.entry.simulated ? " (simulated camera board)>" : ">");
      });

  // Bound without a call guard that releases the GIL, because Adapters() does that itself and
  // needs the GIL back for its warning. The returned vector becomes a Python list through
  // pybind11/stl.h, and its elements convert only because the Adapter class is registered above.
  m.def("adapters", &Adapters, R"doc(
The adapters that can be opened, as the window lists them: the host's Ethernet adapters, then
the simulated board ("sim"). When libpcap cannot list the host's adapters, the simulated board
is still listed and a RuntimeWarning says why.
)doc");

  std::vector<std::string> settings;
  for (const ImageSettingRow& row : kImageSettings) settings.emplace_back(row.name);
  m.attr("SETTINGS") = py::tuple(py::cast(settings));
  std::vector<std::string> moves;
  for (const PtzMove& move : PtzMoves()) moves.emplace_back(move.name);
  m.attr("PTZ_MOVES") = py::tuple(py::cast(moves));
  m.attr("TABLE_MODELS") = py::make_tuple("base", "nt99141", "ov10633");

  // `from tessaro import *` takes the public names that do not shadow a built-in (tessaro's
  // TimeoutError stays tessaro.TimeoutError; it derives from the built-in one).
  const py::module_ builtins = py::module_::import("builtins");
  py::list exported;
  for (const py::handle name : m.attr("__dir__")()) {
    const std::string text = name.cast<std::string>();
    if (text.starts_with('_') || py::hasattr(builtins, text.c_str())) continue;
    exported.append(name);
  }
  m.attr("__all__") = exported;
}
