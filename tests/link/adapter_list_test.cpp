// The adapter list: what is offered, in which order, with which state.
#include "link/adapter_list.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "link/interface_facts.h"
#include "link/pcap_capture.h"

namespace tessaro {
namespace {

// Pseudo-devices and loopback must not be offered; real adapters must, by name.
TEST(AdapterList, OffersOnlyEthernetCapableDevicesThenTheSimulator) {
  const std::vector<DeviceInfo> devices = {
      {"any", "Pseudo-device that captures on all interfaces", false},
      {"lo", "", true},
      {"eth0", "", false},
      {"nflog", "Linux netfilter log (NFLOG) interface", false},
      {"nfqueue", "Linux netfilter queue (NFQUEUE) interface", false},
      {"dbus-system", "D-Bus system bus", false},
      {"bluetooth-monitor", "Bluetooth Linux Monitor", false},
      {"usbmon1", "Raw USB traffic, bus number 1", false},
      {"enp3s0", "Intel I210", false},
      {"veth-tess0", "", false},
  };
  AdapterList list;
  EXPECT_EQ(list.Fill(devices, true), 0);
  std::vector<std::string> labels;
  for (const auto& e : list.Entries()) labels.push_back(e.Label());
  EXPECT_EQ(labels, (std::vector<std::string>{"eth0", "Intel I210 (enp3s0)", "veth-tess0",
                                              "simulated camera board"}));
  // Index n stands for the n-th offered entry; no selection stands for the first.
  EXPECT_EQ(list.ForSelection(1)->name, "enp3s0");
  EXPECT_EQ(list.ForSelection(-1)->name, "eth0");
  EXPECT_EQ(list.ForSelection(4), nullptr);
  EXPECT_TRUE(list.ForSelection(3)->simulated);
}

// Only an Ethernet link type is offered; a device the kernel says nothing about (-1) still is.
TEST(AdapterList, LeavesOutLinkTypesOtherThanEthernet) {
  struct Case {
    int hardwareType;
    bool offered;
  };
  const Case cases[] = {{ARPHRD_ETHER, true},
                        {-1, true},
                        {ARPHRD_NONE, false},
                        {ARPHRD_PPP, false},
                        {ARPHRD_CAN, false},
                        {ARPHRD_LOOPBACK, false},
                        {ARPHRD_IEEE80211_RADIOTAP, false}};
  for (const Case& c : cases) {
    DeviceInfo device{"if0", "", false};
    device.hardwareType = c.hardwareType;
    EXPECT_EQ(IsOfferedDevice(device), c.offered) << c.hardwareType;
  }
}

// With nothing offered and no simulator the list is empty and reports -1.
TEST(AdapterList, NothingOfferedGivesMinusOne) {
  AdapterList list;
  EXPECT_EQ(list.Fill({{"any", "", false}, {"lo", "", true}}, false), -1);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.ForSelection(-1), nullptr);
}

// This machine's listing must not offer anything unusable.
TEST(AdapterList, HostListingOffersNoPseudoDevice) {
  AdapterList list;
  list.FillFromPcap(true);
  ASSERT_FALSE(list.Empty());
  EXPECT_TRUE(list.Entries().back().simulated);
  for (const auto& e : list.Entries()) {
    if (!e.simulated) {
      EXPECT_TRUE(IsOfferedDevice({e.name, e.description, false})) << e.name;
    }
  }
}

// Catches link marks that stay as they were at the listing while an adapter's cable is pulled or
// it is taken down, and a mark changed from what the interface did not say.
TEST(AdapterList, StatesFollowTheInterfaces) {
  AdapterList list;
  DeviceInfo eth{"eth1", "", false, true, true, true, 1};
  list.Fill({eth, DeviceInfo{"eth2", "", false, true, true, false, 1}}, true);
  std::map<std::string, InterfaceFacts> now;
  now["eth1"] = InterfaceFacts{true, true, false, 1500, {}};  // the cable pulled
  now["eth2"] = InterfaceFacts{true, {}, {}, {}, {}};         // nothing known
  const auto facts = [&](const std::string& name) { return now[name]; };
  EXPECT_TRUE(list.UpdateStates(facts));
  EXPECT_TRUE(list.Entries()[0].up);
  EXPECT_FALSE(list.Entries()[0].carrier);
  EXPECT_FALSE(list.Entries()[1].carrier);                     // as listed: nothing new was said
  EXPECT_FALSE(list.UpdateStates(facts));                      // no change the second time
  now["eth1"] = InterfaceFacts{true, false, false, 1500, {}};  // taken down
  EXPECT_TRUE(list.UpdateStates(facts));
  EXPECT_FALSE(list.Entries()[0].up);
  EXPECT_TRUE(list.Entries().back().simulated);
}

// The facts of an interface as sysfs gives them: up and carrier from flags and operstate, a
// missing interface, and a name that would leave the folder.
TEST(InterfaceFacts, ReadFromAFolderLikeSysfs) {
  char pattern[] = "/tmp/tessaro-sysfs-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  auto write = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path) << text;
  };
  write("eth1/flags", "0x1003\n");
  write("eth1/operstate", "up\n");
  write("eth1/mtu", "1500\n");
  write("eth1/statistics/rx_dropped", "42\n");
  write("eth2/flags", "0x1002\n");
  write("eth2/operstate", "down\n");
  const InterfaceFacts up = ReadInterfaceFacts("eth1", root);
  EXPECT_TRUE(up.exists);
  EXPECT_EQ(up.up, std::optional<bool>(true));
  EXPECT_EQ(up.carrier, std::optional<bool>(true));
  EXPECT_EQ(up.mtu, std::optional<int>(1500));
  EXPECT_EQ(up.rxDropped, std::optional<std::uint64_t>(42));
  const InterfaceFacts down = ReadInterfaceFacts("eth2", root);
  EXPECT_EQ(down.up, std::optional<bool>(false));
  EXPECT_EQ(down.carrier, std::optional<bool>(false));
  EXPECT_FALSE(ReadInterfaceFacts("eth9", root).exists);
  EXPECT_FALSE(ReadInterfaceFacts("../eth1", root).exists);
  std::filesystem::remove_all(root);
}

// A device that does not exist gives a reason, not a crash.
TEST(PcapCapture, OpeningAMissingDeviceGivesAReason) {
  const OpenResult result = OpenPcapCapture("tessaro-no-such-if");
  EXPECT_EQ(result.handle, nullptr);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace tessaro
