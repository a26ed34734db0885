#pragma once
// Constants and small helpers shared by the connection and endpoint sources.

#include "native/peer_endpoint/endpoint_impl.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavro_p2p::detail {

inline constexpr std::size_t kCidLen = 16;
inline constexpr std::size_t kMaxPendingIncoming = 64;
inline constexpr std::size_t kMaxPacketsPerWrite = 64;
// Expiries already due after a write that the write handles itself.
inline constexpr int kInlineExpiryPasses = 3;
// Flow-control windows. A stream this side opened starts small and grows
// (up to kMaxStreamWindow) while its reader keeps up: a reader that stops
// holds no more than its window of the connection's, so that many such
// streams (64 of them hold half the connection's window) cannot starve the
// others. Requests on streams the peer opens are small.
inline constexpr std::uint64_t kStreamWindowLocal = 512u << 10;
inline constexpr std::uint64_t kStreamWindowRemote = 2u << 20;
inline constexpr std::uint64_t kConnWindow = 64u << 20;
inline constexpr std::uint64_t kMaxStreamWindow = 16u << 20;
inline constexpr std::uint64_t kMaxConnWindow = 64u << 20;
inline constexpr std::uint64_t kMaxBidiStreams = 256;
// Freed window that gets a send of its own. QUIC announces a window only
// once at least half of it is free, and the smallest window is a local
// stream's first one: a quarter of it is scheduled well before the peer
// could run short, and smaller reads leave nothing to send. Any other send
// carries it earlier.
inline constexpr std::uint64_t kCreditSendStep = std::min(kStreamWindowLocal, kStreamWindowRemote) / 4;
// Path checks that arrive during the handshake and are kept until it ends.
inline constexpr std::size_t kMaxEarlyChecks = 4;
// While nothing may be sent (a direct address awaits validation), QUIC's
// timers are still served this often, so idle expiry is noticed.
inline constexpr auto kNoRoutePoll = std::chrono::milliseconds(100);
// Stream credit is returned once this many of the peer's streams have
// closed, or at once while the peer has fewer than kStreamCreditLow left.
inline constexpr std::uint64_t kStreamCreditStep = 16;
inline constexpr std::uint64_t kStreamCreditLow = 64;

inline std::atomic<std::uint64_t> next_stable_id{1};

inline ngtcp2_tstamp now_ts() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

inline void rand_cb(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { randombytes_buf(dest, len); }

inline std::string cid_key(const std::uint8_t* data, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(data), len);
}

} // namespace tavro_p2p::detail
