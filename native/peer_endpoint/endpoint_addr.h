#pragma once
// Endpoint addresses: a node id plus the ways to reach it (relay URLs and
// UDP socket addresses), and their one JSON text form.

#include "native/peer_endpoint/keys.h"

#include <boost/asio/ip/udp.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro_p2p {

// An absolute URL in normal form whose path ends in "/".
class RelayUrl {
public:
  static std::optional<RelayUrl> parse(std::string_view text, std::string* error = nullptr);
  const std::string& str() const { return text_; }
  std::string host() const;
  std::uint16_t port() const; // explicit port or the scheme's default
  bool secure() const;        // https / wss
  std::string path() const;

  friend bool operator==(const RelayUrl&, const RelayUrl&) = default;
  friend auto operator<=>(const RelayUrl&, const RelayUrl&) = default;

private:
  std::string text_;
};

struct CustomAddr {
  std::uint64_t id = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const CustomAddr&, const CustomAddr&) = default;
  friend auto operator<=>(const CustomAddr&, const CustomAddr&) = default;
};

class TransportAddr {
public:
  enum class Kind { Relay, Ip, Custom };
  using Value = std::variant<RelayUrl, boost::asio::ip::udp::endpoint, CustomAddr>;

  TransportAddr(RelayUrl url) : value_(std::move(url)) {}
  TransportAddr(boost::asio::ip::udp::endpoint ep) : value_(ep) {}
  TransportAddr(CustomAddr c) : value_(std::move(c)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const RelayUrl* relay() const { return std::get_if<RelayUrl>(&value_); }
  const boost::asio::ip::udp::endpoint* ip() const { return std::get_if<boost::asio::ip::udp::endpoint>(&value_); }
  const CustomAddr* custom() const { return std::get_if<CustomAddr>(&value_); }
  // "relay:<url>", "<ip>:<port>" or "custom:<id>".
  std::string to_string() const;

  friend bool operator==(const TransportAddr& a, const TransportAddr& b) { return (a <=> b) == 0; }
  friend std::strong_ordering operator<=>(const TransportAddr& a, const TransportAddr& b);

private:
  Value value_;
};

std::string socket_addr_text(const boost::asio::ip::udp::endpoint& ep);
// The same socket address with an IPv4-mapped IPv6 address (::ffff:a.b.c.d,
// the form in which a dual-stack socket reports IPv4 peers) written as plain
// IPv4; any other address unchanged.
boost::asio::ip::udp::endpoint unmapped(const boost::asio::ip::udp::endpoint& ep);

struct EndpointAddr {
  NodeId id;
  std::set<TransportAddr> addrs;

  std::optional<RelayUrl> relay_url() const;
  std::vector<boost::asio::ip::udp::endpoint> direct_addrs() const;
  friend bool operator==(const EndpointAddr&, const EndpointAddr&) = default;
};

// Compact JSON: {"id":"<hex>","addrs":[{"Relay":"..."},{"Ip":"..."},...]}.
std::string endpoint_addr_to_json(const EndpointAddr& addr);
// Reads the JSON form (keys in any order, extra keys ignored, or a
// two-element array); on failure returns nullopt and sets `error`.
std::optional<EndpointAddr> endpoint_addr_from_json(std::string_view text, std::string& error);

} // namespace tavro_p2p
