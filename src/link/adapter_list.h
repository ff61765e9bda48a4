// The adapters the operator can open: the host's Ethernet-capable devices, then the simulated
// camera board.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// One device as libpcap lists it.
struct DeviceInfo {
  std::string name;
  std::string description;  // often empty on Linux
  bool loopback = false;
};

// One entry of the adapter list.
struct AdapterEntry {
  std::string name;         // passed to the open; kSimulatedAdapterName for the simulator
  std::string description;  // libpcap's description, or empty
  bool simulated = false;
  // What the operator sees: the description with the name, or the name alone.
  std::string Label() const;
};

inline constexpr std::string_view kSimulatedAdapterName = "sim";
inline constexpr std::string_view kSimulatedAdapterLabel = "simulated camera board";

// 1080p video packets are 2006 bytes: an adapter needs this MTU to pass them.
inline constexpr int kMtuFor1080p = 2006 - 14;

// False for devices that cannot carry Ethernet frames to a board: loopback and libpcap's
// pseudo-devices (any, nflog, nfqueue, dbus-*, bluetooth*, usbmon*).
bool IsOfferedDevice(const DeviceInfo& device);

// pcap_findalldevs: -1 when it fails (with libpcap's reason in `error`), 0 otherwise.
int ListPcapDevices(std::vector<DeviceInfo>& devices, std::string& error);

// The MTU of a network interface, or -1 when it cannot be read.
int InterfaceMtu(const std::string& name);

class AdapterList {
 public:
  // Builds the list from `devices` (offered ones only, in their order), with the simulated board
  // last when `withSimulator`. 0 when the list holds at least one entry, -1 otherwise.
  int Fill(const std::vector<DeviceInfo>& devices, bool withSimulator);

  // FillAdapterList: lists the host's devices through libpcap, then adds the simulator.
  int FillFromPcap(bool withSimulator);

  const std::vector<AdapterEntry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

  // The entry that a combo box index stands for; index -1 (no selection) stands for the first.
  // Null when the list is empty or the index is out of range.
  const AdapterEntry* ForSelection(int index) const;

  // Index of the entry with this name, or -1.
  int IndexOf(std::string_view name) const;

 private:
  std::vector<AdapterEntry> entries_;
};

}  // namespace tessaro
