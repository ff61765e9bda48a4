// Interface facts from sysfs.
#include "link/interface_facts.h"

#include <sys/stat.h>

#include <fstream>

namespace tessaro {
namespace {

std::optional<std::string> ReadWord(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  if (!file || !(file >> word)) return std::nullopt;
  return word;
}

template <typename T>
std::optional<T> ReadNumber(const std::string& path) {
  const std::optional<std::string> word = ReadWord(path);
  if (!word) return std::nullopt;
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(*word, &used);
    if (used != word->size()) return std::nullopt;
    return static_cast<T>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

InterfaceFacts ReadInterfaceFacts(const std::string& name, const std::string& sysfsRoot) {
  InterfaceFacts facts;
  // A name with a slash or dots would leave the folder: no such interface exists.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    facts.exists = false;
    return facts;
  }
  const std::string folder = sysfsRoot + "/" + name;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    facts.exists = false;
    return facts;
  }
  // operstate says "down" for an interface that is down or has no carrier; "unknown" for some
  // drivers that do not track it, whose carrier file then decides.
  const std::optional<std::string> operstate = ReadWord(folder + "/operstate");
  const std::optional<int> carrier = ReadNumber<int>(folder + "/carrier");  // unreadable when down
  if (operstate == "up") {
    facts.carrier = true;
  } else if (operstate == "down" || operstate == "lowerlayerdown" || operstate == "notpresent") {
    facts.carrier = false;
  } else if (carrier) {
    facts.carrier = *carrier != 0;
  }
  if (const std::optional<std::string> flags = ReadWord(folder + "/flags")) {
    try {
      facts.up = (std::stoul(*flags, nullptr, 16) & 0x1u) != 0;  // IFF_UP
    } catch (const std::exception&) {
    }
  }
  facts.mtu = ReadNumber<int>(folder + "/mtu");
  facts.rxDropped = ReadNumber<std::uint64_t>(folder + "/statistics/rx_dropped");
  return facts;
}

InterfaceFacts ReadInterfaceLink(const std::string& name, const std::string& sysfsRoot) {
  InterfaceFacts facts;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    facts.exists = false;
    return facts;
  }
  const std::string folder = sysfsRoot + "/" + name;
  const std::optional<std::string> operstate = ReadWord(folder + "/operstate");
  if (operstate == "up") {
    facts.up = true;
    facts.carrier = true;
    return facts;
  }
  if (!operstate) {
    struct stat info {};
    facts.exists = ::stat(folder.c_str(), &info) == 0;
    return facts;
  }
  if (operstate == "down" || operstate == "lowerlayerdown" || operstate == "notpresent") {
    facts.carrier = false;
    if (const std::optional<std::string> flags = ReadWord(folder + "/flags")) {
      try {
        facts.up = (std::stoul(*flags, nullptr, 16) & 0x1u) != 0;  // IFF_UP
      } catch (const std::exception&) {
      }
    }
  } else if (const std::optional<int> carrier = ReadNumber<int>(folder + "/carrier")) {
    facts.carrier = *carrier != 0;  // "unknown": a driver that does not keep operstate
  }
  return facts;
}

}  // namespace tessaro
