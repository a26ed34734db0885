#pragma once
// How a peer connection travels: directly, through a relay, both, or not yet.

#include "native/peer_endpoint/endpoint.h"

#include <string_view>

namespace tavro_p2p::core {

enum class PeerConnectionType { Direct, Relay, Mixed, None };
// "Direct", "Relay", "Mixed", "None" (log lines).
std::string_view type_name(PeerConnectionType type);
// "direct", "relay", "mixed", "none" (event texts and metric lines).
std::string_view type_word(PeerConnectionType type);
// From the remote addresses of the connection's open paths.
PeerConnectionType from_connection(const Connection& conn);

} // namespace tavro_p2p::core
