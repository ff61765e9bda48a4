// Our libpcap handle and the send-only handle on a real veth interface: what a register write
// puts on the wire, read by a raw packet socket on the other end, frames read by batch, and the
// adapter list offering the interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "link/adapter_list.h"
#include "link/command_frame.h"
#include "link/pcap_capture.h"
#include "link/protocol.h"
#include "link/send_only_link.h"
#include "support/veth_pair.h"
#include "support/wait_until.h"

namespace tessaro {
namespace {

using testing::kNeedsNetAdmin;
using testing::MakeVethPair;
using testing::RawSocket;
using testing::WaitUntil;

// Both ways of opening an adapter that send: the capture handle, and the handle of the commands
// that only send.
struct Opener {
  const char* name;
  OpenResult (*open)(const std::string& device);
};
const Opener kOpeners[] = {
    {"Capture", [](const std::string& device) { return OpenPcapCapture(device); }},
    {"SendOnly", [](const std::string& device) { return OpenSendOnlyLink(device); }},
};
class SendingHandle : public ::testing::TestWithParam<Opener> {};
INSTANTIATE_TEST_SUITE_P(PcapVeth, SendingHandle, ::testing::ValuesIn(kOpeners),
                         [](const auto& opener) { return std::string(opener.param.name); });

// Catches a command that leaves the adapter other than as the exact 80 bytes twice, strobe 0xFF
// then 0x00 (padding, a lost or extra copy, a changed byte).
TEST_P(SendingHandle, RegisterWriteLeavesAsTwoExactFrames) {
  auto veth = MakeVethPair();
  if (!veth) GTEST_SKIP() << kNeedsNetAdmin;
  RawSocket receiver(veth->FarEnd());
  ASSERT_TRUE(receiver.Ok()) << receiver.Error();
  OpenResult opened = GetParam().open(veth->NearEnd());
  ASSERT_NE(opened.handle, nullptr) << opened.error;

  CommandFrame frame = MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  EXPECT_TRUE(SendCommandFrame(opened.handle.get(), frame).Ok());

  std::array<unsigned char, 80> expected{};
  const unsigned char head[] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x60, 0x31, 0x09, 0x84};
  std::copy(std::begin(head), std::end(head), expected.begin());
  std::vector<unsigned char> buffer(9000);
  for (unsigned char strobe : {0xFF, 0x00}) {
    expected[14] = strobe;
    const int n = receiver.Receive(buffer.data(), static_cast<int>(buffer.size()), 2000);
    ASSERT_EQ(n, 80) << "strobe " << int{strobe};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()))
        << "strobe " << int{strobe};
  }
  EXPECT_EQ(receiver.Receive(buffer.data(), static_cast<int>(buffer.size()), 200), 0)
      << "a third frame arrived";
  // A reader is woken as from a capture handle's wait (the send-only handle has nothing else).
  opened.handle->BreakLoop();
  CapturedFrame none;
  EXPECT_EQ(opened.handle->Next(none), kNextBreak);
}

// Catches a send-only open of an adapter that is not there passing, or saying nothing of it.
TEST(PcapVeth, SendOnlyOpenOfAMissingAdapterSaysSo) {
  OpenResult opened = OpenSendOnlyLink("tessaro-none0");
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_NE(opened.error.find("tessaro-none0"), std::string::npos) << opened.error;
}

