#pragma once
// Wire form shared by the relay server and the endpoint's relay client.
//
// WebSocket (over TLS), binary messages, first byte the message type:
//   server -> client  Challenge   [0x01][32 random bytes]
//   client -> server  Proof       [0x02][node id 32][Ed25519 signature 64]
//                     signature over kProofContext followed by the challenge
//   server -> client  Welcome     [0x03]
//   client -> server  Send        [0x10][destination node id 32][datagram]
//   server -> client  Recv        [0x11][source node id 32][datagram]
//   server -> client  PeerGone    [0x12][node id 32]  (destination not connected)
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
#include <string_view>

namespace tavro_p2p::relay {

constexpr std::string_view kProofContext = "tavro relay proof v1";
constexpr std::uint8_t kChallenge = 0x01, kProof = 0x02, kWelcome = 0x03;
constexpr std::uint8_t kSend = 0x10, kRecv = 0x11, kPeerGone = 0x12;
// Largest datagram carried; QUIC packets here stay below 1500 bytes.
constexpr std::size_t kMaxDatagram = 2048;
constexpr std::size_t kMaxMessage = 1 + 32 + kMaxDatagram;
// Per-client outgoing queue: datagrams beyond it are dropped.
constexpr std::size_t kMaxQueuedMessages = 1024;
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

} // namespace tavro_p2p::relay
