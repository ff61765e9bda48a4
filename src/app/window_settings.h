// What the window remembers between runs (QSettings in an INI file): geometry, language, adapter
// by name, snapshot folder and format, Overlay and Audio, the instrument view's panels.
#pragma once

#include <QRect>
#include <QString>

#include <optional>

#include "video/bmp_writer.h"
#include "video/view_zoom.h"

namespace tessaro {

// The remembered choices; the defaults are a first start's.
struct RememberedState {
  std::optional<QRect> geometry;  // the window's normal (not full-screen) place
  bool english = false;
  QString adapter;         // an adapter's name, used only while it is listed
  QString snapshotFolder;  // empty: the working folder
  SnapshotFormat snapshotFormat = SnapshotFormat::Bmp;
  bool overlay = false;
  bool audio = false;
  // The instrument view: zoom, missing-line marks, the scopes panel.
  ZoomMode zoom = ZoomMode::kFit;
  bool marks = false;
  bool scopes = false;
};

class WindowSettings {
 public:
  // Settings kept in `file` (INI format).
  explicit WindowSettings(QString file) : file_(std::move(file)) {}

  // Where the program keeps them: tessaro/tessaro.conf under the user's configuration folder
  // ($XDG_CONFIG_HOME, else ~/.config).
  static QString DefaultFile();

  // A first start: nothing in the file (or no file) gives the defaults.
  RememberedState Load() const;
  void Save(const RememberedState& state) const;
  // Forgets everything (--reset-settings).
  void Clear() const;
  const QString& File() const { return file_; }

 private:
  QString file_;
};

}  // namespace tessaro
