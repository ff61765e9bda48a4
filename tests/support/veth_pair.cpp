// Creating and removing a veth pair with iproute2, and a raw packet socket on one end.
#include "support/veth_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace tessaro::testing {
namespace {

std::atomic<int> pairCounter{0};
constexpr const char* kPrefix = "tsv";

// Runs a program without a shell; its output is discarded. The exit status, or -1.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DisableIpv6(const std::string& interface) {
  std::ofstream file("/proc/sys/net/ipv6/conf/" + interface + "/disable_ipv6");
  if (!file) return true;  // no IPv6 in this kernel: nothing to silence
  file << "1\n";
  return static_cast<bool>(file.flush());
}

// Removes pairs left behind by test processes that died without their destructors (killed by a
// time-out, aborted by a sanitizer). A pair's name carries the pid of the process that made it.
void RemoveOrphanedPairs() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 6 || name.rfind(kPrefix, 0) != 0) continue;
    const std::string digits = name.substr(std::strlen(kPrefix));
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;  // a far end
    const long long id = std::stoll(digits);
    const pid_t owner = static_cast<pid_t>(id / 100);
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) Run({"ip", "link", "del", name});
  }
}

}  // namespace

VethPair::VethPair() {
  RemoveOrphanedPairs();
  // The whole pid (at most 7 digits) and a counter: "tsv" + 9 digits + "p" fits the 15
  // characters an interface name may have.
  const long long id = static_cast<long long>(getpid()) * 100 + pairCounter++ % 100;
  near_ = kPrefix + std::to_string(id);
  far_ = near_ + "p";
  ok_ = Create();
}

bool VethPair::Unplug() {
  if (!created_) return false;
  created_ = Run({"ip", "link", "del", near_}) != 0;
  return !created_;
}

bool VethPair::PlugIn() { return !created_ && Create(); }

bool VethPair::SetFarEndUp(bool up) {
  return Run({"ip", "link", "set", "dev", far_, up ? "up" : "down"}) == 0;
}

bool VethPair::Create() {
  if (Run({"ip", "link", "add", near_, "type", "veth", "peer", "name", far_}) != 0) {
    error_ = "cannot create veth pair " + near_ + "/" + far_ + " (needs CAP_NET_ADMIN and ip)";
    return false;
  }
  created_ = true;
  for (const std::string& end : {near_, far_}) {
    // IPv6 goes off before the link comes up, or the kernel sends its MLD reports first.
    if (!DisableIpv6(end)) {
      error_ = "cannot disable IPv6 on " + end;
      return false;
    }
    if (Run({"ip", "link", "set", "dev", end, "mtu", "9000"}) != 0 ||
        Run({"ip", "link", "set", "dev", end, "up"}) != 0) {
      error_ = "cannot bring up " + end;
      return false;
    }
  }
  return true;
}

VethPair::~VethPair() {
  // Deleting one end removes both.
  if (created_) Run({"ip", "link", "del", near_});
}

std::unique_ptr<VethPair> MakeVethPair() {
  auto pair = std::make_unique<VethPair>();
  if (!pair->Ok()) return nullptr;
  return pair;
}

RawSocket::RawSocket(const std::string& interface) {
  // Protocol 0 receives nothing until bind() names the interface; a socket opened for
  // ETH_P_ALL would first queue frames from every interface of the machine.
  fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
  if (address.sll_ifindex == 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error_ = "bind " + interface + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
  }
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) close(fd_);
}

int RawSocket::Receive(unsigned char* out, int capacity, int timeoutMs) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    sockaddr_ll from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t n = recvfrom(fd_, out, static_cast<std::size_t>(capacity), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return -1;
    // Frames this socket's own interface sent are not what the far side sent.
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    return static_cast<int>(n);
  }
}

int RawSocket::Send(const unsigned char* frame, int length) {
  return send(fd_, frame, static_cast<std::size_t>(length), 0) == length ? 0 : -1;
}

}  // namespace tessaro::testing
