/*
 * Checks the text forms of endpoint addresses, relay URLs and node ids, both what is accepted and
 * what is refused. The JSON tests work as a round trip: accepted input is written out again and
 * compared with one canonical text, so reader and writer are tested together. Small helpers supply
 * a repeatable id and other spellings of it. The last test also covers signatures made with a
 * fresh key.
 */
#include "native/peer_endpoint/endpoint_addr.h"

#include <gtest/gtest.h>

namespace tavro_p2p {
namespace {

// A fixed valid key: the public key of the all-seven seed.
std::string fixed_id() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(7);
  return SecretKey::from_bytes(seed.data(), seed.size())->public_key().to_string();
}

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Packs the id five bits at a time, highest bits first, without "=" padding. The 32 bytes are 256
// bits, which give 51 full characters and one for the bit left over.
std::string base32(const NodeId& id) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (auto b : id.bytes()) {
    // Bits already written are not cleared; they drift off the top of the unsigned value or are
    // masked away by the & 31.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(acc >> bits) & 31]);
    }
  }
  // The remaining bits are moved to the top of a five-bit group. With one bit left the shift is 4,
  // so the last character is "A" or "Q".
  if (bits) out.push_back(alphabet[(acc << (5 - bits)) & 31]);
  return out;
}

// Entries go in out of order on purpose. The output must list relays by text, then IPv4 before
// IPv6, and relay-a must gain its final slash.
TEST(EndpointAddrJson, WritesCanonicalOrderCompactly) {
  auto id = *NodeId::parse(fixed_id());
  EndpointAddr a{id, {}};
  a.addrs.insert(boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("fe80::1"), 9));
  a.addrs.insert(boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("10.1.2.3"), 4433));
  a.addrs.insert(*RelayUrl::parse("https://relay-b.example/"));
  a.addrs.insert(*RelayUrl::parse("https://relay-a.example"));
  EXPECT_EQ(endpoint_addr_to_json(a),
            R"({"id":")" + fixed_id() +
                R"(","addrs":[{"Relay":"https://relay-a.example/"},{"Relay":"https://relay-b.example/"},)"
                R"({"Ip":"10.1.2.3:4433"},{"Ip":"[fe80::1]:9"}]})");
}

