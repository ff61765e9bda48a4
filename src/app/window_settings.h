// What the window remembers between runs (QSettings in an INI file): geometry, language, adapter
// by name, snapshot folder and format, Overlay and Audio, the instrument view's panels and the
// region measured.
#pragma once

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "video/bmp_writer.h"
#include "video/frame_measure.h"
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
  // The measurement panel, and the region it measures (none: the whole frame).
  bool measure = false;
  std::optional<FrameRegion> region;
  // Why the file could not be used ("is a directory", "Permission denied"): the defaults above
  // are then the state. Empty when the file was read or is not there yet (a first start).
  QString unusable;
};

class WindowSettings {
 public:
  // Settings kept in `file` (INI format).
  explicit WindowSettings(QString file) : file_(std::move(file)) {}

  // Where the program keeps them: tessaro/tessaro.conf under the user's configuration folder
  // ($XDG_CONFIG_HOME, else ~/.config).
  static QString DefaultFile();

  // A first start: nothing in the file (or no file) gives the defaults. Only the values Save
  // writes are taken; anything else leaves that choice at its default.
  RememberedState Load() const;
  // Writes the file; a path where something other than a regular file sits is left alone.
  void Save(const RememberedState& state) const;
  // Forgets everything (--reset-settings).
  void Clear() const;
  const QString& File() const { return file_; }

 private:
  QString file_;
};

// A remembered place made to fit the screen it lands on (the one holding its centre, else the
// one it overlaps most, else the first): never larger than that screen's area and never reaching
// off it. `screens` are the screens' available areas; none: `remembered` as it is.
QRect FitOnScreen(const QRect& remembered, const std::vector<QRect>& screens);
// The available areas of the screens there are now.
std::vector<QRect> AvailableScreenAreas();

// The region as the settings file keeps it, "X,Y,W,H", and back: four whole numbers (digits
// only), the region at least a pixel and inside the largest frame (1920x1080); nullopt for
// anything else.
QString RegionSettingText(const FrameRegion& region);
std::optional<FrameRegion> ParseRegionSetting(const QString& text);

// The adapter to remember at the end: the one selected, except that a remembered adapter that
// was not listed in this run stays remembered while the operator has chosen none (the window
// fell back to the first entry), so that a board's adapter that is away today is found again.
QString AdapterToRemember(const QString& remembered, bool rememberedListed, const QString& selected,
                          bool operatorChose);

}  // namespace tessaro
