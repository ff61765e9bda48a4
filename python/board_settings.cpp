// What a script sends through the board: image settings through the camera's driver, single
// registers, register tables, tuning profiles and PTZ moves; and the register journal that keeps
// what was sent.
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/hex_text.h"
#include "camera/image_settings.h"
#include "camera/register_journal.h"
#include "camera/tuning_profile.h"
#include "ptz/pelco_table.h"
#include "python/arguments.h"
#include "python/board.h"
#include "python/frame_object.h"
#include "python/interrupts.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A camera model as a script names it: a type code, or the status readout's name of one.
std::optional<int> ModelCode(const py::object& model) {
  if (model.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(model)) {
    struct Name {
      const char* name;
      int code;
    };
    static constexpr Name kNames[] = {{"aptina", 0}, {"base", 0},    {"ov", 1},     {"ov10633", 1},
                                      {"ov-ir", 3},  {"nt99141", 5}, {"sony138", 8}};
    const std::string name = Lower(model.cast<std::string>());
    for (const Name& known : kNames) {
      if (name == known.name) return known.code;
    }
    Raise(FailureKind::kInvalid,
          "unknown camera model '" + model.cast<std::string>() +
              "' (a type code, or aptina, OV, OV-IR, NT99141, SONY138, base, OV10633)");
  }
  const long long code = WholeNumber(model, "model");
  if (code < 0 || code > 0xFF) Raise(FailureKind::kInvalid, "a camera type code is 0..255");
  return static_cast<int>(code);
}

py::dict Report(const DriverReport& report) {
  py::dict d;
  d["register_writes"] = report.registerWrites;
  // One register write takes two command frames, so a report of 3 writes gives 6 frames.
  d["frames"] = 2 * report.registerWrites;
  d["bus"] = report.busAddress;
  d["camera"] = report.camera.empty() ? py::object(py::none()) : py::object(py::str(report.camera));
  return d;
}

// Makes a driver call with the driver of `model` (pinned for this call), of the script's pinned
// model, or of the board's own type: read from its video packets first when nothing names it.
py::dict WithDriver(Board& board, const py::object& model, const py::object& timeout,
                    const std::function<Result<DriverReport>(BenchSession&)>& call) {
  // Model and time-out are converted before the board is touched, so a bad argument raises with no
  // video started and nothing sent.
  const std::optional<int> code = ModelCode(model);
  const std::optional<std::chrono::milliseconds> limit = Seconds(timeout, "timeout");
  bool startedVideo = false;
  // The tests run from cheap to costly: the session is asked only when neither this call nor the
  // script's pin names a model. Even then no wait is needed if the session is read-only, already
  // knows the camera or already has a driver.
  const bool needsCamera = !code && !board.pinned && board.Run([](BenchSession& s) {
    return !s.ReadOnly() && !s.Camera().known && !s.HasDriver();
  });
  if (needsCamera) {
    // EnsureVideo tells whether this call had to start the video. That flag decides who stops it:
    // video that was already running is left alone on every path below.
    startedVideo = board.EnsureVideo();
    try {
      // The wait happens between two board operations, not inside one. Without a limit it goes on
      // until the camera is known or the wait is broken off.
      board.AwaitCamera(limit.value_or(kForever));
    } catch (...) {
      // A time-out or Ctrl-C during the wait must not leave behind video that this call started,
      // so it is stopped before the exception goes on to the script.
      if (startedVideo) board.Run([](BenchSession& s) { s.StopVideo(); });
      throw;
    }
  }
  // The script's own pin is remembered so that it can be put back after the call. It is empty when
  // nothing is pinned, and pinning an empty value hands the choice back to the board's type.
  const std::optional<int> pinned = board.pinned;
  // Pin, call and restore share one board operation, so no other operation sees the temporary
  // model. With 5 pinned by the script and 'OV' passed here, the pin goes from 5 to 1 for the call
  // and back to 5.
  Result<DriverReport> result = board.Run([&](BenchSession& s) {
    if (code) s.PinCameraType(code);
    Result<DriverReport> sent = call(s);
    if (code) s.PinCameraType(pinned);
    // Only for this call: the board's own type serves the next one again.
    if (startedVideo) s.StopVideo();
    return sent;
  });
  // A failed result is turned into an exception only here, after the operation has put the pin
  // back and stopped the video it started.
  return Report(Take(std::move(result)));
}

py::dict Set(Board& board, const std::string& name, const py::object& value,
             const py::object& model, const py::object& timeout, const py::object& origin) {
  const ImageSettingRow* row = FindImageSetting(name);
  if (row == nullptr) {
    Raise(FailureKind::kInvalid,
          "unknown setting '" + name + "' (" + std::string(ImageSettingNames()) + ")");
  }
  const long long number = WholeNumber(value, row->name.data());
  const std::string journalled = origin.is_none() ? "python set " + std::string(row->name)
                                                  : py::str(origin).cast<std::string>();
  return WithDriver(board, model, timeout, [&](BenchSession& s) {
    return s.ApplySetting(row->setting, number, journalled);
  });
}