TEST(EndpointAddrJson, ReadingAcceptsVariantsAndRefusesFaults) {
  const std::string id = fixed_id();
  // Lists the relay before the IP address, as the writer does; input in another order is expected
  // to come out like this.
  const std::string canonical =
      R"({"id":")" + id + R"(","addrs":[{"Relay":"https://r.example/"},{"Ip":"127.0.0.1:5"}]})";
  struct Row {
    const char* name;
    std::string text;
    bool ok;
  };
  // Rows marked true must all describe the same address as the canonical text, since the loop
  // compares their output with it. A valid row with other addresses would fail there.
  const Row rows[] = {
      {"canonical", canonical, true},
      {"keys reversed", R"({"addrs":[{"Ip":"127.0.0.1:5"},{"Relay":"https://r.example"}],"id":")" + id + R"("})", true},
      {"extra key", R"({"x":1,"id":")" + id + R"(","addrs":[{"Relay":"https://r.example/"},{"Ip":"127.0.0.1:5"}]})", true},
      {"repeated entries", R"({"id":")" + id + R"(","addrs":[{"Ip":"127.0.0.1:5"},{"Ip":"127.0.0.1:5"},{"Relay":"https://r.example/"}]})", true},
      {"array form", R"([")" + id + R"(",[{"Relay":"https://r.example/"},{"Ip":"127.0.0.1:5"}]])", true},
      {"base32 id", R"({"id":")" + base32(*NodeId::parse(id)) + R"(","addrs":[{"Relay":"https://r.example/"},{"Ip":"127.0.0.1:5"}]})", true},
      {"no addrs", R"({"id":")" + id + R"("})", false},
      {"no id", R"({"addrs":[]})", false},
      {"upper-case hex", R"({"id":")" + upper(id) + R"(","addrs":[]})", false},
      {"short id", R"({"id":"abcd","addrs":[]})", false},
      {"duplicate id key", R"({"id":")" + id + R"(","id":")" + id + R"(","addrs":[]})", false},
      {"bad ip", R"({"id":")" + id + R"(","addrs":[{"Ip":"1.2.3:5"}]})", false},
      {"unknown kind", R"({"id":")" + id + R"(","addrs":[{"Carrier":"x"}]})", false},
      {"not json", "{nope", false},
      // Hostile peers: nesting that would overflow the stack when copied,
      // text that is not UTF-8, a number no double holds.
      {"nested 100000 deep", std::string(100000, '[') + std::string(100000, ']'), false},
      {"ill-formed UTF-8", R"({"id":")" + id + "\xC0\xAF" + R"(","addrs":[]})", false},
      {"number out of range", R"({"id":")" + id + R"(","addrs":[],"x":1e400})", false},
  };
  for (const auto& row : rows) {
    std::string error;
    auto a = endpoint_addr_from_json(row.text, error);
    EXPECT_EQ(a.has_value(), row.ok) << row.name << ": " << error;
    if (a) {
      // Writing the result back shows that key order, extra keys, repeats and the base32 spelling
      // leave no trace in the output.
      EXPECT_EQ(endpoint_addr_to_json(*a), canonical) << row.name;
    } else {
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix.
      EXPECT_EQ(error.rfind("Invalid EndpointAddr JSON: ", 0), 0u) << row.name;
    }
  }
}

// The rows cover a host in mixed case, a default port that is dropped and a non-default port that
// stays, along with the final slash.
TEST(EndpointAddrJson, RelayUrlsAreNormalised) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://Relay.Example", "https://relay.example/"},
      {"https://relay.example:443/a", "https://relay.example/a/"},
      {"http://relay.example:8080/x/", "http://relay.example:8080/x/"},
  };
  for (auto [in, out] : rows) {
    auto u = RelayUrl::parse(in);
    // Stops the test on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(u) << in;
    EXPECT_EQ(u->str(), out);
  }
  // Neither text has a scheme, so neither is an absolute URL.
  EXPECT_FALSE(RelayUrl::parse("not a url"));
  EXPECT_FALSE(RelayUrl::parse("relay.example"));
}

TEST(EndpointAddrJson, RelayUrlsWithABadPortAreRefused) {
  const char* rows[] = {
      "wss://relay.example:443.evil.net/",  // text after the port must not join the host
      "wss://relay.example:99999/",         // must not wrap to 34463
      "wss://relay.example:65536/",
      "wss://relay.example:0/",
      "wss://relay.example:/",
      "wss://relay.example:+443/",
      "wss://relay.example:0000000443/",
      "htpps://relay.example/",  // no port, and no default for the scheme
  };
  for (const char* in : rows) {
    std::string why;
    EXPECT_FALSE(RelayUrl::parse(in, &why)) << in;
    // A refusal must also give its reason, which the JSON reader passes on in its own error.
    EXPECT_FALSE(why.empty()) << in;
  }
  // The highest valid port, to pin the upper bound next to the refused 65536.
  auto ok = RelayUrl::parse("wss://relay.example:65535/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->port(), 65535);
  EXPECT_EQ(ok->host(), "relay.example");

  // The same refusal holds for a relay named by a peer's address.
  const std::string id = SecretKey::generate().public_key().to_string();
  std::string error;
  EXPECT_FALSE(endpoint_addr_from_json(R"({"id":")" + id + R"(","addrs":[{"Relay":"wss://relay.example:443.evil.net/"}]})", error));
  // The message has to name the failing field, not merely report that reading failed.
  EXPECT_NE(error.find("Relay"), std::string::npos) << error;
}

TEST(NodeIdText, ParsesOnlyValidKeys) {
  auto key = SecretKey::generate();
  auto text = key.public_key().to_string();
  // 32 key bytes at two hex digits each.
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(NodeId::parse(text), key.public_key());
  EXPECT_FALSE(NodeId::parse(upper(text)));
  // Dropping the first digit leaves 63, an odd length that cannot spell 32 bytes.
  EXPECT_FALSE(NodeId::parse(text.substr(1)));
  // 32 bytes that are not a point on the curve.
  EXPECT_FALSE(NodeId::parse(std::string(63, 'f') + "7"));
  auto sig = key.sign("challenge");
  EXPECT_TRUE(verify_signature(key.public_key(), "challenge", sig));
  // The message differs from the signed one in its last letter only.
  EXPECT_FALSE(verify_signature(key.public_key(), "challengf", sig));
}

} // namespace
} // namespace tavro_p2p
