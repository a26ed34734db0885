#include "native/peer_endpoint/udp_batch.h"
#include "tests/support/missing_tool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavro_p2p::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A non-blocking UDP socket on 127.0.0.1 with a port of its own.
struct Socket {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  Socket() {
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  }
  ~Socket() { ::close(fd); }
  const sockaddr* name() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// Every datagram that reached `to` once the socket has some, cut out of
// the messages read; each one's source checked against `from`.
std::vector<Bytes> received(UdpBatchSocket& to, int fd, const Socket& from) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 2000);
  std::vector<Bytes> out;
  for (std::size_t n = to.read(); n > 0; n = to.read()) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto m = to.message(i);
      const auto* source = reinterpret_cast<const sockaddr_in*>(m.from);
      EXPECT_EQ(source->sin_port, from.addr.sin_port);
      for (std::size_t off = 0; off < m.len; off += m.segment)
        out.emplace_back(m.data + off, m.data + off + std::min(m.segment, m.len - off));
    }
  }
  return out;
}

// With offload or without it at either end, a batch arrives as the
// datagrams it was cut into: the same sizes, bytes and order as one sendto
// per segment would give.
TEST(UdpBatch, BatchesArriveAsTheirDatagrams) {
  struct Case {
    bool sender_offload, receiver_offload;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.sender_offload) + "/" + std::to_string(c.receiver_offload));
    Socket a, b;
    UdpBatchSocket sender(a.fd, c.sender_offload), receiver(b.fd, c.receiver_offload);
    // Five full segments and a short last one; then a lone datagram.
    const Bytes batch = pattern(5 * 1200 + 700);
    sender.send(b.name(), sizeof b.addr, batch.data(), batch.size(), 1200);
    const Bytes lone = pattern(333);
    sender.send(b.name(), sizeof b.addr, lone.data(), lone.size(), lone.size());

    std::vector<Bytes> expected;
    for (std::size_t off = 0; off < batch.size(); off += 1200)
      expected.emplace_back(batch.begin() + off, batch.begin() + std::min(off + 1200, batch.size()));
    expected.push_back(lone);
    std::vector<Bytes> got = received(receiver, b.fd, a);
    // The lone datagram may still be on its way when the batch is read.
    if (got.size() < expected.size()) {
      auto more = received(receiver, b.fd, a);
      got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, expected);
  }
}

// A batch the kernel refuses to segment (here: more than one datagram's
// 64 KiB in all) still leaves, one datagram per segment, and later batches
// go that way without asking the kernel again.
TEST(UdpBatch, ABatchTheKernelWillNotSegmentGoesAsSingleDatagrams) {
  Socket a, b;
  UdpBatchSocket sender(a.fd), receiver(b.fd, false);
  if (!sender.gso()) TAVRO_SKIP_MISSING_TOOL() << "the kernel has no UDP segmentation";
  const Bytes batch = pattern(40'000 + 30'000);
  sender.send(b.name(), sizeof b.addr, batch.data(), batch.size(), 40'000);
  EXPECT_FALSE(sender.gso());
  const std::vector<Bytes> expected{Bytes(batch.begin(), batch.begin() + 40'000),
                                    Bytes(batch.begin() + 40'000, batch.end())};
  std::vector<Bytes> got = received(receiver, b.fd, a);
  if (got.size() < expected.size()) {
    auto more = received(receiver, b.fd, a);
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(got, expected);
}

// More datagrams than one read takes: each read takes its capacity, and
// the next read the rest; nothing waiting reads as none.
TEST(UdpBatch, ReadsTakeWhatIsWaitingInBatches) {
  Socket a, b;
  UdpBatchSocket sender(a.fd, false), receiver(b.fd);
  EXPECT_EQ(receiver.read(), 0u);
  const std::size_t count = receiver.capacity() * 2 + 3;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes d(100 + i, static_cast<std::uint8_t>(i));
    sender.send(b.name(), sizeof b.addr, d.data(), d.size(), d.size());
  }
  pollfd p{b.fd, POLLIN, 0};
  ::poll(&p, 1, 2000);
  std::size_t seen = 0;
  std::vector<std::size_t> reads;
  for (std::size_t n = receiver.read(); n > 0; n = receiver.read()) {
    reads.push_back(n);
    for (std::size_t i = 0; i < n; ++i, ++seen) {
      const auto m = receiver.message(i);
      ASSERT_EQ(m.len, 100 + seen);
      EXPECT_EQ(m.data[0], static_cast<std::uint8_t>(seen));
    }
  }
  EXPECT_EQ(seen, count);
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[0], receiver.capacity());
}

} // namespace
} // namespace tavro_p2p::detail
