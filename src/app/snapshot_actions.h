// Snapshots from the window: Capture asks for a file name, Ctrl+S writes at once into the folder
// last chosen, as BMP or PNG; a frozen picture is what both save.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/bmp_writer.h"

namespace tessaro {

class BenchSession;
class Prompts;
class StatusLine;

// The Capture dialog's filters: BMP first, as it always was, then PNG (the same pixels).
inline constexpr std::string_view kCaptureFilters = "file(*.bmp) | *.bmp|PNG (*.png)|*.png||";
inline constexpr std::string_view kSnapshotFailedText = "Snapshot Failed";

class SnapshotActions : public QObject {
  Q_OBJECT

 public:
  // The frozen picture, when the window holds one: false when it does not.
  using FrozenFrame = std::function<bool(std::vector<std::uint8_t>& copy, int& width, int& height)>;

  SnapshotActions(BenchSession& session, Prompts& prompts, StatusLine& status, FrozenFrame frozen,
                  QObject* parent = nullptr);

  // The Capture button: a file name from the dialog, then the snapshot.
  void CaptureSnapshot();
  // Ctrl+S: into the snapshot folder under a timestamped name, at once.
  void SnapshotNow();

  // The language of the messages it shows.
  void SetEnglish(bool english) { english_ = english; }

  QString Folder() const;  // the working folder until one was chosen
  SnapshotFormat Format() const { return format_; }
  void SetRemembered(const QString& folder, SnapshotFormat format);
  const QString& RememberedFolder() const { return folder_; }

 signals:
  // The folder or format changed (the window's tooltips name the folder).
  void rememberedChanged();

 private:
  void CopyFrame(std::vector<std::uint8_t>& copy, int& width, int& height) const;
  void Remember(const std::string& path);

  BenchSession& session_;
  Prompts& prompts_;
  StatusLine& status_;
  FrozenFrame frozen_;
  QString folder_;  // empty: the working folder
  SnapshotFormat format_ = SnapshotFormat::Bmp;
  bool english_ = false;
};

}  // namespace tessaro