// A profile from a dict of the script: the same keys and checks as a profile file (every
// setting once, in range), the command line's names also taken for the frame rate, mains
// frequency and colour mode.
TuningProfile ProfileFromDict(const py::dict& settings) {
  std::string text;
  for (const auto& item : settings) {
    std::string name = py::str(item.first).cast<std::string>();
    // Only names go into the text: a key cannot add lines of its own.
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
      Raise(FailureKind::kInvalid,
            "profile refused, nothing sent: unknown setting \"" + name + "\"");
    }
    if (const ImageSettingRow* row = FindImageSetting(name)) name = row->profileKey;
    text += name + " = " +
            std::to_string(WholeNumber(py::reinterpret_borrow<py::object>(item.second), name)) +
            "\n";
  }
  std::string why;
  std::optional<TuningProfile> profile = ParseProfile(text, why);
  if (!profile) {
    // The lines are the dict's, not a file's: their numbers would mean nothing to the script.
    if (why.starts_with("line ")) why = why.substr(why.find(": ") + 2);
    Raise(FailureKind::kInvalid, "profile refused, nothing sent: " + why);
  }
  return *profile;
}

py::dict ApplyProfileTo(Board& board, const py::object& source, const py::object& name,
                        const py::object& model, const py::object& timeout) {
  TuningProfile profile;
  std::string label;
  if (py::isinstance<py::dict>(source)) {
    profile = ProfileFromDict(source.cast<py::dict>());
    label = name.is_none() ? "from a script" : py::str(name).cast<std::string>();
  } else {
    const std::string path = PathText(source);
    std::string why;
    std::optional<TuningProfile> loaded;
    {
      py::gil_scoped_release released;
      loaded = LoadProfile(path, why);
    }
    if (!loaded) Raise(FailureKind::kInvalid, "profile refused, nothing sent: " + why);
    profile = *loaded;
    label = name.is_none() ? path : py::str(name).cast<std::string>();
  }
  return WithDriver(board, model, timeout,
                    [&](BenchSession& s) { return s.ApplyProfile(profile, label); });
}

py::dict WriteRegister(Board& board, const py::object& address, const py::object& value,
                       const py::object& bus, const py::object& origin) {
  const long long reg = WholeNumber(address, "register");
  const long long byte = WholeNumber(value, "value");
  const long long device = WholeNumber(bus, "bus");
  auto narrow = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1, 0x10000)); };
  const std::string journalled =
      origin.is_none() ? "python write_register" : py::str(origin).cast<std::string>();
  const DriverReport report = Take(board.Run([&](BenchSession& s) {
    return s.WriteRegister(narrow(device), narrow(reg), narrow(byte), journalled);
  }));
  return Report(report);
}

// Takes fewer names than ModelCode, and no type codes: 'OV10633' is accepted in any case of
// letters, while 'ov' is refused. The message quotes the script's own spelling, not the lowered
// one.
TableModel ParseTableModel(const std::string& model) {
  const std::string name = Lower(model);
  if (name == "base") return TableModel::kBase;
  if (name == "nt99141") return TableModel::kNt99141;
  if (name == "ov10633") return TableModel::kOv10633;
  Raise(FailureKind::kInvalid, "model must be base, nt99141 or ov10633, not '" + model + "'");
}

py::dict LoadTable(Board& board, const py::object& path, const std::string& model,
                   const py::object& origin) {
  const std::string file = PathText(path);
  const TableModel tableModel = ParseTableModel(model);
  const std::string journalled =
      origin.is_none() ? "python load_table " + file : py::str(origin).cast<std::string>();
  // The table walk looks at Ctrl-C before every write; the operation holds the board, so no
  // callback runs in it.
  Interrupts interrupts;
  Result<TableReport> loaded = board.Run([&](BenchSession& s) {
    return s.LoadTable(file, tableModel, journalled, [&] { return interrupts(); });
  });
  const TableReport report = Take(std::move(loaded));
  const std::string sent = std::to_string(report.registerWrites) + " register writes sent to bus " +
                           HexText(static_cast<unsigned>(report.busAddress), 2) + " (" +
                           std::to_string(2 * report.registerWrites) + " frames)";
  if (report.stopped) {
    interrupts.RaiseIfRaised("interrupted: " + sent + "; the rest of " + file + " was not sent");
    Raise(FailureKind::kInterrupted,
          "interrupted: " + sent + "; the rest of " + file + " was not sent");
  }
  py::dict d;
  d["register_writes"] = report.registerWrites;
  d["frames"] = 2 * report.registerWrites;
  d["bus"] = report.busAddress;
  return d;
}

