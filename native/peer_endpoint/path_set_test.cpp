#include "native/peer_endpoint/path_set.h"

#include <gtest/gtest.h>

namespace tavro_p2p::detail {
namespace {

using udp = boost::asio::ip::udp;
using namespace std::chrono_literals;
using Phase = PathSet::Phase;

const udp::endpoint kDirect(boost::asio::ip::make_address("127.0.0.7"), 4000);
const udp::endpoint kMoved(boost::asio::ip::make_address("127.0.0.8"), 4001);
const udp::endpoint kForged(boost::asio::ip::make_address("192.0.2.66"), 5000);
const PathSet::Clock::time_point kStart = PathSet::Clock::time_point{} + 1h;
// A QUIC packet of ordinary size.
constexpr std::size_t kPacket = 1200;

std::vector<std::string> names(const std::vector<PathEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    const char* k = e.kind == PathEvent::Kind::Opened ? "opened " : e.kind == PathEvent::Kind::Closed ? "closed " : "selected ";
    auto ip = e.remote.ip();
    out.push_back(k + (ip ? ip->address().to_string() + ":" + std::to_string(ip->port()) : std::string("relay")));
  }
  return out;
}

const std::string kDirectName = "127.0.0.7:4000";
const std::string kMovedName = "127.0.0.8:4001";

TEST(PathSet, RelayThenMixedThenDirectThenBackToRelayOnlyThroughValidation) {
  PathSet p;
  auto t = kStart;
  p.add_direct_candidate(kDirect);
  p.set_relay(*RelayUrl::parse("https://relay.test"), t);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"opened relay", "selected relay"}));

  // Unproven direct: the relay carries everything; the candidate gets a
  // challenge now and again a second later, never the connection's packets.
  EXPECT_EQ(p.route(t, Phase::Established).to, (std::vector<PathTarget>{{true, {}}}));
  EXPECT_EQ(p.due_checks(t), (std::vector<udp::endpoint>{kDirect}));
  p.checked(kDirect, kPathCheckLen, t);
  EXPECT_TRUE(p.due_checks(t + 500ms).empty());
  EXPECT_EQ(p.due_checks(t + 1s), (std::vector<udp::endpoint>{kDirect}));

  // A packet that decrypted, from the candidate, proves nothing by itself.
  EXPECT_FALSE(p.on_rx_direct(kDirect, kPacket, t + 1s));
  p.tick(t + 1s);
  EXPECT_TRUE(p.take_events().empty());
  EXPECT_FALSE(p.direct_open(t + 1s));

  p.on_validated(kDirect, t + 2s);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"opened " + kDirectName, "selected " + kDirectName}));
  EXPECT_EQ(p.snapshot(std::nullopt).size(), 2u); // mixed
  EXPECT_EQ(p.route(t + 2s, Phase::Established).to, (std::vector<PathTarget>{{false, kDirect}, {true, {}}}));
  EXPECT_TRUE(p.due_checks(t + 4s).empty());

  EXPECT_TRUE(p.on_rx_direct(kDirect, kPacket, t + 5s));
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"closed relay"}));
  EXPECT_EQ(p.route(t + 5s, Phase::Established).to, (std::vector<PathTarget>{{false, kDirect}}));
  ASSERT_EQ(p.snapshot(std::nullopt).size(), 1u);

  // Silence on direct closes it, brings the relay back, and the address
  // must be proven again before it carries anything.
  auto later = t + 5s + PathSet::kDirectStale;
  p.tick(later);
  EXPECT_EQ(names(p.take_events()),
            (std::vector<std::string>{"closed " + kDirectName, "opened relay", "selected relay"}));
  EXPECT_FALSE(p.validated(kDirect));
  EXPECT_FALSE(p.on_rx_direct(kDirect, kPacket, later));
  EXPECT_EQ(p.route(later, Phase::Established).to, (std::vector<PathTarget>{{true, {}}}));
  EXPECT_EQ(p.due_checks(later), (std::vector<udp::endpoint>{kDirect}));
}

TEST(PathSet, NoEventsWithoutChange) {
  PathSet p;
  auto t = kStart;
  p.add_direct_candidate(kDirect);
  EXPECT_TRUE(p.take_events().empty());
  EXPECT_TRUE(p.snapshot(std::nullopt).empty()); // nothing proven yet
  p.on_validated(kDirect, t);
  p.take_events();
  p.on_rx_direct(kDirect, kPacket, t + 1s);
  p.tick(t + 2s);
  EXPECT_TRUE(p.take_events().empty());
}

