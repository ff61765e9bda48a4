// The window's remembered choices in an INI file through QSettings.
#include "app/window_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace tessaro {
namespace {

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

}  // namespace

QString WindowSettings::DefaultFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/tessaro/tessaro.conf";
}

RememberedState WindowSettings::Load() const {
  const QSettings settings(file_, QSettings::IniFormat);
  RememberedState state;
  const QRect geometry = settings.value(kGeometryKey).toRect();
  if (geometry.isValid()) state.geometry = geometry;
  state.english = settings.value(kEnglishKey, false).toBool();
  state.adapter = settings.value(kAdapterKey).toString();
  state.snapshotFolder = settings.value(kSnapshotFolderKey).toString();
  state.snapshotFormat = settings.value(kSnapshotFormatKey).toString() == "png" ? SnapshotFormat::Png
                                                                               : SnapshotFormat::Bmp;
  state.overlay = settings.value(kOverlayKey, false).toBool();
  state.audio = settings.value(kAudioKey, false).toBool();
  // A zoom the program does not know (an edited file) is the first start's.
  const int zoom = settings.value(kZoomKey, 0).toInt();
  if (zoom >= static_cast<int>(ZoomMode::kFit) && zoom <= static_cast<int>(ZoomMode::kFour)) {
    state.zoom = static_cast<ZoomMode>(zoom);
  }
  state.marks = settings.value(kMarksKey, false).toBool();
  state.scopes = settings.value(kScopesKey, false).toBool();
  return state;
}

void WindowSettings::Save(const RememberedState& state) const {
  QSettings settings(file_, QSettings::IniFormat);
  if (state.geometry) {
    settings.setValue(kGeometryKey, *state.geometry);
  } else {
    settings.remove(kGeometryKey);
  }
  settings.setValue(kEnglishKey, state.english);
  settings.setValue(kAdapterKey, state.adapter);
  settings.setValue(kSnapshotFolderKey, state.snapshotFolder);
  settings.setValue(kSnapshotFormatKey, state.snapshotFormat == SnapshotFormat::Png ? "png" : "bmp");
  settings.setValue(kOverlayKey, state.overlay);
  settings.setValue(kAudioKey, state.audio);
  settings.setValue(kZoomKey, static_cast<int>(state.zoom));
  settings.setValue(kMarksKey, state.marks);
  settings.setValue(kScopesKey, state.scopes);
  settings.sync();
}

void WindowSettings::Clear() const {
  QSettings settings(file_, QSettings::IniFormat);
  settings.clear();
  settings.sync();
}

}  // namespace tessaro
