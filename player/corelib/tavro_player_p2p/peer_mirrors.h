/*
 * Declares a to_core and a to_bridge overload for each mirrored record, so the caller names the
 * direction and the argument type selects the record. The two sets are exact inverses in their
 * types, which lets a value go across and come back.
 */
#pragma once
// The bridge's mirror records and the peer protocol's records, converted into
// each other variant for variant and field for field: values are moved
// unchanged, nothing is added, dropped, defaulted or checked.

#include "native/tavro_p2p_core/envelope.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_types.h"

namespace tavro_p2p::bridge {

// Takes an rvalue, so the source is used up. A caller that still needs its mirror record passes a
// copy, as the tests do. A new record needs a declaration here and in the list below, plus its
// TAVRO_MIRROR line in the source file.
core::HlsRequest to_core(BridgeHlsRequest&& v);
core::HlsResponseHeader to_core(BridgeHlsResponseHeader&& v);
core::GraphQLRequest to_core(BridgeGraphQLRequest&& v);
core::GraphQLResponse to_core(BridgeGraphQLResponse&& v);
core::PairingRequest to_core(BridgePairingRequest&& v);
core::PairingResponse to_core(BridgePairingResponse&& v);
core::RemoteControlRequest to_core(BridgeRemoteControlRequest&& v);
core::RemoteControlResponse to_core(BridgeRemoteControlResponse&& v);
core::PlaybackSnapshot to_core(BridgePlaybackSnapshot&& v);
core::PeerSyncRequest to_core(BridgePeerSyncRequest&& v);
core::PeerSyncResponse to_core(BridgePeerSyncResponse&& v);
core::PeerFilesRequest to_core(BridgePeerFilesRequest&& v);
core::PeerFilesResponse to_core(BridgePeerFilesResponse&& v);
core::WireIndexPage to_core(BridgeWireIndexPage&& v);

// The return type alone can't select an overload, so the core argument must have exactly one
// mirror type.
BridgeHlsRequest to_bridge(core::HlsRequest&& v);
BridgeHlsResponseHeader to_bridge(core::HlsResponseHeader&& v);
BridgeGraphQLRequest to_bridge(core::GraphQLRequest&& v);
BridgeGraphQLResponse to_bridge(core::GraphQLResponse&& v);
BridgePairingRequest to_bridge(core::PairingRequest&& v);
BridgePairingResponse to_bridge(core::PairingResponse&& v);
BridgeRemoteControlRequest to_bridge(core::RemoteControlRequest&& v);
BridgeRemoteControlResponse to_bridge(core::RemoteControlResponse&& v);
BridgePlaybackSnapshot to_bridge(core::PlaybackSnapshot&& v);
BridgePeerSyncRequest to_bridge(core::PeerSyncRequest&& v);
BridgePeerSyncResponse to_bridge(core::PeerSyncResponse&& v);
BridgePeerFilesRequest to_bridge(core::PeerFilesRequest&& v);
BridgePeerFilesResponse to_bridge(core::PeerFilesResponse&& v);
BridgeWireIndexPage to_bridge(core::WireIndexPage&& v);

} // namespace tavro_p2p::bridge
