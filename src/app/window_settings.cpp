// The window's remembered choices in an INI file through QSettings, read strictly, and the
// place of the window fitted to a screen.
#include "app/window_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/file_io.h"

namespace tessaro {
namespace {

// Load and Save share these keys and must agree on the form of each value: what Save writes is
// what the strict readers below accept. Load first checks the path, then QSettings' status, then
// takes each key by itself, so one bad entry costs only its own choice. No state is held beyond
// the file's name; Load, Save and Clear each open their own QSettings. Load hands out the geometry
// as stored, and fitting it to the screens from AvailableScreenAreas is a separate step through
// FitOnScreen.
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kEnglishKey = "window/english";
constexpr const char* kAdapterKey = "link/adapter";
constexpr const char* kSnapshotFolderKey = "snapshot/folder";
constexpr const char* kSnapshotFormatKey = "snapshot/format";
constexpr const char* kOverlayKey = "video/overlay";
constexpr const char* kAudioKey = "audio/on";
constexpr const char* kZoomKey = "instruments/zoom";
constexpr const char* kMarksKey = "instruments/marks";
constexpr const char* kScopesKey = "instruments/scopes";
constexpr const char* kMeasureKey = "instruments/measure";
constexpr const char* kRegionKey = "instruments/region";

// A value as Save writes it: "true" or "false" in the file (a bool while QSettings still holds
// what this process wrote). Anything else ("xx", "17", "1") is no choice at all.
bool ReadBool(const QSettings& settings, const char* key, bool fallback) {
  // A missing key gives an invalid QVariant, which is neither type tested below and so ends in the
  // fallback.
  const QVariant value = settings.value(key);
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() != QMetaType::QString) return fallback;
  const QString text = value.toString();
  if (text == "true") return true;
  if (text == "false") return false;
  return fallback;
}

// A whole number written by Save: its digits alone.
std::optional<int> ReadInt(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  if (value.typeId() == QMetaType::Int) return value.toInt();
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString();
  bool ok = false;
  const int number = text.toInt(&ok);
  // toInt skips surrounding spaces and takes a leading plus, so " 2" and "+2" convert without
  // error and have to be refused here.
  if (!ok || text.trimmed() != text || text.startsWith('+')) return std::nullopt;
  return number;
}

// Why `file` cannot be read as settings; empty when it can, or is not there yet.
QString UnusableReason(const QString& file) {
  struct stat info {};
  if (::stat(file.toLocal8Bit().constData(), &info) != 0) return {};  // absent: a first start
  // Opened without blocking and only as a regular file: a FIFO there would hang the start.
  std::string why;
  const int fd = OpenRegularFileDescriptor(file.toStdString(), &why);
  if (fd < 0) return QString::fromStdString(why);
  ::close(fd);
  // The descriptor only proved that the file can be opened; QSettings opens it again by its path.
  return {};
}

}  // namespace

QString WindowSettings::DefaultFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/tessaro/tessaro.conf";
}

