// What the kernel says of a network interface now: whether it exists, its carrier, MTU and the
// count of frames it dropped. Read from sysfs, without privilege.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaro {

struct InterfaceFacts {
  bool exists = true;
  std::optional<bool> up;       // administratively up (IFF_UP); empty when unknown
  std::optional<bool> carrier;  // up with a link; empty when unknown
  std::optional<int> mtu;
  std::optional<std::uint64_t> rxDropped;  // the interface's rx_dropped counter
};

// The facts of interface `name`, read under `sysfsRoot` (tests point it at a folder of their
// own). An interface without a folder there does not exist.
InterfaceFacts ReadInterfaceFacts(const std::string& name,
                                  const std::string& sysfsRoot = "/sys/class/net");

// Only what a send needs, read before each one and so cheaply (one file while the link is up):
// whether the interface exists, and whether it is up with a link (`up` and `carrier`; both
// empty when its driver does not say).
InterfaceFacts ReadInterfaceLink(const std::string& name,
                                 const std::string& sysfsRoot = "/sys/class/net");

}  // namespace tessaro
