// The one hint every program gives when opening an adapter lacks a privilege.
#pragma once

#include <string>

namespace tessaro {

// The capabilities a program needs to capture on and send to an adapter.
inline constexpr const char* kCaptureCapabilities = "cap_net_raw,cap_net_admin=eip";

// Path of the running program, or empty when it cannot be read.
std::string CurrentBinaryPath();

// "sudo setcap cap_net_raw,cap_net_admin=eip /path/prog", with the running program's full path
// (quoted where a shell would split it) so that it works when pasted.
std::string GrantCommand(const std::string& binaryPath = CurrentBinaryPath());

// "capturing needs the CAP_NET_RAW capability: run as root, or grant it to this program once
// (again after every build or upgrade): " and the GrantCommand.
std::string PrivilegeHint(const std::string& binaryPath = CurrentBinaryPath());

}  // namespace tessaro
