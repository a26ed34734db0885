/*
 * Runs two PathValidators against each other in memory, with fixed addresses and made-up times, so
 * no sockets or waiting are involved. Ends holds both sides and passes packets between them. The
 * tests cover the successful exchange, a table of deliveries that must be ignored, the per-second
 * limits and the cap on pending challenges.
 */
#include "native/peer_endpoint/path_check.h"

#include "native/peer_endpoint/relay_protocol.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

namespace tavro_p2p::detail {
namespace {

using udp = boost::asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using Kind = PathValidator::Outcome::Kind;
using namespace std::chrono_literals;

const udp::endpoint kAddrA(boost::asio::ip::make_address("127.0.0.1"), 1000);
const udp::endpoint kAddrB(boost::asio::ip::make_address("127.0.0.2"), 2000);
const udp::endpoint kElsewhere(boost::asio::ip::make_address("192.0.2.66"), 5000);
// Well past the clock's zero point, where an unused Allowance has its start, so the first take
// opens a new window at the time given.
const PathValidator::Clock::time_point kPathStart = PathValidator::Clock::time_point{} + 1h;

Bytes bytes(const PathCheckPacket& p) { return Bytes(p.begin(), p.end()); }

// The two ends of one connection, and a third node.
struct Ends {
  // Member order matters: the validators below are initialized from these keys and the tag, so
  // both must be declared before them.
  SecretKey a = SecretKey::generate(), b = SecretKey::generate(), mallory = SecretKey::generate();
  ConnTag tag{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  PathValidator va{*path_keys(a, b.public_key()), tag};
  PathValidator vb{*path_keys(b, a.public_key()), tag};

  // a challenges b's address; b answers what arrived from a's address.
  Bytes challenge(PathValidator::Clock::time_point t = kPathStart) { return bytes(*va.challenge(kAddrB, t)); }
  PathValidator::Outcome b_gets(const Bytes& m, PathValidator::Clock::time_point t = kPathStart) {
    return vb.on_datagram(kAddrA, m.data(), m.size(), t);
  }
  PathValidator::Outcome a_gets(const Bytes& m, PathValidator::Clock::time_point t = kPathStart,
                                const udp::endpoint& from = kAddrB) {
    return va.on_datagram(from, m.data(), m.size(), t);
  }
  // Does not look at the outcome's kind: if b ignored the challenge, this returns an all-zero
  // packet of full length, not an empty one.
  Bytes answer(const Bytes& challenge) { return bytes(b_gets(challenge).answer); }
};

TEST(PathCheck, ResponseFromTheChallengedAddressValidatesIt) {
  Ends e;
  auto ka = *path_keys(e.a, e.b.public_key()), kb = *path_keys(e.b, e.a.public_key());
  EXPECT_EQ(ka.out, kb.in);
  EXPECT_EQ(ka.in, kb.out);
  EXPECT_NE(ka.out, ka.in);

  Bytes c = e.challenge();
  ASSERT_EQ(c.size(), kPathCheckLen);
  EXPECT_TRUE(relay::is_path_datagram(c.data(), c.size()));
  EXPECT_EQ(path_check_tag(c.data(), c.size()), e.tag);
  auto answered = e.b_gets(c);
  ASSERT_EQ(answered.kind, Kind::Answer);
  Bytes r = bytes(answered.answer);
  EXPECT_EQ(r[5], relay::kPathResponse);
  // Fresh challenge each time.
  EXPECT_NE(e.challenge(), c);
  // The second challenge above is pending too, but the response is matched by value and so finds
  // the first. Two seconds is within the three-second limit.
  EXPECT_EQ(e.a_gets(r, kPathStart + 2s).kind, Kind::Validated);
}

TEST(PathCheck, AnythingButTheAnswerToAChallengeSentThereInTimeIsIgnored) {
  struct Case {
    const char* name;
    std::function<Kind(Ends&)> run; // the outcome of the delivery under test
  };
  // Makes a case from a genuine exchange with one change to the response. Left unchanged it would
  // validate, so the change alone must cause the rejection.
  auto altered = [](std::function<void(Bytes&)> change) {
    return [change](Ends& e) {
      Bytes r = e.answer(e.challenge());
      change(r);
      return e.a_gets(r).kind;
    };
  };
  std::vector<Case> cases = {
      {"challenge made with a third node's key",
       [](Ends& e) {
         // Tag and layout are right, but b verifies with the key it shares with a, so the MAC does
         // not match.
         PathValidator vm(*path_keys(e.mallory, e.b.public_key()), e.tag);
         Bytes c = bytes(*vm.challenge(kAddrB, kPathStart));
         return e.b_gets(c).kind;
       }},
      {"response made by a third node that saw the challenge",
       [](Ends& e) {
         Bytes c = e.challenge();
         ChallengeValue v;
         std::copy_n(c.begin() + 6 + kConnTagLen, kChallengeLen, v.begin());
         // The third node has the right value, tag and source address; only its key differs from
         // the one a expects from b.
         auto km = *path_keys(e.mallory, e.a.public_key());
         return e.a_gets(bytes(encode_path_check(relay::kPathResponse, km.out, e.tag, v))).kind;
       }},
      {"challenge echoed back as its own response",
       [](Ends& e) {
         Bytes c = e.challenge();
         // The MAC covers the type byte and was made with the a-to-b key, while a verifies with
         // the b-to-a key, so it fails on both counts.
         c[5] = relay::kPathResponse;
         return e.a_gets(c).kind;
       }},
      {"own challenge sent back to its sender",
       [](Ends& e) { return e.a_gets(e.challenge()).kind; }},
      {"another connection's challenge",
       [](Ends& e) {
         ConnTag other = e.tag;
         // The keys are the same for both connections, so the tag comparison alone has to reject
         // this.
         other[15] ^= 1;
         PathValidator vb_other(*path_keys(e.b, e.a.public_key()), other);
         Bytes c = e.challenge();
         return vb_other.on_datagram(kAddrA, c.data(), c.size(), kPathStart).kind;
       }},
      {"response after the time limit",
       [](Ends& e) {
         Bytes r = e.answer(e.challenge());
         // One millisecond over: an entry exactly kTimeout old would still be kept.
         return e.a_gets(r, kPathStart + PathValidator::kTimeout + 1ms).kind;
       }},
      {"response replayed",
       [](Ends& e) {
         Bytes r = e.answer(e.challenge());
         // The first delivery must succeed, or the second being ignored would prove nothing about
         // replays.
         EXPECT_EQ(e.a_gets(r).kind, Kind::Validated);
         return e.a_gets(r).kind;
       }},
      {"challenge replayed: answered once",
       [](Ends& e) {
         Bytes c = e.challenge();
         EXPECT_EQ(e.b_gets(c).kind, Kind::Answer);
         return e.b_gets(c).kind;
       }},
      {"response from another address than the one challenged",
       [](Ends& e) {
         Bytes r = e.answer(e.challenge());
         // The value matches a pending entry but the address does not, so the entry stays in the
         // list.
         auto kind = e.a_gets(r, kPathStart, kElsewhere).kind;
         // The genuine response still counts afterwards.
         EXPECT_EQ(e.a_gets(r).kind, Kind::Validated);
         return kind;
       }},
      {"response to a challenge never sent",
       [](Ends& e) {
         ChallengeValue v;
         randombytes_buf(v.data(), v.size());
         auto ka = *path_keys(e.a, e.b.public_key());
         // Properly keyed, so b really answers it. The value never went through a's challenge(),
         // so a has no pending entry to match.
         return e.a_gets(e.answer(bytes(encode_path_check(relay::kPathChallenge, ka.out, e.tag, v)))).kind;
       }},
      {"truncated", altered([](Bytes& r) { r.pop_back(); })},
      {"oversized", altered([](Bytes& r) { r.push_back(0); })},
      {"far oversized", altered([](Bytes& r) { r.resize(4096); })},
      {"empty", altered([](Bytes& r) { r.clear(); })},
      {"one flipped bit in the MAC", altered([](Bytes& r) { r.back() ^= 0x01; })},
      {"one flipped bit in the challenge", altered([](Bytes& r) { r[6 + kConnTagLen] ^= 0x80; })},
      {"one flipped bit in the connection tag", altered([](Bytes& r) { r[6] ^= 0x01; })},
      {"another path message type", altered([](Bytes& r) { r[5] = relay::kProbeReply; })},
      {"another version", altered([](Bytes& r) { r[4] ^= 0x01; })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New ends for each case, so keys, pending challenges and used allowances do not carry over.
    Ends e;
    EXPECT_EQ(c.run(e), Kind::Ignored);
  }
}

TEST(PathCheck, ChallengesAndAnswersAreLimitedPerSecond) {
  Ends e;
  // The first call opens the window at 900 ms, so it runs until 1900 ms and not just to the next
  // full second. The call at exactly 1900 ms is a whole second later and opens a new one.
  for (std::size_t i = 0; i < PathValidator::kMaxChallengesPerSecond; ++i)
    ASSERT_TRUE(e.va.challenge(kAddrB, kPathStart + 900ms));
  EXPECT_FALSE(e.va.challenge(kAddrB, kPathStart + 900ms));
  EXPECT_TRUE(e.va.challenge(kAddrB, kPathStart + 1900ms));

  auto ka = *path_keys(e.a, e.b.public_key());
  // Encodes challenges directly because va may send only 48 per second, too few to use up b's 64
  // answers.
  auto fresh = [&] {
    ChallengeValue v;
    randombytes_buf(v.data(), v.size());
    return bytes(encode_path_check(relay::kPathChallenge, ka.out, e.tag, v));
  };
  for (std::size_t i = 0; i < PathValidator::kMaxAnswersPerSecond; ++i) ASSERT_EQ(e.b_gets(fresh()).kind, Kind::Answer);
  // A value b has not seen before, so it is the allowance that refuses it and not the memory of
  // answered challenges.
  EXPECT_EQ(e.b_gets(fresh()).kind, Kind::Ignored);
  EXPECT_EQ(e.b_gets(fresh(), kPathStart + 1s).kind, Kind::Answer);
}

TEST(PathCheck, OnlyTheNewestChallengesAwaitTheirResponse) {
  Ends e;
  std::vector<Bytes> sent;
  // Sends 65 challenges, one more than can be pending. They are split into 40 at the start and 25
  // a second later, because 65 in one second would exceed the limit of 48.
  for (std::size_t i = 0; i <= PathValidator::kMaxPending; ++i)
    sent.push_back(bytes(*e.va.challenge(kAddrB, kPathStart + (i < 40 ? 0s : 1s))));
  Bytes first = e.answer(sent.front()), last = e.answer(sent.back());
  // The first challenge is only one second old here, so it is gone because the 65th pushed it out,
  // not because it timed out.
  EXPECT_EQ(e.a_gets(first, kPathStart + 1s).kind, Kind::Ignored);
  EXPECT_EQ(e.a_gets(last, kPathStart + 1s).kind, Kind::Validated);
}

} // namespace
} // namespace tavro_p2p::detail
