// Listing adapters through libpcap and leaving out what cannot reach a board.
#include "link/adapter_list.h"

#include <net/if.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tessaro {

std::string AdapterEntry::Label() const {
  if (simulated) return std::string(kSimulatedAdapterLabel);
  if (description.empty()) return name;
  return description + " (" + name + ")";
}

bool IsOfferedDevice(const DeviceInfo& device) {
  if (device.loopback || device.name.empty()) return false;
  const std::string_view name = device.name;
  for (std::string_view exact : {"any", "nflog", "nfqueue", "lo"}) {
    if (name == exact) return false;
  }
  for (std::string_view prefix : {"dbus", "bluetooth", "usbmon"}) {
    if (name.starts_with(prefix)) return false;
  }
  return true;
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
    devices.push_back({d->name ? d->name : "", d->description ? d->description : "",
                       (d->flags & PCAP_IF_LOOPBACK) != 0});
  }
  pcap_freealldevs(all);
  return 0;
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
  for (const DeviceInfo& d : devices) {
    if (IsOfferedDevice(d)) entries_.push_back({d.name, d.description, false});
  }
  if (withSimulator) entries_.push_back({std::string(kSimulatedAdapterName), "", true});
  return entries_.empty() ? -1 : 0;
}

int AdapterList::FillFromPcap(bool withSimulator) {
  std::vector<DeviceInfo> devices;
  std::string error;
  ListPcapDevices(devices, error);  // a failed listing still leaves the simulator
  return Fill(devices, withSimulator);
}

const AdapterEntry* AdapterList::ForSelection(int index) const {
  if (entries_.empty()) return nullptr;
  if (index < 0) return &entries_.front();
  if (static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

int AdapterList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tessaro