// Catches a batch read that loses, repeats or reorders frames, or miscounts what it handed over:
// the receive thread reads the adapter this way, many frames per wake-up.
TEST(PcapVeth, BatchReadHandsOverEveryFrameInOrder) {
  auto veth = MakeVethPair();
  if (!veth) GTEST_SKIP() << kNeedsNetAdmin;
  OpenResult near = OpenPcapCapture(veth->NearEnd());
  OpenResult far = OpenPcapCapture(veth->FarEnd());
  ASSERT_NE(near.handle, nullptr) << near.error;
  ASSERT_NE(far.handle, nullptr) << far.error;
  constexpr int kFrames = 40;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<std::uint8_t> frame(1305 + static_cast<std::size_t>(i), 0);
    std::fill(frame.begin(), frame.begin() + 6, 0xFF);
    frame[20] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(far.handle->Send(frame).Ok());
  }
  std::vector<std::pair<int, std::uint32_t>> got;  // tag and length of each frame handed over
  int handedOver = 0;
  for (int reads = 0; reads < 10 && got.size() < kFrames; ++reads) {
    const int n = near.handle->NextBatch(
        64,
        [](void* into, const CapturedFrame& f) {
          static_cast<decltype(got)*>(into)->emplace_back(f.bytes[20], f.wireLength);
        },
        &got);
    ASSERT_GE(n, 0);
    handedOver += n;
  }
  ASSERT_EQ(got.size(), std::size_t{kFrames});
  EXPECT_EQ(handedOver, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)],
              std::make_pair(i, static_cast<std::uint32_t>(1305 + i)));
  }
}

// Catches an adapter list that leaves out a real Ethernet interface.
TEST(PcapVeth, AdapterListOffersTheVethByName) {
  auto veth = MakeVethPair();
  if (!veth) GTEST_SKIP() << kNeedsNetAdmin;
  AdapterList list;
  ASSERT_EQ(list.FillFromPcap(true), 0);
  const int index = list.IndexOf(veth->NearEnd());
  ASSERT_GE(index, 0);
  EXPECT_NE(list.Entries()[static_cast<std::size_t>(index)].Label().find(veth->NearEnd()),
            std::string::npos);
  EXPECT_TRUE(list.Entries().back().simulated);
  EXPECT_GE(InterfaceMtu(veth->NearEnd()), kMtuFor1080p);
}

// The list marks a veth as up with a link, and as up without one once its far end goes down,
// with the MAC address the kernel gives it; a tun device (no Ethernet link) is not offered.
TEST(PcapVeth, AdapterListMarksStateAndLeavesOutTun) {
  auto veth = MakeVethPair();
  if (!veth) GTEST_SKIP() << kNeedsNetAdmin;
  // The kernel tells a link's running state through its link-watch work, a moment after the
  // change and later on a busy machine: each listing is looked at until it says the new state.
  AdapterList list;
  AdapterEntry near;
  auto listed = [&](bool carrier) {
    if (list.FillFromPcap(true) != 0) return false;
    const int index = list.IndexOf(veth->NearEnd());
    if (index < 0) return false;
    near = list.Entries()[static_cast<std::size_t>(index)];
    return near.carrier == carrier;
  };
  ASSERT_TRUE(WaitUntil([&] { return listed(true); })) << list.ListError();
  EXPECT_TRUE(near.stateKnown);
  EXPECT_TRUE(near.up);
  std::string mac;
  std::ifstream("/sys/class/net/" + veth->NearEnd() + "/address") >> mac;
  EXPECT_EQ(near.mac, mac);

  ASSERT_TRUE(veth->SetFarEndUp(false));
  EXPECT_TRUE(WaitUntil([&] { return listed(false); })) << "the far end is down: no link";
  EXPECT_TRUE(near.up);

  // Named after this test's own pair, so that no other process's device can be taken for it.
  const std::string tun = veth->NearEnd() + "t";
  if (std::system(("ip tuntap add dev " + tun + " mode tun 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "skipped: cannot make a tun device here";
  }
  std::system(("ip link set " + tun + " up").c_str());
  std::vector<DeviceInfo> devices;
  std::string error;
  ASSERT_EQ(ListPcapDevices(devices, error), 0) << error;
  bool seen = false;
  for (const DeviceInfo& d : devices) seen = seen || d.name == tun;
  list.FillFromPcap(true);
  std::system(("ip tuntap del dev " + tun + " mode tun").c_str());
  EXPECT_TRUE(seen) << "libpcap lists the tun device";
  EXPECT_EQ(list.IndexOf(tun), -1) << "but the list does not offer it";
}

}  // namespace
}  // namespace tessaro
