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
  settings.sync();
}

void WindowSettings::Clear() const {
  QSettings settings(file_, QSettings::IniFormat);
  settings.clear();
  settings.sync();
}

}  // namespace tessaro
