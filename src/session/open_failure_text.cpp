// The "Open Device Failed" detail: the reason, and the fix where it is a missing privilege.
#include "session/open_failure_text.h"

#include "link/privilege_hint.h"

namespace tessaro {

std::string OpenFailureText(const std::string& error, bool permissionDenied,
                            const std::string& binaryPath, bool english) {
  std::string detail = error.empty() ? std::string(Tr(kAdapterNotOpened, english)) : error;
  // libpcap says it in words of its own, in English, when it does not set the flag.
  const bool noPrivilege = permissionDenied || error.find("ermission") != std::string::npos ||
                           error.find("not permitted") != std::string::npos;
  if (noPrivilege) {
    detail += "\n\n" + Substitute(Tr(kGrantCapture, english), GrantCommand(binaryPath));
  }
  return detail;
}

}  // namespace tessaro
