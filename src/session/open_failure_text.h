// The detail under "Open Device Failed", in the interface language.
#pragma once

#include <string>

#include "base/phrase.h"

namespace tessaro {

inline constexpr Phrase kAdapterNotOpened{"无法打开网卡。", "The adapter could not be opened."};
// %1 is the command that grants it (the same one every program gives, PrivilegeHint's).
inline constexpr Phrase kGrantCapture{
    "抓包需要 CAP_NET_RAW 权限。请以 root 运行, 或为本程序授权一次 (每次编译或升级后重做):\n    %1",
    "Capturing needs the CAP_NET_RAW capability. Run as root, or grant it to this program once "
    "(again after every build or upgrade):\n    %1"};

// The library's reason as it gives it (or a sentence of ours when it gave none), and when the
// reason is a missing privilege, the command that grants it to `binaryPath`.
std::string OpenFailureText(const std::string& error, bool permissionDenied,
                            const std::string& binaryPath, bool english);

}  // namespace tessaro
