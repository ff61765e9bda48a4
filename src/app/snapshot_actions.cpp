// Writing snapshots from the window, and remembering where.
#include "app/snapshot_actions.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>

#include "app/status_line.h"
#include "app/window_texts.h"
#include "base/prompts.h"
#include "session/bench_session.h"

namespace tessaro {

using namespace window_texts;

// Copies the current picture, writes it to disk and tells how that went. Both ways of saving need
// an open session and take their pixels through CopyFrame. The dialog route stores the folder and
// format of the path it wrote; the immediate route builds its path from those two and leaves them
// as they are.
SnapshotActions::SnapshotActions(BenchSession& session, Prompts& prompts, StatusLine& status,
                                 FrozenFrame frozen, QObject* parent)
    : QObject(parent),
      session_(session),
      prompts_(prompts),
      status_(status),
      frozen_(std::move(frozen)) {}

QString SnapshotActions::Folder() const {
  return folder_.isEmpty() ? QDir::currentPath() : folder_;
}

void SnapshotActions::SetRemembered(const QString& folder, SnapshotFormat format) {
  folder_ = folder;
  format_ = format;
  emit rememberedChanged();
}

void SnapshotActions::Remember(const std::string& path) {
  // The absolute folder still holds if the working folder changes later.
  SetRemembered(QFileInfo(QString::fromStdString(path)).absolutePath(), FormatForPath(path));
}

void SnapshotActions::CopyFrame(std::vector<std::uint8_t>& copy, int& width, int& height) const {
  // While frozen the snapshot is the picture on the screen.
  if (frozen_ && frozen_(copy, width, height)) return;
  // Pixels and size come from one FrameCopy, so they belong to the same picture.
  const FrameCopy ready = session_.CopyReadyFrame();
  copy = *ready.pixels;
  width = ready.geometry.width;
  height = ready.geometry.height;
}

void SnapshotActions::CaptureSnapshot() {
  if (!session_.IsOpen()) return;
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  // Copied before the dialog opens, so the file holds the picture of the button press, however
  // long the choice of a name takes.
  CopyFrame(copy, width, height);
  // The format chosen last time comes preselected.
  const std::optional<std::string> path =
      prompts_.SaveFileName(format_ == SnapshotFormat::Png ? "*.png" : "*.bmp", kCaptureFilters);
  if (!path) return;
  // A snapshot that could not be written is said so, rather than looking saved.
  std::string why;
  if (WriteSnapshot(path->c_str(), copy.data(), width, height, &why) != 0) {
    prompts_.Message(kSnapshotFailedText, Substitute(Tr(kSnapshotNotWritten, english_), *path,
                                                     PathKindText(why, english_)));
    // After a failed write the remembered folder and format stay as they were.
    return;
  }
  Remember(*path);
}

void SnapshotActions::SnapshotNow() {
  if (!session_.IsOpen()) {
    status_.Show([](bool english) {
      return Substitute(Tr(kSnapshotNotSaved, english), Tr(kNeedsAdapter, english));
    });
    return;
  }
  std::vector<std::uint8_t> copy;
  int width = 0, height = 0;
  CopyFrame(copy, width, height);
  const std::string path =
      (Folder() + '/').toStdString() + SnapshotFileName(std::chrono::system_clock::now(), format_);
  std::string why;
  if (WriteSnapshot(path.c_str(), copy.data(), width, height, &why) != 0) {
    // Path and reason are captured by value: the status line keeps this function and calls it
    // again on a language switch, long after SnapshotNow has returned.
    status_.Show([path, why](bool english) {
      return Substitute(Tr(kSnapshotNotSaved, english), path + ": " + why);
    });
  } else {
    status_.Show([path](bool english) { return Substitute(Tr(kSnapshotSaved, english), path); });
  }
}

}  // namespace tessaro
