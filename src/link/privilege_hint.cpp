// The privilege hint with the running program's path.
#include "link/privilege_hint.h"

#include <unistd.h>

#include <climits>

namespace tessaro {

std::string CurrentBinaryPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::string GrantCommand(const std::string& binaryPath) {
  // A path with a space would split when pasted into a shell.
  std::string target = binaryPath.empty() ? std::string("PROGRAM") : binaryPath;
  if (target.find_first_of(" \t'\"$\\") != std::string::npos) {
    std::string quoted = "'";
    for (char c : target) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    target = quoted + "'";
  }
  return std::string("sudo setcap ") + kCaptureCapabilities + " " + target;
}

std::string PrivilegeHint(const std::string& binaryPath) {
  return "capturing needs the CAP_NET_RAW capability: run as root, or grant it to this program "
         "once (again after every build or upgrade): " +
         GrantCommand(binaryPath);
}

}  // namespace tessaro
