// Every sample value of the mirrored bridge records goes into the peer
// protocol's record, through the CBOR envelope codec, and back: it must come
// out equal, so no field is lost, renamed or defaulted on the way.
#include "player/corelib/tavro_player_p2p/peer_mirrors.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_samples.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tavro_p2p;
using namespace tavro_p2p::bridge;

namespace {

// Reads sample `index` as B if it is one; converts it there and back.
template <class B> bool round_trip(int index, const char* name) {
  // The samples are known only by index, so the caller tries each record type on each one; false
  // means "not a B" and is no test failure.
  const auto data = samples::encode_case(index);
  B original;
  try {
    Reader r(data.data(), data.size());
    original = Codec<B>::read(r);
    // Leftover bytes also rule B out, otherwise a shorter record could match the start of a longer
    // sample.
    r.expect_end();
  } catch (const std::exception&) {
    return false;
  }
  Writer w;
  Codec<B>::write(w, original);
  const auto again = w.take_vector();
  // Bytes of another type may happen to decode as B. Writing them again and comparing with the
  // sample itself filters out those that don't reproduce it.
  if (!samples::decode_case_equals(index, again.data(), again.size())) return false;

  // to_core uses up its argument, so a copy goes in and the original stays for the last
  // comparison.
  B copy = original;
  auto core_value = to_core(std::move(copy));
  // Encoding leaves core_value intact, so it can be compared here and then moved back into a
  // mirror.
  const auto through_cbor = core::decode<decltype(core_value)>(core::encode(core_value));
  EXPECT_EQ(through_cbor, core_value) << name << " sample " << index;
  auto back = to_bridge(std::move(core_value));
  EXPECT_EQ(back, original) << name << " sample " << index;
  return true;
}

} // namespace

// Because round_trip skips what doesn't match, a record without samples would pass unnoticed; the
// minimum counts at the end prevent that.
TEST(PeerMirrors, EverySampleConvertsBothWaysUnchanged) {
  std::map<std::string, int> seen;
  for (int i = 0; i < samples::case_count; ++i) {
// The macro uses the type name both as template argument and as key in `seen`, so the strings
// checked below must match it exactly.
#define TRY(B) \
  if (round_trip<B>(i, #B)) ++seen[#B];
    TRY(BridgeHlsRequest)
    TRY(BridgeHlsResponseHeader)
    TRY(BridgeGraphQLRequest)
    TRY(BridgeGraphQLResponse)
    TRY(BridgePairingRequest)
    TRY(BridgePairingResponse)
    TRY(BridgeRemoteControlRequest)
    TRY(BridgeRemoteControlResponse)
    TRY(BridgePlaybackSnapshot)
    TRY(BridgePeerSyncRequest)
    TRY(BridgePeerSyncResponse)
    TRY(BridgePeerFilesRequest)
    TRY(BridgePeerFilesResponse)
    TRY(BridgeWireIndexPage)
#undef TRY
  }
  // Unions: one sample per variant at least.
  EXPECT_GE(seen["BridgeRemoteControlRequest"], 13);
  EXPECT_GE(seen["BridgeRemoteControlResponse"], 7);
  EXPECT_GE(seen["BridgePeerSyncRequest"], 2);
  EXPECT_GE(seen["BridgePeerSyncResponse"], 4);
  EXPECT_GE(seen["BridgePeerFilesRequest"], 2);
  EXPECT_GE(seen["BridgePeerFilesResponse"], 5);
  // Plain records have no variants to cover, so one matching sample is enough.
  for (const char* record : {"BridgeHlsRequest", "BridgeHlsResponseHeader", "BridgeGraphQLRequest", "BridgeGraphQLResponse",
                             "BridgePairingRequest", "BridgePairingResponse", "BridgePlaybackSnapshot", "BridgeWireIndexPage"}) {
    EXPECT_GE(seen[record], 1) << record;
  }
}

TEST(PeerMirrors, KeepsOrderLengthAndAbsence) {
  BridgePeerSyncResponse::SyncAck ack;
  // Each field follows from i, so a shift or swap shows up: i = 3 gives key "k3", false, position
  // 3, no duration and -3.
  for (int i = 0; i < 1000; ++i) ack.watch_records.push_back({"k" + std::to_string(i), i % 2 == 0, i, std::nullopt, -i});
  ack.peer_now_ms = -1;
  const BridgePeerSyncResponse mirror{ack};
  auto core_value = to_core(BridgePeerSyncResponse(mirror));
  const auto& c = std::get<core::PeerSyncResponse::SyncAck>(core_value.value);
  ASSERT_EQ(c.watch_records.size(), 1000u);
  // The last entry shows that the order survives, not just the count.
  EXPECT_EQ(c.watch_records[999].key, "k999");
  EXPECT_EQ(c.watch_records[3].position_seconds, 3);
  EXPECT_FALSE(c.watch_records[3].duration_seconds);
  EXPECT_EQ(to_bridge(std::move(core_value)), mirror);

  // An empty text must still arrive as the Error alternative; std::get throws if another one was
  // chosen.
  const auto error = to_core(BridgeRemoteControlResponse{BridgeRemoteControlResponse::Error{""}});
  EXPECT_EQ(std::get<core::RemoteControlResponse::Error>(error.value).value, "");
  BridgePlaybackSnapshot bare;
  // Only the state is set, so the absent volume and the empty track list must come through without
  // being filled in.
  bare.state = BridgePlaybackState::Paused;
  const auto snapshot = to_core(BridgePlaybackSnapshot(bare));
  EXPECT_EQ(snapshot.state, core::PlaybackState::Paused);
  EXPECT_FALSE(snapshot.volume);
  EXPECT_TRUE(snapshot.audio_tracks.empty());
}
