// Batch messages of the relay link: packing by the outgoing queue, and the
// parser's refusals.

#include "native/peer_endpoint/relay_protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tavro_p2p::relay {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns a copy of the data, since a Frame only points into the message. One byte of the node id is
// enough, because node() varies only the first.
struct Parsed {
  std::uint8_t type;
  std::uint8_t node0;
  Bytes data;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

std::optional<std::vector<Parsed>> parse(const Bytes& m) {
  std::vector<Parsed> out;
  bool ok = for_each_frame(m.data(), m.size(), [&](const Frame& f) {
    out.push_back({f.type, f.node[0], Bytes(f.data, f.data + f.len)});
  });
  if (!ok) {
    // The callback fills out during the call, so an empty out shows that the refusal came before
    // the first frame was handed over.
    EXPECT_TRUE(out.empty()) << "frames handed out from a message that was refused";
    return std::nullopt;
  }
  return out;
}

std::array<std::uint8_t, 32> node(std::uint8_t first) {
  std::array<std::uint8_t, 32> n{};
  n.fill(0xab);
  n[0] = first;
  return n;
}

// The declared and actual lengths are separate so that a header can promise more bytes than follow
// it.
void frame(Bytes& m, std::uint8_t type, std::uint8_t node0, std::size_t declared, std::size_t actual) {
  m.push_back(type);
  auto n = node(node0);
  m.insert(m.end(), n.begin(), n.end());
  m.push_back(static_cast<std::uint8_t>(declared >> 8));
  m.push_back(static_cast<std::uint8_t>(declared & 0xff));
  m.insert(m.end(), actual, std::uint8_t(0x5a));
}

// Everything queued comes out in order, in messages no larger than
// kMaxBatch, with no frame split across two messages.
TEST(RelayProtocol, QueuedFramesComeOutInOrderInBatchesThatParse) {
  OutQueue q;
  std::vector<Parsed> sent;
  for (std::size_t i = 0; i < 40; ++i) {
    // Spreads the lengths over 0 to kMaxDatagram: i = 5 gives 1985, i = 6 gives 2382 % 2049 = 333.
    // Frame 7 is an empty PeerGone, so a frame without data is packed between others.
    std::size_t len = i == 7 ? 0 : (i * 397) % (kMaxDatagram + 1);
    Bytes d(len, static_cast<std::uint8_t>(i));
    std::uint8_t type = i == 7 ? kPeerGone : kSend;
    ASSERT_TRUE(q.push(type, node(static_cast<std::uint8_t>(i)).data(), d.data(), d.size()));
    sent.push_back({type, static_cast<std::uint8_t>(i), d});
  }
  std::vector<Parsed> got;
  std::size_t messages = 0;
  while (!q.empty()) {
    const Bytes& m = q.next();
    EXPECT_LE(m.size(), kMaxBatch);
    auto frames = parse(m);
    ASSERT_TRUE(frames);
    got.insert(got.end(), frames->begin(), frames->end());
    q.pop();
    ++messages;
  }
  EXPECT_EQ(got, sent);
  EXPECT_GT(messages, 1u);
  // Fewer messages than frames shows that frames really share messages.
  EXPECT_LT(messages, sent.size());
  EXPECT_EQ(q.frames(), 0u);
  EXPECT_EQ(q.bytes(), 0u);
}

// The message being written is never changed: frames queued meanwhile go
// into the next one, and a failed write leaves it to be written again.
TEST(RelayProtocol, MessageUnderWayTakesNoMoreFrames) {
  OutQueue q;
  Bytes one{1}, two{2, 2};
  ASSERT_TRUE(q.push(kSend, node(1).data(), one.data(), one.size()));
  // A copy, not a reference: a reference would follow a change to the batch, and the comparison
  // below could not notice it.
  Bytes under_way = q.next();
  ASSERT_TRUE(q.push(kSend, node(2).data(), two.data(), two.size()));
  EXPECT_EQ(q.next(), under_way);
  EXPECT_EQ(q.frames(), 2u);
  q.pop();
  EXPECT_EQ(parse(q.next()), (std::vector<Parsed>{{kSend, 2, two}}));
}

TEST(RelayProtocol, QueueHoldsAtMostItsDatagramAndByteLimits) {
  Bytes small(1), big(kMaxDatagram);
  {
    OutQueue q;
    // Each frame takes 35 + 1 = 36 bytes, so 1024 of them use 36,864 bytes, and the datagram limit
    // is reached long before the byte limit.
    for (std::size_t i = 0; i < kMaxQueuedMessages; ++i) ASSERT_TRUE(q.push(kSend, node(0).data(), small.data(), 1));
    EXPECT_FALSE(q.push(kSend, node(0).data(), small.data(), 1));
    q.next();
    q.pop(); // room again once a message has left
    // One full batch holds 16376 / 36 = 454 such frames, so popping it frees that many places.
    EXPECT_TRUE(q.push(kSend, node(0).data(), small.data(), 1));
  }
  {
    OutQueue q;
    // 2097152 / 2083 gives 1006 frames, fewer than 1024, so here the byte limit is the one that
    // refuses the next push.
    std::size_t fit = kMaxQueuedBytes / (kFrameHeader + big.size());
    for (std::size_t i = 0; i < fit; ++i) ASSERT_TRUE(q.push(kSend, node(0).data(), big.data(), big.size()));
    EXPECT_FALSE(q.push(kSend, node(0).data(), big.data(), big.size()));
    EXPECT_LE(q.bytes(), kMaxQueuedBytes);
  }
  OutQueue q;
  Bytes too_big(kMaxDatagram + 1);
  EXPECT_FALSE(q.push(kSend, node(0).data(), too_big.data(), too_big.size()));
  EXPECT_TRUE(q.empty());
}

TEST(RelayProtocol, ParserRefusesMalformedMessagesWhole) {
  struct Case {
    std::string name;
    Bytes message;
  };
  // The cases built on this begin with a valid frame, so a parser that called back while still
  // checking would hand it out and fail in parse().
  auto good = [] {
    Bytes m;
    frame(m, kSend, 1, 3, 3);
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  {
    Bytes m = good();
    m.insert(m.end(), {kSend, 1, 2});
    cases.push_back({"trailing partial header", m});
  }
  {
    Bytes m = good();
    frame(m, kSend, 2, 10, 9);
    cases.push_back({"length past the end", m});
  }
  {
    Bytes m = good();
    frame(m, kSend, 2, 0xffff, 0);
    cases.push_back({"length far past the end", m});
  }
  {
    Bytes m = good();
    // The data is all there, so only the datagram limit can refuse this frame.
    frame(m, kSend, 2, kMaxDatagram + 1, kMaxDatagram + 1);
    cases.push_back({"datagram over the limit", m});
  }
  {
    Bytes m;
    while (m.size() + kFrameHeader + kMaxDatagram <= kMaxBatch) frame(m, kSend, 1, kMaxDatagram, kMaxDatagram);
    // Seven full frames take 14,581 bytes, leaving rest = 16377 - 14581 - 35 = 1761. That is a
    // legal datagram length, so the message is refused for its total size alone.
    std::size_t rest = kMaxBatch + 1 - m.size() - kFrameHeader;
    frame(m, kSend, 1, rest, rest);
    cases.push_back({"message over the limit", m});
  }
  for (const auto& c : cases) EXPECT_FALSE(parse(c.message)) << c.name;

  Bytes full;
  while (full.size() + kFrameHeader + kMaxDatagram <= kMaxBatch) frame(full, kSend, 1, kMaxDatagram, kMaxDatagram);
  // One byte less than in the case above: 1760 bytes of data fill the message to exactly
  // kMaxBatch, which must still parse.
  std::size_t rest = kMaxBatch - full.size() - kFrameHeader;
  frame(full, kPeerGone, 2, rest, rest);
  ASSERT_EQ(full.size(), kMaxBatch);
  auto frames = parse(full);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->back().data.size(), rest);
}

} // namespace
} // namespace tavro_p2p::relay
