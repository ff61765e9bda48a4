// The adapters the operator can open: the host's Ethernet-capable devices, then the simulated
// camera board.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/interface_facts.h"

namespace tessaro {

// One device as libpcap lists it.
struct DeviceInfo {
  std::string name;
  std::string description;  // often empty on Linux
  bool loopback = false;
  // What the kernel says of the interface, where it knows it (not for made-up devices).
  bool stateKnown = false;
  bool up = false;        // administratively up
  bool carrier = false;   // up with a link (a cable and a partner)
  int hardwareType = -1;  // ARPHRD_* of the interface; -1 unknown
  std::string mac{};      // "52:54:00:12:34:56", empty when it has none
};

// One entry of the adapter list.
struct AdapterEntry {
  std::string name;         // passed to the open; kSimulatedAdapterName for the simulator
  std::string description;  // libpcap's description, or empty
  bool simulated = false;
  bool stateKnown = false;  // up and carrier as DeviceInfo has them
  bool up = false;
  bool carrier = false;
  std::string mac{};
  bool gone = false;  // the interface went away after the list was made
  // What the operator sees: the description with the name, or the name alone.
  std::string Label() const;
};

inline constexpr std::string_view kSimulatedAdapterName = "sim";
inline constexpr std::string_view kSimulatedAdapterLabel = "simulated camera board";

// 1080p video packets are 2006 bytes: an adapter needs this MTU to pass them.
inline constexpr int kMtuFor1080p = 2006 - 14;

// False for devices that cannot carry Ethernet frames to a board: loopback, libpcap's
// pseudo-devices (any, nflog, nfqueue, dbus-*, bluetooth*, usbmon*) and interfaces whose link
// type is known and is not Ethernet (tun, ppp, CAN, ...).
bool IsOfferedDevice(const DeviceInfo& device);

// pcap_findalldevs: -1 when it fails (with libpcap's reason in `error`), 0 otherwise.
int ListPcapDevices(std::vector<DeviceInfo>& devices, std::string& error);

// The link type (ARPHRD_*) and MAC address of a network interface; false when it cannot be read.
bool InterfaceHardware(const std::string& name, int& hardwareType, std::string& mac);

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
  // Why libpcap could not list the host's devices at the last FillFromPcap; empty when it could.
  const std::string& ListError() const { return listError_; }
  // Keeps why a listing of the host's devices failed (empty: it did not).
  void SetListError(std::string error) { listError_ = std::move(error); }
  bool Empty() const { return entries_.empty(); }

  // The entry that a combo box index stands for; index -1 (no selection) stands for the first.
  // Null when the list is empty or the index is out of range.
  const AdapterEntry* ForSelection(int index) const;

  // Index of the entry with this name, or -1.
  int IndexOf(std::string_view name) const;

  // Takes each adapter's state (up, carrier) from `facts` again; true when a mark changed.
  bool UpdateStates(const std::function<InterfaceFacts(const std::string& name)>& facts);

 private:
  std::vector<AdapterEntry> entries_;
  std::string listError_;
};

}  // namespace tessaro
