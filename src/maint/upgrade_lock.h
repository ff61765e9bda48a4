// One firmware upgrade per adapter across every program on the host (the window, tessaro-cli,
// scripts, the GStreamer element): two upgrades interleaved on one link leave the board a corrupt
// image while each reports its blocks acknowledged. An exclusive flock on a file named after
// the interface, which the kernel releases with its holder, even one that died.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tessaro {

// The folders the lock file is made in, the first that can hold it: /run/lock (every
// distribution's, writable by everyone), then /var/lock and the temporary folder.
std::vector<std::string> UpgradeLockFolders();

class UpgradeLock {
 public:
  // Takes the lock of `interfaceName`, or fails at once (kState) naming the process that holds
  // it. `folders` are tried in order for the lock file.
  static Result<UpgradeLock> Take(const std::string& interfaceName,
                                  const std::vector<std::string>& folders = UpgradeLockFolders());

  UpgradeLock(UpgradeLock&& other) noexcept;
  UpgradeLock& operator=(UpgradeLock&& other) noexcept;
  UpgradeLock(const UpgradeLock&) = delete;
  UpgradeLock& operator=(const UpgradeLock&) = delete;
  ~UpgradeLock();  // releases the lock

  const std::string& Path() const { return path_; }

 private:
  UpgradeLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace tessaro
