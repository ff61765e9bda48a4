// tessaro.Frame, tessaro.Reference and tessaro.Measurement: the pixels of a shown frame without a
// copy, the snapshot's colour conversion, snapshot files and the picture measurements.
#include "python/frame_object.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/errors.h"
#include "quality/chart_colour.h"
#include "quality/edge_sfr.h"
#include "video/bmp_writer.h"
#include "video/frame_measure.h"
#include "video/reference_picture.h"
#include "video/uyvy_convert.h"

namespace tessaro::python {
namespace py = pybind11;
namespace {

using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// Null for a frame that holds no storage, so an empty shared_ptr is not dereferenced.
const std::uint8_t* Data(const FrameCopy& frame) {
  return frame.pixels ? frame.pixels->data() : nullptr;
}

// The frame's UYVY bytes as a read-only (height, width, 2) array over the frame's own storage:
// the capsule keeps the storage (and so the array's memory) alive as long as the array lives.
py::array PixelArray(const FrameCopy& frame) {
  // Each read of the property builds a new array object, but all of them look at the same bytes.
  const py::ssize_t width = frame.geometry.width;
  const py::ssize_t height = frame.geometry.height;
  // Copies the shared_ptr, not the pixels: the heap copy is one more owner of the storage.
  auto* owner = new Pixels(frame.pixels);
  // NumPy drops the capsule together with the last array or view based on it; the deleter then
  // gives up this owner's share.
  py::capsule base(owner, [](void* held) { delete static_cast<Pixels*>(held); });
  // Strides in bytes for row, pixel and byte: a 1280 pixel wide frame steps 2560, 2 and 1. Passing
  // a base makes pybind11 refer to the memory; without one it would copy the pixels.
  py::array array(py::dtype::of<std::uint8_t>(), {height, width, py::ssize_t{2}},
                  {width * 2, py::ssize_t{2}, py::ssize_t{1}}, Data(frame), base);
  // pybind11 marks an array over a foreign base writeable. The storage is const and shared with
  // the frame and its other arrays, so a write through one would show in all of them.
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// An array `out` may be written into: uint8, C order, writeable, of exactly `shape`.
bool Fits(const py::array& out, std::initializer_list<py::ssize_t> shape) {
  // Kind 'u' with one byte per item is uint8 alone: bool has kind 'b' and int8 has kind 'i'.
  if (out.dtype().kind() != 'u' || out.itemsize() != 1 || !out.writeable()) return false;
  // The conversion writes one contiguous run of bytes, so a transposed or strided view cannot
  // serve. Comparing the number of axes here also keeps the loop below from asking for an axis the
  // array lacks.
  if ((out.flags() & py::array::c_style) == 0 ||
      out.ndim() != static_cast<py::ssize_t>(shape.size())) {
    return false;
  }
  py::ssize_t axis = 0;
  for (py::ssize_t size : shape) {
    // The sizes must match exactly; a larger array is refused too, as its rows would not line up
    // with the packed ones.
    if (out.shape(axis++) != size) return false;
  }
  return true;
}

// Serves both to_rgb and to_bgr, which differ in the flag alone. With an array given as out, that
// same array is filled and returned, so a script can reuse one buffer for many frames.
py::array Packed(const FrameCopy& frame, bool rgb, const py::object& out) {
  const int width = frame.geometry.width;
  const int height = frame.geometry.height;
  py::array target;
  if (out.is_none()) {
    target = py::array(py::dtype::of<std::uint8_t>(),
                       {py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{3}});
  } else {
    // The type test must come first: reinterpret_borrow does not check, and Fits relies on a real
    // array.
    if (!py::isinstance<py::array>(out) ||
        !Fits(py::reinterpret_borrow<py::array>(out), {height, width, 3})) {
      Raise(FailureKind::kInvalid, "out must be a writeable C-ordered uint8 array of shape (" +
                                       std::to_string(height) + ", " + std::to_string(width) +
                                       ", 3)");
    }
    // Borrowing takes a reference of its own, which keeps the caller's array alive while the GIL
    // is released.
    target = py::reinterpret_borrow<py::array>(out);
  }
  // Taken while the GIL is held, because mutable_data looks at the array's writeable flag and
  // throws if it is not set.
  auto* destination = static_cast<std::uint8_t*>(target.mutable_data());
  {
    // Other Python threads run during the conversion, so the block may use nothing but raw
    // pointers and plain numbers. The scope ends before the return, which handles a Python object
    // again.
    py::gil_scoped_release released;
    if (rgb) {
      UyvyToRgb(Data(frame), width, height, destination);
    } else {
      UyvyToBgr(Data(frame), width, height, destination);
    }
  }
  return target;
}

// Unlike the pixels this is a fresh, writeable array, so changing it leaves the frame's own record
// as it was.
py::array ReceivedMap(const FrameCopy& frame) {
  const int height = frame.geometry.height;
  py::array_t<bool> map({py::ssize_t{height}, py::ssize_t{2}});
  // Checks the number of dimensions and the writeable flag once, then gives access without a
  // bounds check per cell; the loop stays inside the shape made above.
  auto cells = map.mutable_unchecked<2>();
  for (int row = 0; row < height; ++row) {
    cells(row, 0) = frame.received.Marked(row, 0);
    cells(row, 1) = frame.received.Marked(row, 1);
  }
  return map;
}

// The path becomes a C++ string first, since PathText calls into Python and the writing is done
// without the GIL.
void Save(const FrameCopy& frame, const py::object& path) {
  const std::string target = PathText(path);
  std::string why;
  int written = 0;
  {
    py::gil_scoped_release released;
    written = WriteSnapshot(target.c_str(), Data(frame), frame.geometry.width,
                            frame.geometry.height, &why);
  }
  // Any result but 0 is a failure, with the reason in why. It is raised as FileError, whereas a
  // reference that cannot be loaded raises InvalidValue.
  if (written != 0) Raise(FailureKind::kFile, "cannot write " + target + ": " + why);
}

// Used by the Reference constructor and, through ReferenceFor, for a Frame passed directly as a
// reference. Nothing here is a Python object, so the GIL can stay released until the function
// returns.
std::shared_ptr<ReferencePicture> ReferenceFromFrame(const FrameCopy& frame) {
  auto reference = std::make_shared<ReferencePicture>();
  py::gil_scoped_release released;
  reference->SetFromFrame(Data(frame), frame.geometry.width, frame.geometry.height);
  return reference;
}

// The board's two geometries, the larger first.
constexpr int kGeometries[2][2] = {{1920, 1080}, {1280, 720}};

// With a size given there is one attempt; without it the board's geometries are tried in turn, the
// larger first. Each failure to load, a missing file included, ends as InvalidValue.
std::shared_ptr<ReferencePicture> LoadReference(const py::object& path, std::optional<int> width,
                                                std::optional<int> height) {
  const std::string file = PathText(path);
  // One size without the other is refused here, so the test of width alone further down is enough
  // to read both.
  if (width.has_value() != height.has_value())
    Raise(FailureKind::kInvalid, "give both width and height, or neither");
  auto reference = std::make_shared<ReferencePicture>();
  ReferenceResult loaded;
  {
    py::gil_scoped_release released;
    if (width) {
      loaded = reference->LoadFile(file, *width, *height);
    } else {
      // A snapshot of the board is of one of its two geometries.
      loaded = reference->LoadFile(file, kGeometries[0][0], kGeometries[0][1]);
      if (!loaded) {
        // The second attempt loads into a picture of its own, which replaces the first one's only
        // when it succeeds.
        ReferencePicture smaller;
        // The file is read again from the start, this time against 1280x720.
        ReferenceResult second = smaller.LoadFile(file, kGeometries[1][0], kGeometries[1][1]);
        if (second) {
          *reference = std::move(smaller);
          // Without this the failure of the first attempt would still be raised for a good
          // 1280x720 picture.
          loaded = std::move(second);
        } else if (loaded.reason.starts_with("the picture is ") &&
                   second.reason.starts_with("the picture is ")) {
          // Both attempts objected to the size, and the first reason alone would speak of one
          // geometry. It is cut at its first comma and both geometries are appended: a reason
          // beginning "the picture is 640x480," becomes "the picture is 640x480; the board's
          // frames are 1920x1080 or 1280x720". Without a comma the whole reason is kept. When
          // either attempt failed for some other cause, the first reason stands unchanged.
          loaded.reason = loaded.reason.substr(0, loaded.reason.find(',')) +
                          "; the board's frames are 1920x1080 or 1280x720";
        }
      }
    }
  }
  // Tested after the block, with the GIL held again, for both ways of loading.
  if (!loaded)
    Raise(FailureKind::kInvalid, "cannot use " + file + " as a reference: " + loaded.reason);
  return reference;
}

// The region as tessaro-cli's --roi takes it: the corner in the frame, at least one pixel, and
// all of it inside the frame (a region past the edge would be clipped or empty without a word).
std::optional<FrameRegion> Region(const py::object& roi, const FrameGeometry& geometry) {
  // An empty result stands for the whole frame; Mtf and ChartColour fill in the full rectangle,
  // while Measure hands the empty value on.
  if (roi.is_none()) return std::nullopt;
  constexpr const char* kUsage = "roi is (x, y, width, height) in frame pixels";
  // A string is a sequence too, so "1234" would otherwise pass as four items. The length is asked
  // for last, because an object without one would raise Python's own error instead of this usage
  // text.
  if (!py::isinstance<py::sequence>(roi) || py::isinstance<py::str>(roi) || py::len(roi) != 4) {
    // Something of the wrong form is a TypeError; four numbers that do not suit the frame are an
    // InvalidValue, raised below.
    throw py::type_error(std::string(kUsage) + ", not " + py::repr(roi).cast<std::string>());
  }
  const py::sequence items = roi.cast<py::sequence>();
  constexpr const char* kParts[] = {"x", "y", "width", "height"};
  long long v[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    // The part's name goes along so that an error can say which of the four was wrong.
    v[i] = WholeNumber(items[i], std::string("roi ") + kParts[i]);
  }
  // The first two values are the corner, where 0 is allowed; the last two are the size, which
  // starts at 1.
  for (std::size_t i = 0; i < 2; ++i) {
    if (v[i] < 0) {
      Raise(FailureKind::kInvalid, std::string("roi ") + kParts[i] + " " + std::to_string(v[i]) +
                                       " is negative (0, 0 is the frame's top left pixel)");
    }
  }
  for (std::size_t i = 2; i < 4; ++i) {
    if (v[i] < 1) {
      Raise(FailureKind::kInvalid, std::string("roi ") + kParts[i] + " " + std::to_string(v[i]) +
                                       ": the region must be at least one pixel wide and high");
    }
  }
  // The sum is the first column or row after the region, so it may equal the frame's size. In a
  // 1280 wide frame x 1200 with width 80 gives 1280 and is accepted; width 81 gives 1281 and is
  // refused.
  if (v[0] + v[2] > geometry.width || v[1] + v[3] > geometry.height) {
    Raise(FailureKind::kInvalid, "the region " + std::to_string(v[0]) + "," + std::to_string(v[1]) +
                                     "," + std::to_string(v[2]) + "," + std::to_string(v[3]) +
                                     " reaches past the " + std::to_string(geometry.width) + "x" +
                                     std::to_string(geometry.height) + " frame");
  }
  return FrameRegion{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                     static_cast<int>(v[3])};
}

// The reference a measurement compares with: a Reference, a Frame, or a file of the frame's size.
std::shared_ptr<ReferencePicture> ReferenceFor(const FrameCopy& frame,
                                               const py::object& reference) {
  // Null means that no reference was given: Measure goes on without PSNR, while Difference
  // refuses.
  if (reference.is_none()) return nullptr;
  // Shares the script's own object instead of copying its picture, and the shared_ptr holds it
  // during the measurement.
  if (py::isinstance<ReferencePicture>(reference))
    return reference.cast<std::shared_ptr<ReferencePicture>>();
  // Builds a new reference on each call. A script that compares many frames with the same one
  // saves this work by making a Reference once.
  if (py::isinstance<FrameCopy>(reference))
    return ReferenceFromFrame(reference.cast<const FrameCopy&>());
  // Whatever is left is taken as a path, so an unsuitable object fails in os.fspath with a
  // TypeError. Giving the frame's size skips the trial of both geometries.
  return LoadReference(reference, frame.geometry.width, frame.geometry.height);
}

// A Reference or a Frame brings its own size, which may be the board's other geometry: a 1920x1080
// reference for a 1280x720 frame is refused here, before any pixels are compared. Both Measure and
// Difference call this while they still hold the GIL.
void CheckGeometry(const FrameCopy& frame, const ReferencePicture& reference) {
  if (reference.Width() != frame.geometry.width || reference.Height() != frame.geometry.height) {
    Raise(FailureKind::kInvalid, "the reference is " + std::to_string(reference.Width()) + "x" +
                                     std::to_string(reference.Height()) + ", the frame " +
                                     std::to_string(frame.geometry.width) + "x" +
                                     std::to_string(frame.geometry.height));
  }
}

// The slanted-edge MTF of the region as a dict; a region without one clear edge raises.
py::dict Mtf(const FrameCopy& frame, const py::object& roi) {
  // Region reads Python objects and may raise, so it has to run before the GIL is released.
  const std::optional<FrameRegion> region = Region(roi, frame.geometry);
  EdgeSfr r;
  {
    py::gil_scoped_release released;
    // A meter per call: threads that measure at the same time share no working state.
    EdgeSfrMeter meter;
    meter.Measure(Data(frame), frame.geometry.width, frame.geometry.height,
                  region.value_or(FrameRegion{0, 0, frame.geometry.width, frame.geometry.height}),
                  r);
  }
  // The meter reports an unusable region in its result, not by an exception. No figure is read
  // before this test, and the lists and dicts below need the GIL, which is held again here.
  if (!r.ok) Raise(FailureKind::kInvalid, r.problem);
  py::list curve;
  // One (cycles per pixel, MTF) pair per point, in the order the meter gives them.
  for (const SfrPoint& p : r.curve) curve.append(py::make_tuple(p.cyclesPerPixel, p.mtf));
  py::dict d;
  d["mtf50"] = r.mtf50;
  d["mtf_nyquist_half"] = r.mtfHalfNyquist;
  d["edge_angle_deg"] = r.angleDeg;
  d["edge"] = r.vertical ? "vertical" : "horizontal";
  d["mtf_curve"] = curve;
  d["esf"] = r.esf;
  d["lsf"] = r.lsf;
  d["dark_level"] = r.darkLevel;
  d["bright_level"] = r.brightLevel;
  // The region comes from the result, not from the argument, so it is filled in for a call without
  // roi as well.
  d["region"] = py::make_tuple(r.region.x, r.region.y, r.region.width, r.region.height);
  return d;
}

// The colour checker's error under the region as a dict; a region that is no chart raises.
py::dict ChartColour(const FrameCopy& frame, const py::object& roi) {
  // Checked against the frame before the GIL is released, as in Mtf.
  const std::optional<FrameRegion> region = Region(roi, frame.geometry);
  ChartColourError e;
  {
    py::gil_scoped_release released;
    e = MeasureChartColour(
        Data(frame), frame.geometry.width, frame.geometry.height,
        region.value_or(FrameRegion{0, 0, frame.geometry.width, frame.geometry.height}));
  }
  // A region that is no chart is reported through ok; the patches and the worst patch's index are
  // read after this test.
  if (!e.ok) Raise(FailureKind::kInvalid, e.problem);
  // The differences are given twice: as a plain list for quick arithmetic, and inside each patch's
  // dict beside its colours and area.
  py::list deltas, patches;
  for (int i = 0; i < kCheckerPatches; ++i) {
    // The same index selects the reading and the name in the table, so both must keep one patch
    // order.
    const PatchReading& p = e.patches[static_cast<std::size_t>(i)];
    deltas.append(p.deltaE);
    py::dict patch;
    patch["name"] = std::string(kCheckerPatchTable[static_cast<std::size_t>(i)].name);
    patch["rgb"] = py::make_tuple(p.r, p.g, p.b);
    patch["lab"] = py::make_tuple(p.measured.l, p.measured.a, p.measured.b);
    patch["reference_lab"] = py::make_tuple(p.reference.l, p.reference.a, p.reference.b);
    patch["delta_e"] = p.deltaE;
    patch["area"] = py::make_tuple(p.area.x, p.area.y, p.area.width, p.area.height);
    patches.append(patch);
  }
  py::dict d;
  d["delta_e"] = deltas;
  d["delta_e_mean"] = e.deltaEMean;
  d["delta_e_max"] = e.deltaEMax;
  // An index into the name table, turned into the patch's name for the script.
  d["worst_patch"] = std::string(kCheckerPatchTable[static_cast<std::size_t>(e.worstPatch)].name);
  d["white_balance_error"] = e.whiteBalanceError;
  d["red_gain"] = e.redGain;
  d["blue_gain"] = e.blueGain;
  d["patches"] = patches;
  return d;
}

// Everything that touches Python or can refuse an argument comes first: the region, the reference,
// then the sizes. The measurement follows without the GIL.
FrameMeasurement Measure(const FrameCopy& frame, const py::object& roi,
                         const py::object& reference) {
  const std::optional<FrameRegion> region = Region(roi, frame.geometry);
  const std::shared_ptr<ReferencePicture> picture = ReferenceFor(frame, reference);
  if (picture) CheckGeometry(frame, *picture);
  FrameMeasurement result;
  // Stays released to the end of the function. The result is a plain struct, which pybind11
  // converts after the GIL has been taken back.
  py::gil_scoped_release released;
  FrameMeasure measure(frame.geometry.width);
  // The region goes in as an optional, and the reference as a pointer that is null when there is
  // none.
  measure.Measure(Data(frame), frame.geometry.width, frame.geometry.height, region, picture.get(),
                  result);
  return result;
}

py::array Difference(const FrameCopy& frame, const py::object& reference, int gain) {
  // Tested first, so that a bad gain is refused before a reference file is read.
  if (gain < 1) Raise(FailureKind::kInvalid, "gain is 1 or more");
  const std::shared_ptr<ReferencePicture> picture = ReferenceFor(frame, reference);
  // None reaches this point as a null pointer; unlike measure(), there is nothing to compute
  // without a reference.
  if (!picture) Raise(FailureKind::kInvalid, "a difference needs a reference");
  CheckGeometry(frame, *picture);
  const int width = frame.geometry.width;
  const int height = frame.geometry.height;
  py::array_t<std::uint8_t> result({py::ssize_t{height}, py::ssize_t{width}});
  // The pointer is fetched while the GIL is held; the loop below then writes through it without
  // touching the array object.
  std::uint8_t* out = result.mutable_data();
  {
    py::gil_scoped_release released;
    // The difference picture is made as UYVY, two bytes per pixel: 1,843,200 bytes for 1280x720,
    // of which the 921,600 Y bytes go into the result.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 2);
    FrameMeasure measure(width);
    if (measure.DifferencePicture(Data(frame), width, height, *picture, gain, grey.data())) {
      // Y is the second byte of each pair, so pixel 0 comes from grey[1], pixel 1 from grey[3].
      // The U and V bytes are left behind.
      for (std::size_t i = 0; i < grey.size() / 2; ++i) out[i] = grey[2 * i + 1];
    }
  }
  return result;
}

// Decides by the basis, not by the value, so that a figure computed without a reference cannot
// pass for a measured one. An infinite value, from identical pictures, goes through as a float.
py::object Psnr(const FrameMeasurement& m, double value) {
  if (m.psnrBasis == PsnrBasis::kNone) return py::none();
  return py::float_(value);
}

// These names are part of what scripts see, in psnr_basis and in as_dict(). Null stands for no
// reference and must be turned into None by the caller, since it cannot be made a string.
const char* BasisName(PsnrBasis basis) {
  switch (basis) {
    case PsnrBasis::kFrameY:
      return "frame-y";
    case PsnrBasis::kRgbLuma:
      return "rgb-luma";
    case PsnrBasis::kNone:
      break;
  }
  return nullptr;
}

// Used for ChannelStats.as_dict() and for each channel inside a measurement's dict. The keys
// repeat the attribute names given in BindFrames, so a new field has to be added in both places.
py::dict StatsDict(const ChannelStats& s) {
  py::dict d;
  d["count"] = s.count;
  d["mean"] = s.mean;
  d["sigma"] = s.sigma;
  d["min"] = s.min;
  d["max"] = s.max;
  d["at_zero"] = s.atZero;
  d["at_full"] = s.atFull;
  d["zero_share"] = s.zeroShare;
  d["full_share"] = s.fullShare;
  return d;
}

// Its keys match the attributes of Measurement, with the channels as dicts of their own instead of
// ChannelStats objects.
py::dict MeasurementDict(const FrameMeasurement& m) {
  py::dict d;
  d["region"] = py::make_tuple(m.region.x, m.region.y, m.region.width, m.region.height);
  // Pointers into the measurement, so no statistics are copied; they are used within this call,
  // while it is alive. The table's order is also the order of the keys.
  const std::pair<const char*, const ChannelStats*> channels[] = {
      {"y", &m.y}, {"u", &m.u}, {"v", &m.v}, {"r", &m.r}, {"g", &m.g}, {"b", &m.b}};
  for (const auto& [name, stats] : channels) d[name] = StatsDict(*stats);
  d["snr_y"] = m.snrY;
  d["focus"] = m.focus;
  d["focus_pixels"] = m.focusPixels;
  d["row_banding"] = m.rowBanding;
  // Both arms are wrapped in py::object because the conditional needs one common type, which str
  // and none do not have.
  d["psnr_basis"] =
      BasisName(m.psnrBasis) ? py::object(py::str(BasisName(m.psnrBasis))) : py::object(py::none());
  d["psnr_y"] = Psnr(m, m.psnrY);
  d["psnr_rgb"] = Psnr(m, m.psnrRgb);
  return d;
}

// Missing is given the height so that it counts the frame's own rows, at most two half lines for
// each: 1440 for a frame of 720 rows.
std::string FrameRepr(const FrameCopy& frame) {
  return "<tessaro.Frame #" + std::to_string(frame.number) + " " +
         std::to_string(frame.geometry.width) + "x" + std::to_string(frame.geometry.height) + ", " +
         std::to_string(frame.received.Missing(frame.geometry.height)) + " half lines missing>";
}

}  // namespace

// Calls into Python, so the GIL must be held.
py::object UtcDateTime(std::chrono::system_clock::time_point time) {
  const py::module_ datetime = py::module_::import("datetime");
  // At today's distance from the epoch a double resolves about a quarter of a microsecond, finer
  // than the microseconds a datetime keeps.
  const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
  // Passing the time zone makes the result aware; without it fromtimestamp would give a naive
  // value in the machine's local time.
  return datetime.attr("datetime")
      .attr("fromtimestamp")(seconds, datetime.attr("timezone").attr("utc"));
}

// Needs the GIL, so callers convert the path before they release it.
std::string PathText(const py::object& path) {
  // Returns a str or bytes as it is and asks a path object for its text; anything else raises
  // Python's TypeError from here.
  const py::object text = py::module_::import("os").attr("fspath")(path);
  // What remains to refuse is bytes, which fspath lets through.
  if (!py::isinstance<py::str>(text))
    Raise(FailureKind::kInvalid, "a path is a str or os.PathLike of str");
  return text.cast<std::string>();
}

// pybind11 looks up a class when a value is converted, not when a method is bound, so the classes
// may refer to ones registered further down, as the Reference constructor does with Frame. All
// must be registered before a script makes its first call.
void BindFrames(py::module_& m) {
  py::class_<ChannelStats>(
      m, "ChannelStats",
      "Statistics of one channel (Y, U, V, or the snapshot's R, G, B) over a region.")
      .def_readonly("count", &ChannelStats::count,
                    "Samples: the region's pixels; for U and V its pixel pairs.")
      .def_readonly("mean", &ChannelStats::mean)
      .def_readonly("sigma", &ChannelStats::sigma, "Population standard deviation.")
      .def_readonly("min", &ChannelStats::min)
      .def_readonly("max", &ChannelStats::max)
      .def_readonly("at_zero", &ChannelStats::atZero, "Samples at 0.")
      .def_readonly("at_full", &ChannelStats::atFull, "Samples at 255.")
      .def_readonly("zero_share", &ChannelStats::zeroShare, "at_zero / count, 0 to 1.")
      .def_readonly("full_share", &ChannelStats::fullShare, "at_full / count, 0 to 1.")
      .def("as_dict", &StatsDict)
      .def("__repr__", [](const ChannelStats& s) {
        // snprintf cuts a text that does not fit and still ends it with a zero, so a very long
        // number shortens the repr and does not overrun the buffer.
        char text[160];
        std::snprintf(text, sizeof text, "<ChannelStats mean %.3f sigma %.3f min %d max %d>",
                      s.mean, s.sigma, s.min, s.max);
        return std::string(text);
      });

  // The channels are bound as references into the measurement, and pybind11 keeps the measurement
  // alive as long as a script holds one of them.
  py::class_<FrameMeasurement>(m, "Measurement", R"doc(
The picture measurements of a frame over a region, computed in one pass by the core's
picture measurement code: statistics of Y, U, V and of the snapshot's R, G, B with their
clipping, the luma signal-to-noise ratio, the focus score (mean squared 3x3 Sobel gradient of
Y over the region's interior) and PSNR against a reference.
)doc")
      .def_property_readonly(
          "region",
          [](const FrameMeasurement& x) {
            // A plain tuple, made on each read, spares a Python class for the region and can be
            // passed back as roi.
            return py::make_tuple(x.region.x, x.region.y, x.region.width, x.region.height);
          },
          "The region measured, (x, y, width, height), after limiting it to the frame.")
      .def_readonly("y", &FrameMeasurement::y, "Y (luma) over the region.")
      .def_readonly("u", &FrameMeasurement::u, "U over the region's pixel pairs.")
      .def_readonly("v", &FrameMeasurement::v, "V over the region's pixel pairs.")
      .def_readonly("r", &FrameMeasurement::r, "The snapshot's R over the region.")
      .def_readonly("g", &FrameMeasurement::g, "The snapshot's G over the region.")
      .def_readonly("b", &FrameMeasurement::b, "The snapshot's B over the region.")
      .def_readonly(
          "snr_y", &FrameMeasurement::snrY,
          "20 log10(mean / sigma) of Y in dB: inf for a flat region with light in it, -inf "
          "when the mean is 0, 0 for an empty region.")
      .def_readonly(
          "focus", &FrameMeasurement::focus,
          "Mean of Gx^2 + Gy^2 (3x3 Sobel on Y) over the region's interior; 0 below 3x3 pixels.")
      .def_readonly("focus_pixels", &FrameMeasurement::focusPixels,
                    "The interior pixels the focus score averages.")
      .def_readonly("row_banding", &FrameMeasurement::rowBanding,
                    "Standard deviation of Y's row means about their straight line, in codes: "
                    "horizontal bands such as mains flicker; 0 below 3 rows.")
      .def_property_readonly(
          "psnr_basis",
          [](const FrameMeasurement& x) -> py::object {
            // The name is null without a reference, so it is tested before a Python string is made
            // of it.
            const char* name = BasisName(x.psnrBasis);
            return name ? py::object(py::str(name)) : py::object(py::none());
          },
          "What PSNR compared: 'frame-y' (the Y bytes of a reference frame), 'rgb-luma' (BT.601 "
          "luma of R, G, B against a loaded file), or None without a reference.")
      .def_property_readonly(
          "psnr_y", [](const FrameMeasurement& x) { return Psnr(x, x.psnrY); },
          "PSNR of luma in dB (peak 255), inf when identical; None without a reference.")
      .def_property_readonly(
          "psnr_rgb", [](const FrameMeasurement& x) { return Psnr(x, x.psnrRgb); },
          "PSNR of R, G and B pooled, in dB; None without a reference.")
      .def("as_dict", &MeasurementDict, "Every figure as a dict, channels as nested dicts.")
      .def("__repr__", [](const FrameMeasurement& x) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "<Measurement of (%d, %d, %d, %d): Y mean %.3f sigma %.3f, focus %.1f>",
                      x.region.x, x.region.y, x.region.width, x.region.height, x.y.mean, x.y.sigma,
                      x.focus);
        return std::string(text);
      });

