/*
 * Checks sealing and opening of candidate messages against each other: a round trip, the address
 * limit, and a table of messages that must be refused. Each table case pairs a function that makes
 * the bytes with one that opens them, so a case can alter either the message or the circumstances
 * of its arrival. The altered bytes are addressed by literal offsets, which have to follow the
 * message layout if that changes.
 */
#include "native/peer_endpoint/candidates.h"

#include "native/peer_endpoint/relay_protocol.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro_p2p::detail {
namespace {

using udp = boost::asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

udp::endpoint ep(const char* a, std::uint16_t port) { return {boost::asio::ip::make_address(a), port}; }

// Every instance generates new keys, so no test depends on fixed ones. The addresses mix IPv4 and
// IPv6 to cover both entry forms.
struct Parties {
  SecretKey a = SecretKey::generate(), b = SecretKey::generate(), mallory = SecretKey::generate();
  ConnTag tag{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<udp::endpoint> addrs{ep("10.0.0.1", 4000), ep("192.0.2.9", 61000), ep("2001:db8::5", 443)};
};

TEST(Candidates, OpenedByTheRecipientAsSent) {
  Parties p;
  Bytes m = seal_candidates(p.a, p.b.public_key(), p.tag, 7, p.addrs);
  ASSERT_TRUE(relay::is_path_datagram(m.data(), m.size()));
  // 6 is the highest last counter that still lets message 7 through.
  auto opened = open_candidates(p.b, p.a.public_key(), p.tag, 6, m.data(), m.size());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->counter, 7u);
  EXPECT_EQ(opened->addrs, p.addrs);
  // Each message has a fresh nonce: the same content never seals alike.
  EXPECT_NE(seal_candidates(p.a, p.b.public_key(), p.tag, 7, p.addrs), m);
}

TEST(Candidates, AtMostSixteenAddressesAreSent) {
  Parties p;
  std::vector<udp::endpoint> many;
  // The ports run from 1000 to 1039, so the 40 endpoints are all distinct.
  for (std::uint16_t i = 0; i < 40; ++i) many.push_back(ep("10.1.0.1", static_cast<std::uint16_t>(1000 + i)));
  Bytes m = seal_candidates(p.a, p.b.public_key(), p.tag, 1, many);
  auto opened = open_candidates(p.b, p.a.public_key(), p.tag, 0, m.data(), m.size());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->addrs.size(), kMaxCandidatesPerMessage);
}

TEST(Candidates, AnythingButAFreshMessageSealedByTheSenderForThisConnectionIsRefused) {
  Parties p;
  struct Case {
    const char* name;
    std::function<Bytes(Parties&)> make;
    std::function<std::optional<OpenedCandidates>(Parties&, const Bytes&)> open;
  };
  // Sealed with counter 5 and opened below with last counter 4, so the counter is acceptable
  // unless a case changes it.
  auto sealed_by_a = [](Parties& q) { return seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs); };
  auto b_opens_from_a = [](Parties& q, const Bytes& m) {
    return open_candidates(q.b, q.a.public_key(), q.tag, 4, m.data(), m.size());
  };
  std::vector<Case> cases = {
      {"sealed by a third node that names the sender",
       [](Parties& q) {
         Bytes m = seal_candidates(q.mallory, q.b.public_key(), q.tag, 5, q.addrs);
         const NodeId sender = q.a.public_key();
         // Overwriting the clear sender id gets the message past the sender comparison, so the
         // refusal has to come from decryption under the key shared by a and b.
         std::copy(sender.bytes().begin(), sender.bytes().end(), m.begin() + 6);
         return m;
       },
       b_opens_from_a},
      {"sealed by a third node, relayed as coming from it",
       [](Parties& q) { return seal_candidates(q.mallory, q.b.public_key(), q.tag, 5, q.addrs); },
       b_opens_from_a},
      {"genuine, but the relay says another node sent it", sealed_by_a,
       [](Parties& q, const Bytes& m) {
         // The header still names a, so the sender comparison refuses it before any key is
         // derived.
         return open_candidates(q.b, q.mallory.public_key(), q.tag, 4, m.data(), m.size());
       }},
      {"sealed to another node", [](Parties& q) { return seal_candidates(q.a, q.mallory.public_key(), q.tag, 5, q.addrs); },
       b_opens_from_a},
      {"turned back to its sender", sealed_by_a,
       [](Parties& q, const Bytes& m) {
         return open_candidates(q.a, q.b.public_key(), q.tag, 4, m.data(), m.size());
       }},
      {"another connection's tag", sealed_by_a,
       [](Parties& q, const Bytes& m) {
         ConnTag other = q.tag;
         // Flipping a bit guarantees a different tag whatever the original holds.
         other[0] ^= 1;
         return open_candidates(q.b, q.a.public_key(), other, 4, m.data(), m.size());
       }},
      {"replayed (counter already seen)", sealed_by_a,
       [](Parties& q, const Bytes& m) {
         // An equal counter is the boundary: 5 is not above 5.
         return open_candidates(q.b, q.a.public_key(), q.tag, 5, m.data(), m.size());
       }},
      {"older counter", sealed_by_a,
       [](Parties& q, const Bytes& m) {
         return open_candidates(q.b, q.a.public_key(), q.tag, 9, m.data(), m.size());
       }},
      {"unsealed body",
       [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // The plain body in place of the sealed one.
         Bytes plain{0, 0, 0, 0, 0, 0, 0, 5, 1, 4, 10, 0, 0, 1, 0x0f, 0xa0};
         // Keeps the 78 bytes of genuine clear header, so the sender and tag comparisons still
         // pass.
         m.resize(6 + 32 + 16 + 24);
         m.insert(m.end(), plain.begin(), plain.end());
         // Sixteen zero bytes stand where the AEAD tag belongs. The total of 78 + 16 + 16 = 110
         // bytes meets the minimum length, leaving the refusal to authentication.
         m.resize(m.size() + 16, 0);
         return m;
       },
       b_opens_from_a},
      {"one flipped bit in the body",
       [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // Index 81 is the fourth sealed byte, part of the encrypted counter.
         m[6 + 32 + 16 + 24 + 3] ^= 0x10;
         return m;
       },
       b_opens_from_a},
      {"one flipped bit in the nonce",
       [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // The nonce is not compared with anything on opening, so only decryption can notice this
         // change.
         m[6 + 32 + 16] ^= 0x01;
         return m;
       },
       b_opens_from_a},
      {"truncated",
       [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // With these three addresses the message shrinks from 136 to 135 bytes, still within the
         // size limits, so it is the damaged AEAD tag that gives it away.
         m.pop_back();
         return m;
       },
       b_opens_from_a},
      {"oversized", [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // 4096 is above the 407-byte maximum, so the length check alone refuses it.
         m.resize(4096, 0);
         return m;
       },
       b_opens_from_a},
      {"empty", [](Parties&) { return Bytes{}; }, b_opens_from_a},
      {"another path message type",
       [](Parties& q) {
         Bytes m = seal_candidates(q.a, q.b.public_key(), q.tag, 5, q.addrs);
         // Byte 5 holds the message type, which is checked ahead of the sender and the tag.
         m[5] = relay::kProbeReply;
         return m;
       },
       b_opens_from_a},
  };
  // The unaltered message opens, so each refusal below is the case's doing.
  Bytes good = sealed_by_a(p);
  ASSERT_TRUE(b_opens_from_a(p, good));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share p but none modifies it, so their order does not matter.
    Bytes m = c.make(p);
    EXPECT_FALSE(c.open(p, m));
  }
}

} // namespace
} // namespace tavro_p2p::detail
