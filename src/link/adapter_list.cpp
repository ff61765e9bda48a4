// Listing adapters through libpcap and leaving out what cannot reach a board.
#include "link/adapter_list.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tessaro {

// Turns the host's network devices into the list an operator picks from, and keeps that list
// current. ListPcapDevices gathers raw devices and asks InterfaceHardware for link type and MAC;
// Fill passes them through IsOfferedDevice and puts the simulated board last; FillFromPcap chains
// the two. UpdateStates later refreshes the marks in place without adding or removing entries, so
// indexes stay valid until the next Fill.
std::string AdapterEntry::Label() const {
  if (simulated) return std::string(kSimulatedAdapterLabel);
  if (description.empty()) return name;
  return description + " (" + name + ")";
}

// A negative hardware type means it could not be read, and such a device is kept; only a known
// type other than Ethernet rules one out.
bool IsOfferedDevice(const DeviceInfo& device) {
  if (device.loopback || device.name.empty()) return false;
  const std::string_view name = device.name;
  // Whole names are compared here, so an interface that merely begins with "lo" or "any" is still
  // offered.
  for (std::string_view exact : {"any", "nflog", "nfqueue", "lo"}) {
    if (name == exact) return false;
  }
  for (std::string_view prefix : {"dbus", "bluetooth", "usbmon"}) {
    if (name.starts_with(prefix)) return false;
  }
  // Frames of the board's layout only mean something on an Ethernet link.
  return device.hardwareType < 0 || device.hardwareType == ARPHRD_ETHER;
}

int ListPcapDevices(std::vector<DeviceInfo>& devices, std::string& error) {
  devices.clear();
  char errorText[PCAP_ERRBUF_SIZE] = {};
  pcap_if_t* all = nullptr;
  if (pcap_findalldevs(&all, errorText) == -1) {
    error = errorText;
    return -1;
  }
  for (pcap_if_t* d = all; d != nullptr; d = d->next) {
    DeviceInfo device;
    device.name = d->name ? d->name : "";
    device.description = d->description ? d->description : "";
    device.loopback = (d->flags & PCAP_IF_LOOPBACK) != 0;
    device.stateKnown = true;
    device.up = (d->flags & PCAP_IF_UP) != 0;
    device.carrier = device.up && (d->flags & PCAP_IF_RUNNING) != 0;
    // The result can be ignored: on failure the type is -1 and the MAC empty, and the device stays
    // in the list.
    InterfaceHardware(device.name, device.hardwareType, device.mac);
    devices.push_back(std::move(device));
  }
  pcap_freealldevs(all);
  return 0;
}

bool InterfaceHardware(const std::string& name, int& hardwareType, std::string& mac) {
  hardwareType = -1;
  mac.clear();
  // The name needs room for its terminating zero, which the zeroed request supplies: with IFNAMSIZ
  // 16, 15 characters fit and 16 are refused.
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  // The socket is only a handle for the ioctl; nothing is sent through it.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, name.c_str(), name.size());
  const int result = ioctl(fd, SIOCGIFHWADDR, &request);
  close(fd);
  if (result != 0) return false;
  hardwareType = request.ifr_hwaddr.sa_family;
  if (hardwareType == ARPHRD_ETHER) {
    const auto* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    // Six pairs of digits, five colons and the terminating zero: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    mac = text;
  }
  return true;
}

int InterfaceMtu(const std::string& name) {
  if (name.size() >= IFNAMSIZ) return -1;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  ifreq request{};
  std::memcpy(request.ifr_name, name.c_str(), name.size());
  const int result = ioctl(fd, SIOCGIFMTU, &request);
  close(fd);
  return result == 0 ? request.ifr_mtu : -1;
}

int AdapterList::Fill(const std::vector<DeviceInfo>& devices, bool withSimulator) {
  entries_.clear();
  listError_.clear();
  for (const DeviceInfo& d : devices) {
    if (IsOfferedDevice(d)) {
      entries_.push_back({d.name, d.description, false, d.stateKnown, d.up, d.carrier, d.mac});
    }
  }
  if (withSimulator) {
    AdapterEntry board;
    board.name = kSimulatedAdapterName;
    board.simulated = true;
    entries_.push_back(std::move(board));
  }
  return entries_.empty() ? -1 : 0;
}

int AdapterList::FillFromPcap(bool withSimulator) {
  std::vector<DeviceInfo> devices;
  std::string error;
  // A failed listing still leaves the simulator; its reason is kept for the window to show.
  if (ListPcapDevices(devices, error) != 0 && error.empty()) error = "no reason given";
  const int result = Fill(devices, withSimulator);
  // Stored after Fill, which clears listError_.
  listError_ = error;
  return result;
}

const AdapterEntry* AdapterList::ForSelection(int index) const {
  if (entries_.empty()) return nullptr;
  if (index < 0) return &entries_.front();
  if (static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

bool AdapterList::UpdateStates(
    const std::function<InterfaceFacts(const std::string& name)>& facts) {
  bool changed = false;
  for (AdapterEntry& entry : entries_) {
    if (entry.simulated) continue;
    const InterfaceFacts now = facts(entry.name);
    // An adapter deleted (a USB adapter pulled, a veth removed) is said so until a rescan.
    if (now.exists == entry.gone) {
      // Equal values mean the mark is out of date, so this also clears it when an adapter comes
      // back.
      entry.gone = !now.exists;
      changed = true;
    }
    // Without both facts the last known state stays, though a change of the gone mark is still
    // reported.
    if (!now.exists || !now.up || !now.carrier) continue;  // nothing new to say
    const bool up = *now.up;
    const bool carrier = up && *now.carrier;
    // A first known state counts as a change even when it is down, which equals the defaults.
    if (!entry.stateKnown || entry.up != up || entry.carrier != carrier) changed = true;
    entry.stateKnown = true;
    entry.up = up;
    entry.carrier = carrier;
  }
  return changed;
}

int AdapterList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tessaro