  // The shared_ptr holder lets ReferenceFor take a share of the script's object; with pybind11's
  // default holder that cast would fail.
  py::class_<ReferencePicture, std::shared_ptr<ReferencePicture>>(m, "Reference", R"doc(
A picture that frames are compared with (PSNR, the difference picture): made from a Frame
(its Y and its snapshot R, G, B), or loaded from a BMP or PNG snapshot with Reference.load().
)doc")
      .def(py::init(&ReferenceFromFrame), py::arg("frame"), "A reference of this frame's picture.")
      .def_static("load", &LoadReference, py::arg("path"), py::arg("width") = py::none(),
                  py::arg("height") = py::none(), R"doc(
Loads a 24-bit BMP or 8-bit RGB/RGBA PNG snapshot as a reference. Without width and height it
must be 1920x1080 or 1280x720, the board's geometries. A file that is missing, malformed, of
another size or depth raises InvalidValue with the reason.
)doc")
      .def_property_readonly("width", &ReferencePicture::Width)
      .def_property_readonly("height", &ReferencePicture::Height)
      .def_property_readonly(
          "from_frame", &ReferencePicture::HasFrameY,
          "True when made from a frame (PSNR compares Y bytes), False for a file "
          "(PSNR compares the luma of R, G, B).")
      .def("__repr__", [](const ReferencePicture& r) {
        return "<tessaro.Reference " + std::to_string(r.Width()) + "x" +
               std::to_string(r.Height()) + (r.HasFrameY() ? " from a frame>" : " from a file>");
      });