RememberedState WindowSettings::Load() const {
  RememberedState state;
  state.unusable = UnusableReason(file_);
  if (!state.unusable.isEmpty()) return state;
  const QSettings settings(file_, QSettings::IniFormat);
  // The constructor has already read the file by now. A file that does not exist is no error: it
  // simply holds no keys, and each choice below falls to its default.
  if (settings.status() != QSettings::NoError) {
    state.unusable =
        settings.status() == QSettings::FormatError ? "not a settings file" : "cannot be read";
    return state;
  }
  const QVariant geometry = settings.value(kGeometryKey);
  // QSettings turns its own rectangle notation back into a QRect; other text stays a string and
  // fails the type test. isValid also refuses a rectangle without width or height.
  if (geometry.typeId() == QMetaType::QRect && geometry.toRect().isValid())
    state.geometry = geometry.toRect();
  state.english = ReadBool(settings, kEnglishKey, false);
  state.adapter = settings.value(kAdapterKey).toString();
  state.snapshotFolder = settings.value(kSnapshotFolderKey).toString();
  // Only the exact text "png" selects PNG; a missing key or any other spelling gives BMP.
  state.snapshotFormat = settings.value(kSnapshotFormatKey).toString() == "png"
                             ? SnapshotFormat::Png
                             : SnapshotFormat::Bmp;
  state.overlay = ReadBool(settings, kOverlayKey, false);
  state.audio = ReadBool(settings, kAudioKey, false);
  // A zoom the program does not know (an edited file) is the first start's.
  const std::optional<int> zoom = ReadInt(settings, kZoomKey);
  // The range is tested before the cast, with kFit as the lowest mode and kFour as the highest. A
  // mode added above kFour would be dropped here until this bound moves too.
  if (zoom && *zoom >= static_cast<int>(ZoomMode::kFit) &&
      *zoom <= static_cast<int>(ZoomMode::kFour)) {
    state.zoom = static_cast<ZoomMode>(*zoom);
  }
  state.marks = ReadBool(settings, kMarksKey, false);
  state.scopes = ReadBool(settings, kScopesKey, false);
  state.measure = ReadBool(settings, kMeasureKey, false);
  // Quoted in the file it is one text; an edited file without the quotes gives QSettings' list.
  const QVariant region = settings.value(kRegionKey);
  if (region.typeId() == QMetaType::QString) {
    state.region = ParseRegionSetting(region.toString());
  } else if (region.typeId() == QMetaType::QStringList) {
    // Unquoted 10,20,30,40 arrives as four strings; joining them restores the text the parser
    // expects.
    state.region = ParseRegionSetting(region.toStringList().join(','));
  }
  return state;
}

