/*
 * Builds and verifies path check packets and keeps the challenge state of one connection. Incoming
 * data must pass the size, header, type, tag and MAC tests before PathValidator acts on it: a
 * challenge yields an answer packet for the caller to send, a response is matched against the
 * pending list. Time always comes in as a parameter.
 */
#include "native/peer_endpoint/path_check.h"

#include "native/peer_endpoint/relay_protocol.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

namespace tavro_p2p::detail {

namespace {

constexpr std::string_view kKeyLabel = "tavro path check v1";
// Each offset builds on the one before: with a 16-byte tag and challenge, the tag starts at 6, the
// challenge at 22 and the MAC at 38.
constexpr std::size_t kCheckTagAt = 6;
constexpr std::size_t kCheckValueAt = kCheckTagAt + kConnTagLen;
constexpr std::size_t kMacAt = kCheckValueAt + kChallengeLen;

// Reads exactly kMacAt bytes of `d`, so these must be filled in or length-checked first. `out` may
// start right behind them, as it does when encoding.
void mac(const PathKey& key, const std::uint8_t* d, std::uint8_t* out) {
  crypto_generichash(out, kPathCheckMacLen, d, kMacAt, key.data(), key.size());
}

} // namespace

// The order of the two public keys sets the direction, so the peer gets the same two keys with out
// and in exchanged.
std::optional<PathKeys> path_keys(const SecretKey& self, const NodeId& peer) {
  auto out = self.directional_key(kKeyLabel, self.public_key(), peer);
  auto in = self.directional_key(kKeyLabel, peer, self.public_key());
  if (!out || !in) return std::nullopt;
  return PathKeys{*out, *in};
}

PathCheckPacket encode_path_check(std::uint8_t type, const PathKey& key, const ConnTag& tag,
                                  const ChallengeValue& value) {
  PathCheckPacket p{};
  relay::write_path_header(p.data(), type);
  std::copy(tag.begin(), tag.end(), p.begin() + kCheckTagAt);
  std::copy(value.begin(), value.end(), p.begin() + kCheckValueAt);
  mac(key, p.data(), p.data() + kMacAt);
  return p;
}

std::optional<ConnTag> path_check_tag(const std::uint8_t* d, std::size_t n) {
  // The size test must come first: it keeps the later reads of d[5] and the tag in bounds.
  if (n != kPathCheckLen || !relay::is_path_datagram(d, n)) return std::nullopt;
  if (d[5] != relay::kPathChallenge && d[5] != relay::kPathResponse) return std::nullopt;
  ConnTag tag;
  std::copy_n(d + kCheckTagAt, kConnTagLen, tag.begin());
  return tag;
}

std::optional<PathCheck> decode_path_check(const PathKey& key, const ConnTag& tag, const std::uint8_t* d,
                                           std::size_t n) {
  auto named = path_check_tag(d, n);
  if (!named || *named != tag) return std::nullopt;
  std::array<std::uint8_t, kPathCheckMacLen> expected;
  mac(key, d, expected.data());
  // Compared in constant time, so timing does not tell how many bytes matched.
  if (sodium_memcmp(expected.data(), d + kMacAt, kPathCheckMacLen) != 0) return std::nullopt;
  PathCheck c;
  c.type = d[5];
  std::copy_n(d + kCheckValueAt, kChallengeLen, c.value.begin());
  return c;
}

bool PathValidator::Allowance::take(Clock::time_point now, std::size_t max) {
  // The window starts at the first call a second or more after the last start, not on clock
  // seconds.
  if (now - start >= std::chrono::seconds(1)) {
    start = now;
    used = 0;
  }
  if (used >= max) return false;
  ++used;
  return true;
}

void PathValidator::expire(Clock::time_point now) {
  std::erase_if(pending_, [now](const Pending& p) { return now - p.sent > kTimeout; });
}

std::optional<PathCheckPacket> PathValidator::challenge(const udp::endpoint& to, Clock::time_point now) {
  expire(now);
  if (!sent_.take(now, kMaxChallengesPerSecond)) return std::nullopt;
  Pending p{{}, to, now};
  randombytes_buf(p.value.data(), p.value.size());
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  pending_.push_back(p);
  return encode_path_check(relay::kPathChallenge, keys_.out, tag_, p.value);
}

PathValidator::Outcome PathValidator::on_datagram(const udp::endpoint& from, const std::uint8_t* d, std::size_t n,
                                                  Clock::time_point now) {
  Outcome out;
  auto check = decode_path_check(keys_.in, tag_, d, n);
  if (!check) return out;
  if (check->type == relay::kPathChallenge) {
    // Looked up before the allowance is taken, so a repeat costs nothing. A challenge refused by
    // the allowance is not remembered and can still be answered later.
    if (std::find(answered_.begin(), answered_.end(), check->value) != answered_.end()) return out;
    if (!answers_.take(now, kMaxAnswersPerSecond)) return out;
    if (answered_.size() >= kRemembered) answered_.pop_front();
    answered_.push_back(check->value);
    out.kind = Outcome::Kind::Answer;
    out.answer = encode_path_check(relay::kPathResponse, keys_.out, tag_, check->value);
    return out;
  }
  expire(now);
  // A response counts only from the address its challenge went to; from
  // anywhere else it is left waiting for the real one.
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const Pending& p) { return p.value == check->value && p.to == from; });
  if (it == pending_.end()) return out;
  // Removing the entry is what makes a response count once.
  pending_.erase(it);
  out.kind = Outcome::Kind::Validated;
  return out;
}

} // namespace tavro_p2p::detail
