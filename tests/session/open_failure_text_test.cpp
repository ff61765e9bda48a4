// The "Open Device Failed" detail in either language.
#include "session/open_failure_text.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Catches a detail line left in English in a Chinese window, a privilege fix missing where the
// reason is a missing privilege (flagged or only worded so), and one given for other reasons.
TEST(OpenFailureText, InTheWindowsLanguage) {
  const struct {
    std::string error;
    bool denied;
    bool english;
    std::string expected;
  } cases[] = {
      {"eth9: No such device exists", false, false, "eth9: No such device exists"},
      {"", false, false, "无法打开网卡。"},
      {"", false, true, "The adapter could not be opened."},
      {"eth1: You don't have permission to capture on that device", false, true,
       "eth1: You don't have permission to capture on that device\n\nCapturing needs the "
       "CAP_NET_RAW capability. Run as root, or grant it to this program once (again after every "
       "build or upgrade):\n    sudo setcap cap_net_raw,cap_net_admin=eip /usr/bin/tessaro"},
      {"eth1: socket: Operation not permitted", false, false,
       "eth1: socket: Operation not permitted\n\n抓包需要 CAP_NET_RAW 权限。请以 root 运行, "
       "或为本程序授权一次 (每次编译或升级后重做):\n    sudo setcap cap_net_raw,cap_net_admin=eip "
       "/usr/bin/tessaro"},
      {"eth1: refused", true, false,
       "eth1: refused\n\n抓包需要 CAP_NET_RAW 权限。请以 root 运行, "
       "或为本程序授权一次 (每次编译或升级后重做):\n    sudo setcap cap_net_raw,cap_net_admin=eip "
       "/usr/bin/tessaro"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenFailureText(c.error, c.denied, "/usr/bin/tessaro", c.english), c.expected)
        << c.error;
  }
  // The command pastes whatever the path holds: a space is quoted for the shell.
  EXPECT_NE(OpenFailureText("x: permission denied", true, "/opt/my tools/tessaro", true)
                .find("eip '/opt/my tools/tessaro'"),
            std::string::npos);
}

}  // namespace
}  // namespace tessaro
