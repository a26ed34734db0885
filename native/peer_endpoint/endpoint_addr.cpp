/*
 * Converts peer addresses between text or JSON and typed values, and gives them one total order.
 * Relay text is checked and rewritten to a normal form on the way in; the accessors later parse
 * that stored text again, so they depend on the first pass. The order defined here also drives the
 * address set, which drops duplicates and fixes the sequence in which addresses are listed and
 * written. Reading JSON goes through the same relay and socket parsers and stops at the first
 * fault, so a caller gets a whole address or none.
 */
#include "native/peer_endpoint/endpoint_addr.h"

#include "native/tavro_text/json_text.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

namespace tavro_p2p {

namespace urls = boost::urls;
using boost::asio::ip::udp;

namespace {

// Returns 0 for an unknown scheme, which RelayUrl::parse takes as "no default" and refuses unless
// the URL names a port. The comparison is case-sensitive, so the scheme must already be in lower
// case.
std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

// Digits only, 1 to 65535.
bool valid_port(std::string_view text) {
  // Empty text is what "host:" yields. The five-character limit bounds the sum at 99999, so it
  // cannot overflow, and it also refuses zero-padded forms such as "0000000443".
  if (text.empty() || text.size() > 5) return false;
  unsigned long port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

std::strong_ordering compare_ip(const udp::endpoint& a, const udp::endpoint& b) {
  bool a4 = a.address().is_v4(), b4 = b.address().is_v4();
  if (a4 != b4) return a4 ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a4) {
    auto x = a.address().to_v4().to_bytes(), y = b.address().to_v4().to_bytes();
    if (auto c = x <=> y; c != 0) return c;
  } else {
    auto x = a.address().to_v6().to_bytes(), y = b.address().to_v6().to_bytes();
    if (auto c = x <=> y; c != 0) return c;
    // The same link-local address on two interfaces differs only in its scope, so without this
    // step a set would merge the two.
    if (auto c = a.address().to_v6().scope_id() <=> b.address().to_v6().scope_id(); c != 0) return c;
  }
  return a.port() <=> b.port();
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[fe80::1]:9" gives host
// "[fe80::1]" and port "9". Unlike a relay URL, port 0 is accepted here.
std::optional<udp::endpoint> parse_socket_addr(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  std::string host(text.substr(0, colon));
  std::string_view port_text = text.substr(colon + 1);
  unsigned long port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so a long run of digits is refused before the sum can overflow.
    if (port > 65535) return std::nullopt;
  }
  boost::system::error_code ec;
  if (!host.empty() && host.front() == '[') {
    // A lone "[" also fails here, so the substr below has both brackets to remove.
    if (host.back() != ']') return std::nullopt;
    auto a = boost::asio::ip::make_address_v6(host.substr(1, host.size() - 2), ec);
    if (ec) return std::nullopt;
    return udp::endpoint(a, static_cast<std::uint16_t>(port));
  }
  // An IPv6 address without brackets ends up here and is refused: "::1:5" gives host "::1", which
  // is not IPv4.
  auto a = boost::asio::ip::make_address_v4(host, ec);
  if (ec) return std::nullopt;
  return udp::endpoint(a, static_cast<std::uint16_t>(port));
}

} // namespace

std::optional<RelayUrl> RelayUrl::parse(std::string_view text, std::string* error) {
  auto r = urls::parse_absolute_uri(text);
  if (!r) {
    if (error) *error = r.error().message();
    return std::nullopt;
  }
  // The parse result only views the caller's text; normalising needs a copy that owns its
  // characters.
  urls::url u(*r);
  // Puts scheme and host in lower case, which the scheme comparisons below and in secure() rely
  // on.
  u.normalize();
  if (!u.has_authority() || u.encoded_host().empty()) {
    if (error) *error = "relay URL has no host";
    return std::nullopt;
  }
  // The parser stops a port at its first non-digit and hands the rest to the
  // path ("host:443.evil.net/" would become host "host.evil.net"), and it
  // keeps only the low 16 bits of a long port. Neither reaches a dial.
  if (u.has_port() && !valid_port(u.port())) {
    if (error) *error = "relay URL port must be a number from 1 to 65535";
    return std::nullopt;
  }
  // A scheme without a default port (a mistyped "htpps") would dial port 0.
  if (!u.has_port() && default_port(u.scheme()) == 0) {
    if (error) *error = "relay URL names no port and its scheme has no default one";
    return std::nullopt;
  }
  // The stored text is parsed again by host() and port(). With port 443 dropped, a path of
  // ".evil.net/" would then be read as part of the host name.
  if (!u.encoded_path().empty() && u.encoded_path().front() != '/') {
    if (error) *error = "relay URL authority is followed by text that is not a path";
    return std::nullopt;
  }
  if (u.has_port() && default_port(u.scheme()) != 0 && u.port_number() == default_port(u.scheme()))
    u.remove_port();
  std::string path(u.encoded_path());
  // An empty path becomes "/" and "/a" becomes "/a/", so spellings that differ only in the last
  // slash compare equal.
  if (path.empty() || path.back() != '/') path += "/";
  RelayUrl out;
  out.text_ = std::string(u.scheme()) + "://" + std::string(u.encoded_authority()) + path;
  if (u.has_query()) out.text_ += "?" + std::string(u.encoded_query());
  if (u.has_fragment()) out.text_ += "#" + std::string(u.encoded_fragment());
  return out;
}

std::string RelayUrl::host() const {
  urls::url_view u(text_);
  std::string h(u.encoded_host());
  // An IPv6 host is stored in brackets; they are removed here, so "[::1]" is returned as "::1".
  if (h.size() > 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
  return h;
}

std::uint16_t RelayUrl::port() const {
  urls::url_view u(text_);
  return u.has_port() ? u.port_number() : default_port(u.scheme());
}

bool RelayUrl::secure() const {
  urls::url_view u(text_);
  return u.scheme() == "https" || u.scheme() == "wss";
}

std::string RelayUrl::path() const { return std::string(urls::url_view(text_).encoded_path()); }

// Writes the form that parse_socket_addr reads back. The brackets keep the colons of an IPv6
// address apart from the one before the port.
std::string socket_addr_text(const udp::endpoint& ep) {
  if (ep.address().is_v4()) return ep.address().to_string() + ":" + std::to_string(ep.port());
  return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
}

udp::endpoint unmapped(const udp::endpoint& ep) {
  if (ep.address().is_v6() && ep.address().to_v6().is_v4_mapped())
    return udp::endpoint(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ep.address().to_v6()), ep.port());
  return ep;
}

// Custom data is left out of the text, so two custom addresses with one id but different data
// print alike although they compare unequal.
std::string TransportAddr::to_string() const {
  switch (kind()) {
    case Kind::Relay: return "relay:" + relay()->str();
    case Kind::Ip: return socket_addr_text(*ip());
    case Kind::Custom: return "custom:" + std::to_string(custom()->id);
  }
  return {};
}

std::strong_ordering operator<=>(const TransportAddr& a, const TransportAddr& b) {
  // Different kinds are ordered by their place in the variant: relay, IP, custom. Past this line
  // both sides hold the same kind, so the pointers dereferenced below are not null.
  if (auto c = a.value_.index() <=> b.value_.index(); c != 0) return c;
  switch (a.kind()) {
    case TransportAddr::Kind::Relay: return *a.relay() <=> *b.relay();
    case TransportAddr::Kind::Ip: return compare_ip(*a.ip(), *b.ip());
    case TransportAddr::Kind::Custom: return *a.custom() <=> *b.custom();
  }
  return std::strong_ordering::equal;
}

// With several relays this returns the one whose text sorts first, because the set is walked in
// order.
std::optional<RelayUrl> EndpointAddr::relay_url() const {
  for (const auto& a : addrs)
    if (a.relay()) return *a.relay();
  return std::nullopt;
}

// The result keeps the set's order, so IPv4 endpoints come before IPv6 ones; it is empty when
// there are none.
std::vector<udp::endpoint> EndpointAddr::direct_addrs() const {
  std::vector<udp::endpoint> out;
  for (const auto& a : addrs)
    if (a.ip()) out.push_back(*a.ip());
  return out;
}

std::string endpoint_addr_to_json(const EndpointAddr& addr) {
  try {
    // The ordered type keeps keys as inserted, so "id" is written before "addrs"; the plain json
    // type would sort them the other way round.
    nlohmann::ordered_json j;
    j["id"] = addr.id.to_string();
    auto list = nlohmann::ordered_json::array();
    for (const auto& a : addr.addrs) {
      nlohmann::ordered_json e;
      switch (a.kind()) {
        case TransportAddr::Kind::Relay: e["Relay"] = a.relay()->str(); break;
        case TransportAddr::Kind::Ip: e["Ip"] = socket_addr_text(*a.ip()); break;
        case TransportAddr::Kind::Custom:
          // Each inner pair starts with a string, so nlohmann builds an object from the list; the
          // bytes become an array of numbers.
          e["Custom"] = {{"id", a.custom()->id}, {"data", a.custom()->data}};
          break;
      }
      list.push_back(std::move(e));
    }
    j["addrs"] = std::move(list);
    return j.dump();
  } catch (...) {
    // An exception, such as the one dump() throws for text that is not UTF-8, is reported as an
    // empty string.
    return {};
  }
}

std::optional<EndpointAddr> endpoint_addr_from_json(std::string_view text, std::string& error) {
  constexpr const char* prefix = "Invalid EndpointAddr JSON: ";
  auto fail = [&](const std::string& why) -> std::optional<EndpointAddr> {
    error = prefix + why;
    return std::nullopt;
  };
  // nlohmann keeps the last of duplicate keys; a repeated key must be
  // refused, so count the top-level keys as they are read.
  int ids = 0, addrs = 0;
  nlohmann::json::parser_callback_t count = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    // Depth 1 is the outermost object, so the "id" inside a custom entry is not counted.
    if (depth == 1 && ev == nlohmann::json::parse_event_t::key) {
      if (v == "id") ++ids;
      if (v == "addrs") ++addrs;
    }
    return true;
  };
  std::string why_not;
  auto parsed = parse_json_text(text, why_not, count);
  if (!parsed) return fail(why_not);
  nlohmann::json& j = *parsed;
  const nlohmann::json* id_v = nullptr;
  const nlohmann::json* addrs_v = nullptr;
  if (j.is_object()) {
    auto it = j.find("id");
    if (it == j.end()) return fail("missing field `id`");
    id_v = &*it;
    auto at = j.find("addrs");
    if (at == j.end()) return fail("missing field `addrs`");
    addrs_v = &*at;
    if (ids > 1) return fail("duplicate field `id`");
    if (addrs > 1) return fail("duplicate field `addrs`");
  } else if (j.is_array() && j.size() == 2) {
    // The array form is positional: id first, then the addresses. Both forms share the checks from
    // here on.
    id_v = &j[0];
    addrs_v = &j[1];
  } else {
    return fail("expected an object with `id` and `addrs`");
  }
  if (!id_v->is_string()) return fail("`id` is not a string");
  std::string why;
  auto id = NodeId::parse(id_v->get_ref<const std::string&>(), &why);
  if (!id) return fail("`id`: " + why);
  if (!addrs_v->is_array()) return fail("`addrs` is not an array");
  EndpointAddr out{*id, {}};
  for (const auto& e : *addrs_v) {
    // An empty object is refused too, so begin() below always points at a member.
    if (!e.is_object() || e.size() != 1) return fail("transport address must be an object with one key");
    // The entry's only member, read through an iterator that outlives the
    // references taken from it.
    const auto member = e.begin();
    const std::string& key = member.key();
    const nlohmann::json& v = member.value();
    if (key == "Relay") {
      if (!v.is_string()) return fail("`Relay` is not a string");
      auto url = RelayUrl::parse(v.get_ref<const std::string&>(), &why);
      if (!url) return fail("`Relay`: " + why);
      out.addrs.insert(*url);
    } else if (key == "Ip") {
      if (!v.is_string()) return fail("`Ip` is not a string");
      auto ep = parse_socket_addr(v.get_ref<const std::string&>());
      if (!ep) return fail("`Ip`: invalid socket address " + v.dump());
      out.addrs.insert(*ep);
    } else if (key == "Custom") {
      // The presence tests must precede the lookups, because operator[] on a const object requires
      // the key to exist. Negative and fractional ids are refused.
      if (!v.is_object() || !v.contains("id") || !v.contains("data") || !v["id"].is_number_unsigned() ||
          !v["data"].is_array())
        return fail("`Custom` must hold `id` and `data`");
      CustomAddr c;
      c.id = v["id"].get<std::uint64_t>();
      for (const auto& b : v["data"]) {
        // The range is tested on the 64-bit value before narrowing; otherwise 256 would turn into
        // byte 0.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail("`Custom` data must be bytes");
        c.data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
      }
      out.addrs.insert(std::move(c));
    } else {
      // One unknown kind refuses the whole address instead of being skipped.
      return fail("unknown transport address kind `" + key + "`");
    }
  }
  return out;
}

} // namespace tavro_p2p