py::dict Ptz(Board& board, const std::string& move, const py::object& speed, const py::object& hold,
             const py::object& address) {
  const std::optional<int> command = PtzMoveCommand(move);
  if (!command) {
    std::string names;
    for (const PtzMove& m : PtzMoves()) names += (names.empty() ? "" : ", ") + std::string(m.name);
    Raise(FailureKind::kInvalid, "unknown PTZ move '" + move + "' (" + names + ")");
  }
  const long long pace = WholeNumber(speed, "speed");
  if (pace < 0 || pace > 0xFF) Raise(FailureKind::kInvalid, "speed is 0..255");
  const long long head = WholeNumber(address, "address");
  if (head < 0 || head > 0xFF) Raise(FailureKind::kInvalid, "address is 0..255");
  const std::chrono::milliseconds held =
      Seconds(hold, "hold").value_or(std::chrono::milliseconds(-1));
  if (held.count() < 0 || held > std::chrono::minutes(10))
    Raise(FailureKind::kInvalid, "hold is 0 to 600 seconds");
  Interrupts interrupts;
  // The release always follows the press, also after Ctrl-C: the head must not keep moving.
  const PtzReport report = Take(board.Run([&](BenchSession& s) {
    return s.Ptz(*command, static_cast<int>(pace), static_cast<int>(head), held,
                 [&] { return interrupts(); });
  }));
  if (report.interrupted) {
    const std::string what = move + " interrupted after " + std::to_string(report.held.count()) +
                             " of " + std::to_string(held.count()) +
                             " ms; the stop was sent: " + report.stopBytes;
    interrupts.RaiseIfRaised(what);
    Raise(FailureKind::kInterrupted, what);
  }
  py::dict d;
  d["press"] = report.pressBytes;
  d["stop"] = report.stopBytes;
  d["held"] = static_cast<double>(report.held.count()) / 1000.0;
  return d;
}

// One journal entry with its origin's text, as a script reads it.
struct JournalRecord {
  // Both members are copies. The entry's own origin is only what the journal resolves to text, so
  // the text is fetched while the journal is at hand, and the record can then be read without it.
  JournalEntry entry;
  std::string origin;
};

std::vector<JournalRecord> Journal(Board& board) {
  return board.Run([](BenchSession& s) {
    const RegisterJournal& journal = s.Journal();
    std::vector<JournalRecord> records;
    for (const JournalEntry& e : journal.Entries())
      records.push_back({e, journal.OriginText(e.origin)});
    return records;
  });
}

std::string JournalTable(Board& board, const py::object& bus) {
  const long long device = WholeNumber(bus, "bus");
  // Tested before the casts to eight bits below, where 0x160 would turn into 0x60 and show the
  // table of another bus.
  if (device < 0 || device > 0xFF) Raise(FailureKind::kInvalid, "bus is 0..0xFF");
  return board.Run([device](BenchSession& s) {
    const CameraState camera = s.Camera();
    // The camera's text stays empty while its type is not known; the table can be written without
    // it, as the values come from the journal alone.
    const TableHeader header{std::chrono::system_clock::now(), static_cast<std::uint8_t>(device),
                             camera.known ? CameraIdentityText(camera.identity) : std::string()};
    // Shadow holds the last value per register and not the single entries, so a register written
    // five times gives one line.
    return RegisterTableText(s.Journal().Shadow(static_cast<std::uint8_t>(device)), header);
  });
}

}  // namespace