TEST(PathSet, WhereDatagramsGoInEachPhase) {
  auto t = kStart;
  PathSet direct_only;
  direct_only.add_direct_candidate(kDirect);
  direct_only.add_handshake_addr(kDirect);
  // The handshake goes to the dialled address; after it, until the peer
  // confirms, only control frames do; then nothing until it is validated.
  auto hs = direct_only.route(t, Phase::Handshake);
  EXPECT_EQ(hs.to, (std::vector<PathTarget>{{false, kDirect}}));
  auto unconfirmed = direct_only.route(t, Phase::Unconfirmed);
  EXPECT_EQ(unconfirmed.to, (std::vector<PathTarget>{{false, kDirect}}));
  EXPECT_FALSE(unconfirmed.streams);
  EXPECT_TRUE(direct_only.route(t, Phase::Established).to.empty());
  direct_only.on_validated(kDirect, t);
  for (auto phase : {Phase::Unconfirmed, Phase::Established}) {
    auto r = direct_only.route(t, phase);
    EXPECT_EQ(r.to, (std::vector<PathTarget>{{false, kDirect}}));
    EXPECT_TRUE(r.streams);
  }

  PathSet with_relay;
  with_relay.add_direct_candidate(kDirect);
  with_relay.add_handshake_addr(kDirect);
  with_relay.set_relay(*RelayUrl::parse("https://relay.test"), t);
  EXPECT_EQ(with_relay.route(t, Phase::Handshake).to, (std::vector<PathTarget>{{true, {}}, {false, kDirect}}));
  // Once the handshake is done the relay alone carries it, streams included.
  auto after = with_relay.route(t, Phase::Unconfirmed);
  EXPECT_EQ(after.to, (std::vector<PathTarget>{{true, {}}}));
  EXPECT_TRUE(after.streams);
}

TEST(PathSet, CandidatesAreBoundedAndChallengedWhileNothingDirectIsOpen) {
  PathSet p;
  auto t = kStart;
  p.set_relay(*RelayUrl::parse("https://relay.test"), t);
  EXPECT_TRUE(p.add_direct_candidate(kDirect));
  EXPECT_FALSE(p.add_direct_candidate(kDirect));
  for (std::uint16_t port = 1; port < 100; ++port)
    p.add_direct_candidate(udp::endpoint(boost::asio::ip::make_address("10.9.0.1"), port));
  auto due = p.due_checks(t);
  EXPECT_EQ(due.size(), PathSet::kMaxCandidates);
  for (const auto& a : due) p.checked(a, kPathCheckLen, t);
  EXPECT_TRUE(p.due_checks(t + 10ms).empty());
  // Candidates keep being tried once a second, without limit, while only
  // the relay carries the connection...
  for (int i = 1; i <= 40; ++i) {
    due = p.due_checks(t + i * 1s);
    ASSERT_EQ(due.size(), PathSet::kMaxCandidates) << i;
    for (const auto& a : due) p.checked(a, kPathCheckLen, t + i * 1s);
  }
  // ...and not while a direct path is open.
  p.on_validated(kDirect, t + 41s);
  EXPECT_TRUE(p.due_checks(t + 42s).empty());
}

// The source of a packet that decrypted but comes from an unproven
// address: the peer moved, or someone resent a captured packet from there.
TEST(PathSet, AddressSeenOnlyAsASourceGetsBoundedChallengesAndNoPath) {
  struct Case {
    const char* name;
    std::size_t received; // bytes of the packet that arrived from it
    unsigned challenges;  // challenges it may get in one attempt
  };
  for (const Case& c : {Case{"large packet", kPacket, PathSet::kSeenTries},
                        Case{"small packet: three times its size", 40, 2},
                        Case{"tiny packet: not even one", 17, 0}}) {
    SCOPED_TRACE(c.name);
    PathSet p;
    auto t = kStart;
    p.add_direct_candidate(kDirect);
    p.on_validated(kDirect, t);
    p.take_events();

    EXPECT_FALSE(p.on_rx_direct(kForged, c.received, t));
    unsigned sent = 0;
    std::size_t bytes = 0;
    for (int s = 0; s < 10; ++s) {
      auto now = t + s * 1s;
      p.on_rx_direct(kDirect, kPacket, now); // the real peer keeps talking
      for (const auto& a : p.due_checks(now)) {
        ASSERT_EQ(a, kForged);
        p.checked(a, kPathCheckLen, now);
        ++sent;
        bytes += kPathCheckLen;
      }
      p.tick(now);
    }
    EXPECT_EQ(sent, c.challenges);
    EXPECT_LE(bytes, PathSet::kAmplification * c.received);
    // The connection never moved, and nothing was reported about it.
    EXPECT_EQ(p.direct(), kDirect);
    EXPECT_TRUE(p.take_events().empty());
    EXPECT_EQ(p.route(t + 10s, Phase::Established).to, (std::vector<PathTarget>{{false, kDirect}}));
  }
}