void WindowSettings::Save(const RememberedState& state) const {
  struct stat info {};
  // A failing stat does not stop the save, since on a first start there is no file yet and
  // QSettings creates it.
  if (::stat(file_.toLocal8Bit().constData(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  QSettings settings(file_, QSettings::IniFormat);
  if (state.geometry) {
    settings.setValue(kGeometryKey, *state.geometry);
  } else {
    // Without the removal, a place saved by an earlier run would come back at the next start.
    settings.remove(kGeometryKey);
  }
  settings.setValue(kEnglishKey, state.english);
  settings.setValue(kAdapterKey, state.adapter);
  settings.setValue(kSnapshotFolderKey, state.snapshotFolder);
  settings.setValue(kSnapshotFormatKey,
                    state.snapshotFormat == SnapshotFormat::Png ? "png" : "bmp");
  settings.setValue(kOverlayKey, state.overlay);
  settings.setValue(kAudioKey, state.audio);
  settings.setValue(kZoomKey, static_cast<int>(state.zoom));
  settings.setValue(kMarksKey, state.marks);
  settings.setValue(kScopesKey, state.scopes);
  settings.setValue(kMeasureKey, state.measure);
  if (state.region) {
    settings.setValue(kRegionKey, RegionSettingText(*state.region));
  } else {
    settings.remove(kRegionKey);
  }
  // Writes the file now instead of leaving it to the destructor.
  settings.sync();
}

void WindowSettings::Clear() const {
  QSettings settings(file_, QSettings::IniFormat);
  settings.clear();
  settings.sync();
}

// Chooses a screen, then limits the size, then the position. For 800x600 at (1500,900) on a single
// 1920x1080 screen at (0,0), the centre (1900,1200) is off the screen, the overlap of 420x180
// selects it, and the result is 800x600 at (1120,480).
QRect FitOnScreen(const QRect& remembered, const std::vector<QRect>& screens) {
  if (screens.empty()) return remembered;
  // In 64 bits: an edited file may hold any size, and right and bottom would overflow an int.
  struct Span {
    // right and bottom are exclusive, one past QRect's own right() and bottom(). An empty
    // rectangle counts as one pixel.
    std::int64_t left, top, right, bottom;
  };
  auto span = [](const QRect& r) {
    return Span{r.x(), r.y(), std::int64_t{r.x()} + std::max(r.width(), 1),
                std::int64_t{r.y()} + std::max(r.height(), 1)};
  };
  const Span place = span(remembered);
  const std::int64_t centreX = (place.left + place.right) / 2;
  const std::int64_t centreY = (place.top + place.bottom) / 2;
  const QRect* screen = nullptr;
  for (const QRect& s : screens) {
    const Span area = span(s);
    // With exclusive ends, a centre on the border of two adjoining screens belongs to just one: x
    // = 1920 is on the screen starting at 1920, not on the one ending there.
    if (centreX >= area.left && centreX < area.right && centreY >= area.top &&
        centreY < area.bottom) {
      screen = &s;
      break;
    }
  }
  if (screen == nullptr) {
    std::int64_t most = 0;
    for (const QRect& s : screens) {
      const Span area = span(s);
      const std::int64_t w = std::min(place.right, area.right) - std::max(place.left, area.left);
      const std::int64_t h = std::min(place.bottom, area.bottom) - std::max(place.top, area.top);
      // Both sides must be positive, because two negative gaps would multiply to a positive area.
      // On equal overlaps the earlier screen stays.
      if (w > 0 && h > 0 && w * h > most) {
        most = w * h;
        screen = &s;
      }
    }
  }
  if (screen == nullptr) screen = &screens.front();
  const int width = std::clamp(remembered.width(), 1, std::max(screen->width(), 1));
  const int height = std::clamp(remembered.height(), 1, std::max(screen->height(), 1));
  // Uses the width already limited above: a wider one would put the upper bound left of the
  // screen's edge, and std::clamp needs its bounds in order.
  const int x = std::clamp(remembered.x(), screen->x(), screen->x() + screen->width() - width);
  const int y = std::clamp(remembered.y(), screen->y(), screen->y() + screen->height() - height);
  return QRect(x, y, width, height);
}

std::vector<QRect> AvailableScreenAreas() {
  std::vector<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
  return areas;
}

QString RegionSettingText(const FrameRegion& region) {
  return QString("%1,%2,%3,%4").arg(region.x).arg(region.y).arg(region.width).arg(region.height);
}

std::optional<FrameRegion> ParseRegionSetting(const QString& text) {
  constexpr int kLargestWidth = 1920;
  constexpr int kLargestHeight = 1080;
  // Empty parts are kept, so "1,,2,3" has four parts and is refused below for the empty one.
  const QStringList parts = text.split(',');
  if (parts.size() != 4) return std::nullopt;
  int numbers[4] = {};
  for (int i = 0; i < 4; ++i) {
    const QString& part = parts[i];
    // Digits alone, at most five: no sign, no spaces, no hexadecimal.
    if (part.isEmpty() || part.size() > 5) return std::nullopt;
    for (const QChar c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // Five digits give at most 99999, so neither this conversion nor the sums below can overflow
    // an int.
    numbers[i] = part.toInt();
  }
  const FrameRegion region{numbers[0], numbers[1], numbers[2], numbers[3]};
  // x and y cannot be negative, as a minus sign was refused. "1900,0,20,1080" just fits, ending at
  // 1920; "1901,0,20,1080" does not.
  if (region.width < 1 || region.height < 1 || region.x + region.width > kLargestWidth ||
      region.y + region.height > kLargestHeight) {
    return std::nullopt;
  }
  return region;
}

QString AdapterToRemember(const QString& remembered, bool rememberedListed, const QString& selected,
                          bool operatorChose) {
  // With "eth1" remembered but not listed and "eth0" selected by default, "eth1" is kept; once the
  // operator has chosen, "eth0" replaces it.
  if (!remembered.isEmpty() && !rememberedListed && !operatorChose) return remembered;
  return selected;
}

}  // namespace tessaro
