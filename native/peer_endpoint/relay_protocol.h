#pragma once
// Wire form shared by the relay server and the endpoint's relay client.
//
// WebSocket (over TLS), binary messages. Logging in, first byte the
// message type:
//   server -> client  Challenge   [0x01][32 random bytes]
//   client -> server  Proof       [0x02][node id 32][Ed25519 signature 64]
//                     signature over kProofContext followed by the challenge
//   server -> client  Welcome     [0x03]
// After the welcome every message in either direction is a batch: one or
// more frames back to back, each
//   [type 1][node id 32][length 2, big-endian][datagram, `length` bytes]
//   client -> server  Send      0x10  node = destination
//   server -> client  Recv      0x11  node = source (as the relay proved it)
//   server -> client  PeerGone  0x12  node = destination not connected,
//                                     length 0
// A datagram is at most kMaxDatagram bytes and a message at most kMaxBatch
// bytes, so that a message with its WebSocket header fits one TLS record.
// A message whose frames do not parse to its exact end is dropped whole;
// one larger than kMaxBatch ends the session (WebSocket message limit).
//
// UDP datagrams that are not QUIC: a long header whose version is
// kPathVersion, then a type byte.
//   Probe        [0xc0][kPathVersion 4][0x01][transaction id 12]
//   ProbeReply   [0xc0][kPathVersion 4][0x02][transaction id 12][4|6][address][port 2]
//   Candidates   [0xc0][kPathVersion 4][0x03]... (candidates.h), only ever
//                carried inside relay Send/Recv, never sent as UDP
//   PathChallenge [0xc0][kPathVersion 4][0x04][connection tag 16][challenge 16][MAC 16]
//   PathResponse  [0xc0][kPathVersion 4][0x05][connection tag 16][challenge 16][MAC 16]
//                (path_check.h), between the two ends of a connection

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace tavro_p2p::relay {

// v2: batched frames. A client of the other form fails at the proof.
constexpr std::string_view kProofContext = "tavro relay proof v2";
constexpr std::uint8_t kChallenge = 0x01, kProof = 0x02, kWelcome = 0x03;
constexpr std::uint8_t kSend = 0x10, kRecv = 0x11, kPeerGone = 0x12;
// Largest datagram carried; QUIC packets here stay below 1500 bytes.
constexpr std::size_t kMaxDatagram = 2048;
constexpr std::size_t kFrameHeader = 1 + 32 + 2;
// One TLS record carries up to 16 KiB; the WebSocket header takes at most
// 8 bytes of it for a message of this size (masked, 16-bit length).
constexpr std::size_t kMaxBatch = 16 * 1024 - 8;
static_assert(kFrameHeader + kMaxDatagram <= kMaxBatch);
// Outgoing queue per WebSocket: datagrams beyond it are dropped, as a full
// UDP socket would.
constexpr std::size_t kMaxQueuedMessages = 1024; // datagrams
constexpr std::size_t kMaxQueuedBytes = 2u << 20;

constexpr std::uint32_t kPathVersion = 0x74760001;
constexpr std::uint8_t kProbe = 0x01, kProbeReply = 0x02, kCandidates = 0x03;
constexpr std::uint8_t kPathChallenge = 0x04, kPathResponse = 0x05;
constexpr std::size_t kTxIdLen = 12;

inline bool is_path_datagram(const std::uint8_t* d, std::size_t n) {
  return n >= 6 && (d[0] & 0x80) &&
         ((std::uint32_t(d[1]) << 24 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 8 | d[4]) == kPathVersion);
}

inline std::size_t write_path_header(std::uint8_t* d, std::uint8_t type) {
  d[0] = 0xc0;
  d[1] = kPathVersion >> 24;
  d[2] = (kPathVersion >> 16) & 0xff;
  d[3] = (kPathVersion >> 8) & 0xff;
  d[4] = kPathVersion & 0xff;
  d[5] = type;
  return 6;
}

struct Frame {
  std::uint8_t type;
  const std::uint8_t* node; // 32 bytes
  const std::uint8_t* data;
  std::size_t len;
};

// Calls `f(const Frame&)` for every frame of a batch message, once the whole
// message has been checked: at most kMaxBatch bytes, every frame header
// complete, every length at most kMaxDatagram and within the message.
// Returns false, having called nothing, when any check fails.
template <class F> bool for_each_frame(const std::uint8_t* d, std::size_t n, F&& f) {
  if (n == 0 || n > kMaxBatch) return false;
  auto length_at = [d](std::size_t pos) { return std::size_t(d[pos + 33]) << 8 | d[pos + 34]; };
  for (std::size_t pos = 0; pos < n;) {
    if (n - pos < kFrameHeader) return false;
    std::size_t len = length_at(pos);
    if (len > kMaxDatagram || len > n - pos - kFrameHeader) return false;
    pos += kFrameHeader + len;
  }
  for (std::size_t pos = 0; pos < n;) {
    std::size_t len = length_at(pos);
    f(Frame{d[pos], d + pos + 1, d + pos + kFrameHeader, len});
    pos += kFrameHeader + len;
  }
  return true;
}

// Frames waiting for one WebSocket, packed into batch messages of at most
// kMaxBatch bytes, within kMaxQueuedMessages datagrams and kMaxQueuedBytes.
// The writer takes `next()`, writes it and then calls `pop()`; frames that
// arrive meanwhile go into the following message, so one write carries
// everything queued while the previous one was under way.
class OutQueue {
public:
  // Adds one frame; false (nothing added) when the datagram is larger than
  // kMaxDatagram or the queue is full.
  bool push(std::uint8_t type, const std::uint8_t* node, const std::uint8_t* data, std::size_t len);
  bool empty() const { return batches_.empty(); }
  // The message to write next. It takes no more frames until popped; if
  // the write fails it stays and is written again by the next session.
  const std::vector<std::uint8_t>& next();
  void pop();
  std::size_t frames() const { return frames_; }
  std::size_t bytes() const { return bytes_; }

private:
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
  };
  std::deque<Batch> batches_;
  bool front_taken_ = false;
  std::size_t frames_ = 0, bytes_ = 0;
};

} // namespace tavro_p2p::relay
