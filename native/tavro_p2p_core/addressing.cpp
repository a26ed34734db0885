/*
 * Turns addresses between their text and typed forms for the node: ids, source hosts, relay lists
 * and JSON. Bad input is passed through, skipped or answered with an empty value.
 */
#include "native/tavro_p2p_core/addressing.h"

#include "native/tavro_p2p_core/host.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tavro_p2p::core {

std::string resolve_node_id(const std::string& text) {
  // Only text that starts with a brace is tried as an address in JSON; if that fails, it comes
  // back unchanged.
  if (text.empty() || text.front() != '{') return text;
  std::string error;
  auto addr = endpoint_addr_from_json(text, error);
  return addr ? addr->id.to_string() : text;
}

std::string source_host(const boost::asio::ip::address& address) {
  namespace ip = boost::asio::ip;
  ip::address host = address;
  // Unwrapping comes first, so an IPv4 client gets the same key over a dual-stack socket.
  if (host.is_v6() && host.to_v6().is_v4_mapped()) host = ip::make_address_v4(ip::v4_mapped, host.to_v6());
  if (host.is_loopback()) return "loopback";
  if (host.is_v4()) return host.to_string();
  ip::address_v6::bytes_type bytes = host.to_v6().to_bytes();
  // Clearing the lower 64 bits gives all hosts of one IPv6 /64 network the same key.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

std::optional<RelayMode> build_relay_mode(const std::vector<std::string>& relay_urls) {
  std::vector<RelayUrl> kept;
  auto keep = [&](const RelayUrl& url) {
    for (const auto& k : kept)
      if (k == url) return;
    kept.push_back(url);
  };
  for (const auto& text : relay_urls) {
    std::string error;
    auto url = RelayUrl::parse(text, &error);
    if (!url) {
      log::warn(kTarget, "Ignoring unparseable relay URL " + nlohmann::json(text).dump() + ": " + error);
      continue;
    }
    keep(*url);
  }
  // Checked before the defaults are added; afterwards the list might no longer be empty.
  if (kept.empty()) return std::nullopt;
  for (const auto& d : RelayMode::default_relays()) keep(d);
  RelayMode mode;
  mode.kind = RelayMode::Kind::Custom;
  mode.relays = std::move(kept);
  return mode;
}

std::string addr_json(const EndpointAddr& addr) {
  try {
    return endpoint_addr_to_json(addr);
  } catch (const std::exception&) {
    return {};
  }
}

} // namespace tavro_p2p::core
