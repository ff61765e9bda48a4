// The upgrade lock: flock on /run/lock/tessaro-upgrade-IFNAME.lock, the holder's pid and program
// written into the file for whoever is refused.
#include "maint/upgrade_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace tessaro {
namespace {

// An interface name as a file name: anything but [A-Za-z0-9._-] becomes '_' (names may hold
// ':' and '@'; none may climb out of the folder).
std::string FileNameOf(const std::string& interfaceName) {
  std::string name;
  for (const char c : interfaceName) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return "tessaro-upgrade-" + name + ".lock";
}

// "tessaro-cli (pid 1234)" from what the holder wrote, when that process still runs.
std::string HolderText(int fd) {
  char text[256] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  long pid = 0;
  char program[64] = {};
  if (n <= 0 || std::sscanf(text, "%ld %63s", &pid, program) != 2 || pid <= 0) {
    return "another process";
  }
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return "another process";
  return std::string(program) + " (pid " + std::to_string(pid) + ")";
}

std::string ProgramName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? std::string("unknown") : name;
}

}  // namespace

std::vector<std::string> UpgradeLockFolders() {
  std::vector<std::string> folders = {"/run/lock", "/var/lock"};
  const char* temporary = std::getenv("TMPDIR");
  folders.emplace_back(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
  return folders;
}

Result<UpgradeLock> UpgradeLock::Take(const std::string& interfaceName,
                                      const std::vector<std::string>& folders) {
  const std::string file = FileNameOf(interfaceName);
  std::string tried;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + file;
    // Read-write to say who holds it; read-only still locks (a file another user made). Never
    // through a symbolic link planted in a shared folder.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool writable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      tried += (tried.empty() ? "" : "; ") + path + ": " + std::strerror(errno);
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      tried += (tried.empty() ? "" : "; ") + path + ": not a regular file";
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? HolderText(fd) : std::string();
      ::close(fd);
      if (error != EWOULDBLOCK) {
        tried += (tried.empty() ? "" : "; ") + path + ": " + std::strerror(error);
        continue;
      }
      return Fail(FailureKind::kState, "another firmware upgrade is running on " + interfaceName +
                                           ", held by " + holder + " (" + path +
                                           "); one upgrade at a time per adapter");
    }
    if (writable) {
      const std::string holder = std::to_string(::getpid()) + " " + ProgramName() + "\n";
      if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
      }
    }
    return UpgradeLock(fd, path);
  }
  return Fail(FailureKind::kFile,
              "the upgrade lock of " + interfaceName + " could not be made: " + tried);
}

UpgradeLock::UpgradeLock(UpgradeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UpgradeLock& UpgradeLock::operator=(UpgradeLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

UpgradeLock::~UpgradeLock() {
  if (fd_ >= 0) ::close(fd_);  // the flock goes with the last descriptor
}

}  // namespace tessaro
