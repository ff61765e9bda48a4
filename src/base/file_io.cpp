// Regular-file reads that never block, and whole-file replacement through a temporary name.
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaro {
namespace {

std::string KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The folder of `path` with its trailing slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `fd`, opened non-blocking, when it is a regular file; closed and -1 otherwise. I/O on a regular
// file never waits anyway, so the flag is cleared and callers see an ordinary descriptor.
int KeepIfRegular(int fd, std::string* error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetError(error, KindText(info.st_mode));
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string ErrorText(int code) {
  // strerror's buffer is shared between threads; glibc's strerror_r gives a text of its own.
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

int OpenRegularFileDescriptor(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetError(error, ErrorText(errno));
    return -1;
  }
  return KeepIfRegular(fd, error);
}

std::FILE* OpenRegularFile(const std::string& path, std::string* error) {
  const int fd = OpenRegularFileDescriptor(path, error);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    SetError(error, ErrorText(errno));
    ::close(fd);
  }
  return file;
}

int OpenAppendFile(const std::string& path, std::string* error) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    // O_NOFOLLOW reports a link at the path as ELOOP; say what it is.
    SetError(error, errno == ELOOP    ? std::string("is a symbolic link")
                    : errno == EISDIR ? std::string("is a directory")
                                      : ErrorText(errno));
    return -1;
  }
  return KeepIfRegular(fd, error);
}

std::string NotReplaceableReason(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};  // absent (or unreadable: the open will say)
  return S_ISREG(info.st_mode) ? std::string() : KindText(info.st_mode);
}

SaveTarget ResolveSaveTarget(const std::string& typed, std::string_view suffix) {
  SaveTarget target;
  target.path = typed;
  if (typed.empty()) {
    target.refusal = "no file name";
    return target;
  }
  // The name as typed first: "/dev/full" is refused, not turned into "/dev/full.pcap" beside it.
  if (!typed.empty() && typed.back() == '/') {
    target.refusal = "is a directory";
    return target;
  }
  if (std::string kind = NotReplaceableReason(typed); !kind.empty()) {
    target.refusal = std::move(kind);
    return target;
  }
  const std::size_t slash = typed.rfind('/');
  const std::string_view last =
      std::string_view(typed).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = last.rfind('.');
  const bool hasSuffix = dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
  if (!hasSuffix && !suffix.empty()) {
    if (typed.back() != '.') target.path += '.';
    target.path += suffix;
    if (std::string kind = NotReplaceableReason(target.path); !kind.empty()) {
      target.refusal = std::move(kind);
      return target;
    }
  }
  struct stat info {};
  target.exists = ::lstat(target.path.c_str(), &info) == 0;
  return target;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Fail(const std::string& what, int code) {
  error_ = what.empty() ? ErrorText(code) : what;
  Abandon();
  return false;
}

bool ReplacingFile::Open(const std::string& path) {
  Abandon();
  error_.clear();
  path_ = path;
  if (path.empty()) return Fail("no file name", 0);
  if (path.back() == '/') return Fail("is a directory", 0);
  if (std::string kind = NotReplaceableReason(path); !kind.empty()) return Fail(kind, 0);

  // A short name of its own rather than the target's name plus a suffix: a target name at the
  // file system's length limit must still get a temporary name.
  std::string temp = FolderOf(path) + ".tessaro-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail({}, errno);
  fd_ = fd;
  tempPath_ = temp;
  // mkstemp creates 0600; the new file gets the permissions an ordinary new file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return true;
}

bool ReplacingFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return Fail(error_.empty() ? "not open" : error_, 0);
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail({}, errno);
    }
    if (n == 0) return Fail({}, ENOSPC);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacingFile::Commit() {
  if (fd_ < 0) return Fail(error_.empty() ? "not open" : error_, 0);
  // A full device or a quota shows up at the flush, not always at write().
  if (::fsync(fd_) != 0) return Fail({}, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail({}, errno);
  // Something may have been put at the path while the file was written.
  if (std::string kind = NotReplaceableReason(path_); !kind.empty()) return Fail(kind, 0);
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) return Fail({}, errno);
  tempPath_.clear();
  return true;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace tessaro
