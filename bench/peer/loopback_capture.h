#pragma once
// Times UDP datagrams to and from one port on the loopback interface, as the
// kernel stamped them, for programs that report no per-request timing of
// their own. Needs CAP_NET_RAW; without it `start` says why and nothing is
// captured.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro_bench {

struct Datagram {
  double at_us;          // kernel receive stamp
  bool to_port;          // towards the watched port (else from it)
  std::size_t payload;   // UDP payload bytes
};

class LoopbackCapture {
public:
  ~LoopbackCapture() { stop(); }

  // Starts watching IPv4 UDP to and from `port` on "lo"; an error text if it
  // cannot.
  std::string start(std::uint16_t port) {
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    if (fd_ < 0) return std::string("no packet socket: ") + std::strerror(errno);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    int on = 1;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
      std::string error = std::string("cannot watch lo: ") + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return error;
    }
    int buffer = 32 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    port_ = port;
    running_ = true;
    reader_ = std::thread([this] { read(); });
    return {};
  }

  std::vector<Datagram> stop() {
    if (running_.exchange(false)) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::lock_guard lock(mutex_);
    return std::move(seen_);
  }

private:
  void read() {
    std::vector<std::uint8_t> buf(65536);
    alignas(cmsghdr) char control[256];
    while (running_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_ll from{};
      iovec io{buf.data(), buf.size()};
      msghdr m{};
      m.msg_name = &from;
      m.msg_namelen = sizeof from;
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd_, &m, 0);
      // Each loopback datagram passes twice (going out, coming in): the
      // incoming copy is kept.
      if (n < static_cast<ssize_t>(sizeof(iphdr) + sizeof(udphdr)) || from.sll_pkttype == PACKET_OUTGOING) continue;
      iphdr ip;
      std::memcpy(&ip, buf.data(), sizeof ip);
      if (ip.protocol != IPPROTO_UDP) continue;
      const std::size_t ihl = ip.ihl * 4u;
      if (static_cast<std::size_t>(n) < ihl + sizeof(udphdr)) continue;
      udphdr udp;
      std::memcpy(&udp, buf.data() + ihl, sizeof udp);
      const bool to = ntohs(udp.dest) == port_, from_port = ntohs(udp.source) == port_;
      if (!to && !from_port) continue;
      double at = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          at = static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
        }
      std::lock_guard lock(mutex_);
      seen_.push_back({at, to, ntohs(udp.len) - sizeof(udphdr)});
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Datagram> seen_;
};

}  // namespace tavro_bench
