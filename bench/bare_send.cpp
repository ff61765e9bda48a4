// The baseline of a command that only sends: a packet socket on the adapter, one register write
// sent as its two command frames (strobe 0xFF, then 0x00), and the exit. What any program that
// puts a frame on the cable pays, the kernel's release of the socket included.
// Usage: bare_send INTERFACE
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "link/protocol.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_send INTERFACE\n");
    return 2;
  }
  const int fd = socket(AF_PACKET, SOCK_RAW, 0);
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_ifindex = static_cast<int>(if_nametoindex(argv[1]));
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bare_send");
    return 1;
  }
  tessaro::CommandFrame frame = tessaro::MakeRegisterWriteFrame(0x60, 0x3109, 0x84);
  for (const std::uint8_t strobe : {0xFF, 0x00}) {
    tessaro::WriteCommandEnvelope(frame, strobe);
    if (send(fd, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) return 1;
  }
  close(fd);
  return 0;
}
