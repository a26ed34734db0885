#include "native/peer_endpoint/path_set.h"

#include <gtest/gtest.h>

namespace tavro_p2p::detail {
namespace {

using udp = boost::asio::ip::udp;
using namespace std::chrono_literals;

const udp::endpoint kDirect(boost::asio::ip::make_address("127.0.0.7"), 4000);

std::vector<std::string> names(const std::vector<PathEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    const char* k = e.kind == PathEvent::Kind::Opened ? "opened " : e.kind == PathEvent::Kind::Closed ? "closed " : "selected ";
    out.push_back(k + std::string(e.remote.kind() == TransportAddr::Kind::Relay ? "relay" : "direct"));
  }
  return out;
}

TEST(PathSet, RelayThenMixedThenDirectThenBackToRelay) {
  PathSet p;
  auto t = PathSet::Clock::time_point{} + 1h;
  p.add_direct_candidate(kDirect);
  p.set_relay(*RelayUrl::parse("https://relay.test"), t);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"opened relay", "selected relay"}));

  // Unproven direct: the relay carries everything, direct gets one probe a second.
  auto first = p.targets(t, false);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(p.targets(t + 100ms, false), (std::vector<PathTarget>{{true, {}}}));
  EXPECT_EQ(p.targets(t + 1100ms, false).size(), 2u);

  p.on_rx_direct(kDirect, t + 2s);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"opened direct", "selected direct"}));
  EXPECT_EQ(p.snapshot(std::nullopt).size(), 2u); // mixed
  // While mixed, datagrams go both ways.
  EXPECT_EQ(p.targets(t + 2s, false).size(), 2u);

  p.on_rx_direct(kDirect, t + 5s);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"closed relay"}));
  EXPECT_EQ(p.targets(t + 5s, false), (std::vector<PathTarget>{{false, kDirect}}));
  ASSERT_EQ(p.snapshot(std::nullopt).size(), 1u);

  // Silence on direct closes it and brings the relay back.
  p.tick(t + 5s + PathSet::kDirectStale);
  EXPECT_EQ(names(p.take_events()), (std::vector<std::string>{"closed direct", "opened relay", "selected relay"}));
}

TEST(PathSet, NoEventsWithoutChange) {
  PathSet p;
  auto t = PathSet::Clock::time_point{} + 1h;
  p.add_direct_candidate(kDirect);
  EXPECT_TRUE(p.take_events().empty());
  EXPECT_TRUE(p.snapshot(std::nullopt).empty()); // nothing proven yet
  p.on_rx_direct(kDirect, t);
  p.take_events();
  p.on_rx_direct(kDirect, t + 1s);
  p.tick(t + 2s);
  EXPECT_TRUE(p.take_events().empty());
}

TEST(PathSet, LearnedCandidatesAreBoundedAndProbedWithTheNextDatagram) {
  PathSet p;
  auto t = PathSet::Clock::time_point{} + 1h;
  p.set_relay(*RelayUrl::parse("https://relay.test"), t);
  EXPECT_TRUE(p.add_direct_candidate(kDirect));
  EXPECT_FALSE(p.add_direct_candidate(kDirect));
  for (std::uint16_t port = 1; port < 100; ++port)
    p.add_direct_candidate(udp::endpoint(boost::asio::ip::make_address("10.9.0.1"), port));
  // The relay plus every kept candidate, and no more than the cap.
  EXPECT_EQ(p.targets(t, false).size(), 1 + PathSet::kMaxCandidates);
  EXPECT_EQ(p.targets(t + 10ms, false).size(), 1u);
  p.probe_soon();
  EXPECT_EQ(p.targets(t + 20ms, false).size(), 1 + PathSet::kMaxCandidates);
}

} // namespace
} // namespace tavro_p2p::detail
