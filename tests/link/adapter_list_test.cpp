#include <gtest/gtest.h>
#include <net/if_arp.h>

#include "link/adapter_list.h"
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
  const Case cases[] = {{ARPHRD_ETHER, true}, {-1, true},           {ARPHRD_NONE, false},
                        {ARPHRD_PPP, false},  {ARPHRD_CAN, false},  {ARPHRD_LOOPBACK, false},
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

// A device that does not exist gives a reason, not a crash.
TEST(PcapCapture, OpeningAMissingDeviceGivesAReason) {
  const OpenResult result = OpenPcapCapture("tessaro-no-such-if");
  EXPECT_EQ(result.handle, nullptr);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace tessaro
