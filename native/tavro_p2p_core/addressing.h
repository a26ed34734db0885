#pragma once
// How a peer is named and found: the plain id from an id or address JSON, and
// the relay mode the endpoint is bound with.

#include "native/peer_endpoint/endpoint.h"

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::core {

// Port of the relays' QUIC address discovery.
inline constexpr std::uint16_t kRelayProbePort = 7842;

// The endpoint id text of a peer given as an id or as endpoint address JSON
// (a text starting with "{"); any other text, or JSON that does not read, is
// returned unchanged.
std::string resolve_node_id(const std::string& text);

// The relay mode for the configured URLs: the ones that parse, then the
// default relays; nullopt when none parses (the endpoint keeps its defaults).
std::optional<RelayMode> build_relay_mode(const std::vector<std::string>& relay_urls);

// The host a datagram source stands for, the key that requests from one host
// share whatever form its address takes: an IPv4 address as is (an
// IPv4-mapped IPv6 one too), every loopback address, of either family, as
// "loopback" (one machine: a connection may move between 127.0.0.1 and ::1
// at any time), and any other IPv6 address as its /64 ("2001:db8:1:2::/64"),
// the block one host is given and may take any address of.
std::string source_host(const boost::asio::ip::address& address);

// The JSON text of this endpoint's address; empty when it cannot be written.
std::string addr_json(const EndpointAddr& addr);

} // namespace tavro_p2p::core
