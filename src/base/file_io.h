// Opening files that come from the operator: reading only regular files without ever blocking
// on a FIFO or device, and replacing a file whole through a temporary name beside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace tessaro {

// Opens `path` for reading when it is a regular file. The open does not block (a FIFO without a
// writer would hang the caller) and follows links to their target. Null otherwise, with the
// reason in `error` when given ("No such file or directory", "is a directory", ...).
std::FILE* OpenRegularFile(const std::string& path, std::string* error = nullptr);

// The same as a descriptor (blocking mode restored), or -1.
int OpenRegularFileDescriptor(const std::string& path, std::string* error = nullptr);

// Opens `path` for appending, creating it (0644 less the umask) when absent; a symbolic link,
// FIFO, device or directory at the path is refused. -1 with the reason in `error`.
int OpenAppendFile(const std::string& path, std::string* error = nullptr);

// What sits at `path` when it is not something a file may be written over: "is a directory",
// "is a FIFO", "is a device", "is a socket", "is a symbolic link". Empty when the path is absent
// or a regular file.
std::string NotReplaceableReason(const std::string& path);

// Where a name typed into a save dialog would write. The suffix is added only to a name whose
// last part has none; the name as typed and the name with the suffix are both checked, so that
// a device, FIFO, directory, socket or symbolic link is never written through or beside.
struct SaveTarget {
  std::string path;     // the file to write; when refused, the path that is in the way
  std::string refusal;  // as NotReplaceableReason says it; empty when the path may be written
  bool exists = false;  // a regular file is at `path`: replacing it wants the operator's yes
};
SaveTarget ResolveSaveTarget(const std::string& typed, std::string_view suffix);

// Writes a new version of a file under a temporary name in the same folder and renames it over
// the target only when everything was written and flushed to disk. A target that exists and is
// not a regular file (device, FIFO, directory, socket, symbolic link) is refused and left as it
// is. Dropped without Commit, the temporary file is removed and the target is untouched.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Checks the target and creates the temporary file. False with Error() set.
  bool Open(const std::string& path);
  // Writes all of `bytes`. False with Error() set ("No space left on device").
  bool Write(std::span<const std::uint8_t> bytes);
  // Flushes to disk, closes, checks the target again and renames. False with Error() set; the
  // temporary file is then gone and the target untouched.
  bool Commit();
  // Removes the temporary file; the target stays as it was. Safe to call twice.
  void Abandon();

  // The open temporary file, for writers that need a descriptor of their own (dup it).
  int Descriptor() const { return fd_; }
  const std::string& TempPath() const { return tempPath_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what, int code);

  std::string path_;
  std::string tempPath_;
  std::string error_;
  int fd_ = -1;
};

// The errno text of `code`, as strerror gives it.
std::string ErrorText(int code);

}  // namespace tessaro