TEST(PathSet, FailedAttemptRestsBeforeTheAddressIsTriedAgain) {
  PathSet p;
  auto t = kStart;
  p.on_rx_direct(kForged, kPacket, t);
  for (unsigned i = 0; i < PathSet::kSeenTries; ++i) {
    ASSERT_EQ(p.due_checks(t + i * 1s).size(), 1u);
    p.checked(kForged, kPathCheckLen, t + i * 1s);
  }
  auto failed = t + (PathSet::kSeenTries - 1) * 1s + PathValidator::kTimeout + 1s;
  p.tick(failed);
  // More resent packets during the rest buy nothing.
  p.on_rx_direct(kForged, kPacket, failed + 1s);
  EXPECT_TRUE(p.due_checks(failed + 1s).empty());
  EXPECT_TRUE(p.due_checks(failed + PathSet::kSeenHoldoff - 1s).empty());
  // After it, a new packet starts a new attempt.
  p.on_rx_direct(kForged, kPacket, failed + PathSet::kSeenHoldoff);
  EXPECT_EQ(p.due_checks(failed + PathSet::kSeenHoldoff), (std::vector<udp::endpoint>{kForged}));
}

TEST(PathSet, SeenAddressesAreBounded) {
  PathSet p;
  auto t = kStart;
  for (std::uint16_t port = 1; port <= 100; ++port)
    p.on_rx_direct(udp::endpoint(boost::asio::ip::make_address("192.0.2.1"), port), kPacket, t);
  auto due = p.due_checks(t);
  EXPECT_EQ(due.size(), PathSet::kMaxSeen);
  for (const auto& a : due) p.checked(a, kPathCheckLen, t);
  // Addresses in the middle of an attempt are not pushed out by newer ones.
  p.on_rx_direct(kForged, kPacket, t);
  EXPECT_EQ(p.due_checks(t + 1s).size(), PathSet::kMaxSeen);
  EXPECT_FALSE(p.validated(kForged));
}

TEST(PathSet, PeerThatMovedIsFollowedOnceItsNewAddressIsProven) {
  PathSet p;
  auto t = kStart;
  p.set_relay(*RelayUrl::parse("https://relay.test"), t);
  p.add_direct_candidate(kDirect);
  p.on_validated(kDirect, t);
  p.on_rx_direct(kDirect, kPacket, t + 4s);
  p.take_events();

  // Its packets now come from another address: challenged at once, even
  // though a direct path is open, but not followed yet.
  EXPECT_FALSE(p.on_rx_direct(kMoved, kPacket, t + 5s));
  EXPECT_EQ(p.due_checks(t + 5s), (std::vector<udp::endpoint>{kMoved}));
  EXPECT_EQ(p.direct(), kDirect);
  p.tick(t + 5s);
  EXPECT_TRUE(p.take_events().empty());

  p.on_validated(kMoved, t + 5100ms);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"closed " + kDirectName, "opened " + kMovedName,
                                                              "selected " + kMovedName}));
  // Still direct all along: the relay path does not come back.
  EXPECT_EQ(p.route(t + 5100ms, Phase::Established).to, (std::vector<PathTarget>{{false, kMoved}}));
}

TEST(PathSet, ProvenAddressTheTrafficDoesNotComeFromStaysInReserve) {
  PathSet p;
  auto t = kStart;
  p.add_direct_candidate(kDirect);
  p.add_direct_candidate(kMoved);
  p.on_validated(kDirect, t);
  p.on_rx_direct(kDirect, kPacket, t);
  p.take_events();
  p.on_validated(kMoved, t + 1s);
  EXPECT_TRUE(p.take_events().empty());
  EXPECT_EQ(p.direct(), kDirect);
  // When the selected address falls silent, the other proven one that is
  // still heard from takes over.
  p.on_rx_direct(kMoved, 100, t + 10s, false);
  p.tick(t + PathSet::kDirectStale);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"closed " + kDirectName, "opened " + kMovedName,
                                                              "selected " + kMovedName}));
}

} // namespace
} // namespace tavro_p2p::detail