  // The default holder is enough here: the pixels have shared ownership of their own, so an array
  // made from them outlives the Frame object.
  py::class_<FrameCopy>(m, "Frame", R"doc(
One frame the board sent, as the display thread handed it on. Frames come from
Board.next_frame(), Board.frames() and Board.snapshot().

The pixels stay in the frame's own storage (one copy from the receive buffer, none into
NumPy); ``pixels`` is a read-only view of it.
)doc")
      .def_readonly("number", &FrameCopy::number,
                    "Its place among the frames completed since the video started (1, 2, ...).")
      .def_property_readonly(
          "time", [](const FrameCopy& f) { return UtcDateTime(f.completed); },
          "When its last packet arrived, as an aware datetime in UTC.")
      .def_property_readonly(
          "timestamp",
          [](const FrameCopy& f) {
            // The same conversion as in UtcDateTime, so both properties name one instant; this one
            // is not rounded to whole microseconds.
            return std::chrono::duration<double>(f.completed.time_since_epoch()).count();
          },
          "The same as seconds since the epoch.")
      .def_property_readonly(
          "width", [](const FrameCopy& f) { return f.geometry.width; }, "1280 or 1920.")
      .def_property_readonly(
          "height", [](const FrameCopy& f) { return f.geometry.height; }, "720 or 1080.")
      .def_property_readonly("pixels", &PixelArray, R"doc(
The UYVY bytes as a read-only uint8 array of shape (height, width, 2), without a copy:
``pixels[r, x, 1]`` is the Y of pixel x, ``pixels[r, x, 0]`` its pair's U (x even) or V
(x odd). ``pixels[..., 1]`` is the luma plane. Copy it (``.copy()``) to change it.
)doc")
      .def_property_readonly("received", &ReceivedMap, R"doc(
Which half lines the frame received: a bool array of shape (height, 2), ``received[r, 0]``
for the left half of row r and ``received[r, 1]`` for its right half. A half line not
received holds what the buffer had before. The first frame after a start lacks what was sent
before the start, and the last row of every frame arrives with the next one.
)doc")
      .def_property_readonly(
          "missing_half_lines",
          [](const FrameCopy& f) { return f.received.Missing(f.geometry.height); },
          "The half lines of rows 0..height-1 the frame did not receive.")
      .def(
          "to_rgb", [](const FrameCopy& f, const py::object& out) { return Packed(f, true, out); },
          py::arg("out") = py::none(), R"doc(
The picture as R, G, B: a uint8 array of shape (height, width, 3), by the snapshot's own
conversion (the BMP's pixels exactly). ``out``: an array of that shape to write into instead.
)doc")
      .def(
          "to_bgr", [](const FrameCopy& f, const py::object& out) { return Packed(f, false, out); },
          py::arg("out") = py::none(), "The same in B, G, R order, as OpenCV takes it.")
      .def("save", &Save, py::arg("path"), R"doc(
Writes the frame as a snapshot: a PNG for a name ending in .png, else a 24-bit BMP, through a
temporary file renamed over the target. A device, FIFO, directory, socket or symbolic link at
the path is refused (FileError) and left alone.
)doc")
      .def("measure", &Measure, py::arg("roi") = py::none(), py::arg("reference") = py::none(),
           R"doc(
Measures the picture over ``roi`` ((x, y, width, height); None: the whole frame) and returns a
Measurement. ``reference``: a Reference, a Frame, or a BMP/PNG file of this frame's size; with
it the measurement has PSNR.
)doc")
      .def("mtf", &Mtf, py::arg("roi") = py::none(), R"doc(
The slanted-edge MTF (ISO 12233 e-SFR) of ``roi`` ((x, y, width, height); None: the whole
frame), which must hold one straight edge a few degrees off upright or level: a dict with
mtf50 and mtf_nyquist_half (cycles per pixel, MTF at 0.25), edge_angle_deg, edge ("vertical"
or "horizontal"), mtf_curve ((cycles per pixel, MTF) from 0 to 1 in steps of 0.01), esf and
lsf (quarter-pixel bins), dark_level, bright_level and region. A region without one clear edge
raises InvalidError saying so.
)doc")
      .def("colour_error", &ChartColour, py::arg("roi") = py::none(), R"doc(
The colour error of a 24-patch colour checker that ``roi`` covers from the outer corner of dark
skin (top left) to that of black (bottom right): a dict with delta_e (the 24 CIEDE2000
differences from the published sRGB D65 values, row by row), delta_e_mean, delta_e_max,
worst_patch, white_balance_error (the neutral patches' mean a*, b* distance), red_gain,
blue_gain and patches (name, rgb, lab, reference_lab, delta_e, area of each). A region whose
bottom row does not run from white to black raises InvalidError.
)doc")
      .def("difference", &Difference, py::arg("reference"), py::arg("gain") = 1, R"doc(
|Y - reference Y| times ``gain`` (at most 255) as a uint8 array of shape (height, width), the
window's difference picture. ``reference`` as for measure().
)doc")
      .def("__repr__", &FrameRepr);
}

}  // namespace tessaro::python
