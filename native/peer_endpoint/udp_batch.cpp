/*
 * Sends and receives UDP datagrams in batches, using the kernel's segmentation (GSO) and
 * coalescing (GRO) where the socket supports them. On the way out, one buffer is cut into
 * datagrams of a given segment size, by the kernel or by a loop of single sends. On the way in,
 * read() fills a fixed set of slots and message() describes one of them. The views it returns
 * point into those slots, so they hold only until the next read().
 */
#include "native/peer_endpoint/udp_batch.h"

#include <netinet/in.h>
#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro_p2p::detail {

namespace {

// A received buffer holds at most one IPv4/IPv6 UDP payload.
constexpr std::size_t kSlotBytes = 65536;
// Sixteen slots of 64 KiB give each socket a receive buffer of 1 MiB.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kControlBytes = CMSG_SPACE(sizeof(int));

} // namespace

// Reading UDP_SEGMENT only probes whether the kernel knows the option; the size itself goes with
// each send. UDP_GRO is really switched on here. If either call fails, that direction works
// without offload.
UdpBatchSocket::UdpBatchSocket(int fd, bool offload)
    : fd_(fd), slots_(kSlots), buffers_(new std::uint8_t[kSlots * kSlotBytes]), headers_(kSlots), iovs_(kSlots),
      sources_(kSlots), controls_(kSlots * kControlBytes), segments_(kSlots) {
  if (!offload) return;
  int segment = 0;
  socklen_t len = sizeof segment;
  gso_ = ::getsockopt(fd_, SOL_UDP, UDP_SEGMENT, &segment, &len) == 0;
  int on = 1;
  gro_ = ::setsockopt(fd_, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

UdpBatchSocket::~UdpBatchSocket() = default;

// The last datagram may be shorter: 3000 bytes with a segment of 1200 go out as 1200, 1200 and
// 600. Data that fits one segment needs no offload and takes the plain path.
void UdpBatchSocket::send(const sockaddr* to, socklen_t to_len, const std::uint8_t* data, std::size_t len,
                          std::size_t segment) {
  if (len == 0 || segment == 0) return;
  if (!gso_ || len <= segment) {
    send_each(to, to_len, data, len, segment);
    return;
  }
  iovec iov{const_cast<std::uint8_t*>(data), len};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  msghdr m{};
  m.msg_name = const_cast<sockaddr*>(to);
  m.msg_namelen = to_len;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto size = static_cast<std::uint16_t>(segment);
  std::memcpy(CMSG_DATA(c), &size, sizeof size);
  for (;;) {
    if (::sendmsg(fd_, &m, 0) >= 0) return;
    if (errno == EINTR) continue;
    // A full socket buffer drops the batch.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return;
    // The kernel would not segment it: an interface without checksum
    // offload (EIO), an unknown option, segments larger than the path's
    // MTU (EINVAL), where single datagrams are fragmented instead. When
    // they go, so do all later ones: segmenting is given up for good.
    if (send_each(to, to_len, data, len, segment)) gso_ = false;
    return;
  }
}

// Needs a nonzero segment, or the loop would not advance; send() checks that. A datagram that
// fails is skipped and the rest are still tried. True means at least one was sent.
bool UdpBatchSocket::send_each(const sockaddr* to, socklen_t to_len, const std::uint8_t* data, std::size_t len,
                               std::size_t segment) {
  bool any = false;
  for (std::size_t off = 0; off < len; off += segment) {
    const std::size_t n = std::min(segment, len - off);
    ssize_t sent = -1;
    do {
      sent = ::sendto(fd_, data + off, n, 0, to, to_len);
    } while (sent < 0 && errno == EINTR);
    any = any || sent >= 0;
  }
  return any;
}

std::size_t UdpBatchSocket::read() {
  for (std::size_t i = 0; i < slots_; ++i) {
    iovs_[i] = iovec{buffers_.get() + i * kSlotBytes, kSlotBytes};
    msghdr& m = headers_[i].msg_hdr;
    // The kernel overwrites the name length, control length and flags on each receive, so every
    // header is rebuilt before the call.
    m = msghdr{};
    m.msg_name = &sources_[i];
    m.msg_namelen = sizeof(sockaddr_storage);
    m.msg_iov = &iovs_[i];
    m.msg_iovlen = 1;
    m.msg_control = controls_.data() + i * kControlBytes;
    m.msg_controllen = kControlBytes;
    headers_[i].msg_len = 0;
  }
  int n = -1;
  do {
    n = ::recvmmsg(fd_, headers_.data(), static_cast<unsigned>(slots_), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  // An empty queue and a socket error both come back as 0 messages.
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i) {
    msghdr& m = headers_[static_cast<std::size_t>(i)].msg_hdr;
    // Without a GRO control message the slot holds one datagram, so the segment is its whole
    // length. With one, a 3000-byte slot and a size of 1200 mean datagrams of 1200, 1200 and 600.
    std::size_t segment = headers_[static_cast<std::size_t>(i)].msg_len;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
        int size = 0;
        std::memcpy(&size, CMSG_DATA(c), sizeof size);
        if (size > 0) segment = static_cast<std::size_t>(size);
      }
    }
    segments_[static_cast<std::size_t>(i)] = segment;
  }
  return static_cast<std::size_t>(n);
}

// The index must be below the count the last read() returned. The segment is raised to at least 1
// so that an empty datagram does not yield a step of zero.
UdpBatchSocket::Message UdpBatchSocket::message(std::size_t i) const {
  const msghdr& m = headers_[i].msg_hdr;
  // A cut datagram is no datagram.
  const std::size_t len = (m.msg_flags & MSG_TRUNC) ? 0 : headers_[i].msg_len;
  return Message{buffers_.get() + i * kSlotBytes, len, std::max<std::size_t>(segments_[i], 1),
                 reinterpret_cast<const sockaddr*>(&sources_[i]), m.msg_namelen};
}

} // namespace tavro_p2p::detail