void BindBoardSettings(py::module_& m, BoardClass& board) {
  py::class_<JournalRecord>(m, "JournalEntry",
                            "One register write the board sent (or a note between them).")
      .def_property_readonly(
          "time", [](const JournalRecord& r) { return UtcDateTime(r.entry.time); },
          "When both frames of the write had gone out, as an aware datetime in UTC.")
      .def_property_readonly("bus", [](const JournalRecord& r) { return r.entry.bus; })
      .def_property_readonly("register", [](const JournalRecord& r) { return r.entry.reg; })
      .def_property_readonly("value", [](const JournalRecord& r) { return r.entry.value; })
      .def_readonly("origin", &JournalRecord::origin,
                    "What made it ('python write_register', 'Profile day', ...), or a note's text.")
      .def_property_readonly(
          "note", [](const JournalRecord& r) { return r.entry.note; },
          "True for a note (a camera change): bus, register and value mean nothing.")
      .def_property_readonly(
          "table_line", [](const JournalRecord& r) { return JournalTableLine(r.entry, r.origin); },
          "The entry as a register table line that also names bus, time and origin ('' for a "
          "note).")
      .def("__repr__", [](const JournalRecord& r) {
        if (r.entry.note) return "<JournalEntry note: " + r.origin + ">";
        return "<JournalEntry bus " + HexText(r.entry.bus, 2) + " register " +
               HexText(r.entry.reg, 4) + " = " + HexText(r.entry.value, 2) + ", " + r.origin + ">";
      });

  board
      .def("set", &Set, py::arg("name"), py::arg("value"), py::kw_only(),
           py::arg("model") = py::none(), py::arg("timeout") = 5.0, py::arg("origin") = py::none(),
           R"doc(
Sends one image setting through the driver of the camera's type, with the names and ranges of
``tessaro-cli set``: brightness, contrast, saturation, sharpness (0..255), exposure (0..100),
wdr (0..255), fps, power (0 = 50 Hz, 1 = 60 Hz), color (0 = black and white, 1 = colour).

``model`` picks the driver for this call (a type code, or 'NT99141', 'OV', ...); without it the
board's own type serves, read from its video packets (up to ``timeout`` seconds) when it is
not known yet. ``origin`` is what the journal names. Returns {'register_writes', 'frames',
'bus', 'camera'}. Raises InvalidValue out of range, Unsupported when the driver has no such
setting (nothing is sent), SendError when a frame did not go out.
)doc")
      .def("write_register", &WriteRegister, py::arg("register"), py::arg("value"), py::kw_only(),
           py::arg("bus") = 0x60, py::arg("origin") = py::none(), R"doc(
Writes one sensor register (0..0xFFFF) with a value (0..0xFF) on a bus (default 0x60): two
command frames, journalled once both went out.
)doc")
      .def("load_table", &LoadTable, py::arg("path"), py::kw_only(), py::arg("model") = "base",
           py::arg("origin") = py::none(), R"doc(
Sends a register table file ("{0x3012,0x12}," per line, up to the first line that is not an
entry) with the bus of ``model`` ('base', 'nt99141' or 'ov10633'). Ctrl-C stops it before the
next write (KeyboardInterrupt, noting how many went out). Returns {'register_writes',
'frames', 'bus'}.
)doc")
      .def("apply_profile", &ApplyProfileTo, py::arg("profile"), py::kw_only(),
           py::arg("name") = py::none(), py::arg("model") = py::none(), py::arg("timeout") = 5.0,
           R"doc(
Applies a tuning profile with the driver calls of the window's controls, in their order: a
profile file (the window's INI files), or a dict of every setting (brightness, contrast,
saturation, sharpness, exposure, wdr, frame_rate or fps, power_frequency or power, color_mode
or color). A profile with a missing, unknown, repeated or out-of-range setting is refused whole
and nothing is sent. The journal names it 'Profile <name>' (the file's path by default).
)doc")
      .def(
          "init_camera",
          [](Board& b) { Check(b.Run([](BenchSession& s) { return s.InitCamera(true); })); },
          "The driver's Init: its register table file from the working folder (FileError names it "
          "when missing).")
      .def(
          "pin_model",
          [](Board& b, const py::object& model) {
            const std::optional<int> code = ModelCode(model);
            b.Run([&](BenchSession& s) { s.PinCameraType(code); });
            b.pinned = code;
          },
          py::arg("model"),
          "Uses this model's driver whatever the board says (None: the board's own type again).")
      .def("ptz", &Ptz, py::arg("move"), py::kw_only(), py::arg("speed") = 10,
           py::arg("hold") = 0.2, py::arg("address") = 0, R"doc(
Presses a PTZ move (up, down, left, right, up-left, up-right, down-left, down-right, zoom-in,
zoom-out, focus-near, focus-far, iris-open, iris-close), holds it ``hold`` seconds and sends the
stop: always, also when Ctrl-C cuts the hold short (KeyboardInterrupt is raised after the stop
went out). Returns {'press', 'stop', 'held'} with the Pelco-D bytes.
)doc")
      .def("journal", &Journal,
           "Every register write sent since the board was opened, oldest first (JournalEntry).")
      .def("journal_table", &JournalTable, py::arg("bus") = 0x60, R"doc(
The last value written to each register of ``bus`` as a register table text, in the order of
their last writes, that load_table() and tessaro-cli load-table read back ('' when nothing
was written to that bus).
)doc")
      .def(
          "journal_csv",
          [](Board& b) {
            return b.Run(
                [](BenchSession& s) { return JournalCsv(s.Journal(), s.Journal().Entries()); });
          },
          "The journal as CSV: time (UTC), bus, register, value, origin.")
      .def(
          "clear_journal", [](Board& b) { b.Run([](BenchSession& s) { s.Journal().Clear(); }); },
          "Forgets the entries; the last values of each register (journal_table) stay.");
}

}  // namespace tessaro::python
