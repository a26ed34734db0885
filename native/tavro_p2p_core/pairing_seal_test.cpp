// Claims sealed under a short code: normalisation, the derived keys against
// the argon2 and openssl tools, sealing and opening, and every failure text.
#include "native/tavro_p2p_core/base64url.h"
#include "native/tavro_p2p_core/pairing_constants.h"
#include "native/tavro_p2p_core/pairing_seal.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace tavro_p2p::core;

namespace {

// Runs a shell command and returns its standard output without trailing newlines and spaces. A
// non-zero exit marks the test as failed but the output is still returned; if the command cannot
// be started the result is empty.
std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Maps a call to the text of its PairingSealError, or to "no failure" when it returns, so one
// string comparison checks both that it threw and why. Other exception types pass through and fail
// the test.
std::string failure(auto&& call) {
  try {
    call();
  } catch (const PairingSealError& e) {
    return e.what();
  }
  return "no failure";
}

// The library's own hex helper sits in an unnamed namespace, so the test needs this one. Two
// digits and the terminator fill buf exactly.
std::string hex(const std::array<std::uint8_t, 32>& b) {
  std::string s;
  char buf[3];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

} // namespace

TEST(PairingSeal, NormalisesCodes) {
  // The less obvious rows: the en dash is kept, the dotless i and the plain i both become a plain
  // "I", and the lone byte 0xff, which is not valid UTF-8, turns into U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"abc-def", "ABCDEF"},
      {"ABC DEF", "ABCDEF"},
      {"\ta-b c\n-d\u00a0e\u3000f\u2028", "ABCDEF"},
      {"stra\u00dfe", "STRASSE"},
      {"abc\u2013def", "ABC\u2013DEF"},
      {"\u0131i", "I\u0049"},
      {" \t- -\u2009", ""},
      {"", ""},
      {"x\xff", "X\uFFFD"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(normalize_code(code), want) << code;
}

TEST(PairingSeal, CodesThatNormaliseAlikeGiveTheSameKeys) {
  const std::string key = lookup_key_for("abc-def");
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(lookup_key_for("ABC DEF"), key);
  EXPECT_EQ(lookup_key_for("a\tb c-d-e f"), key);
  EXPECT_NE(lookup_key_for("abc\u2013def"), key);
  EXPECT_EQ(lookup_key_for("stra\u00dfe"), lookup_key_for("STRASSE"));
  // Both strings normalise to nothing, so derive throws before the stretch, and open_claim does so
  // before it looks at the sealed text.
  for (const char* empty : {"", " \t-- "}) {
    EXPECT_EQ(failure([&] { lookup_key_for(empty); }), "claim code is empty");
    EXPECT_EQ(failure([&] { seal_claim(empty, {"a", "b"}); }), "claim code is empty");
    EXPECT_EQ(failure([&] { open_claim(empty, "AAAA"); }), "claim code is empty");
  }
}

TEST(PairingSeal, SealsAndOpens) {
  const ClaimPayload payload{R"({"id":"ab","addrs":[]})", "peer:group-1"};
  const SealedClaim one = seal_claim("k7-q2 zx", payload);
  const SealedClaim two = seal_claim("k7-q2 zx", payload);
  EXPECT_EQ(one.lookup_key, two.lookup_key);
  EXPECT_EQ(one.lookup_key, lookup_key_for("K7Q2ZX"));
  // The payload and keys are the same; the random nonce alone makes the two texts differ.
  EXPECT_NE(one.sealed, two.sealed);
  EXPECT_EQ(one.sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(open_claim("K7Q2ZX", one.sealed), payload);
  EXPECT_EQ(open_claim("k7q2zx", two.sealed), payload);
  // One wrong character gives unrelated keys. The error is the same as for an altered text, so a
  // caller cannot tell the two apart.
  EXPECT_EQ(failure([&] { open_claim("k7q2zy", one.sealed); }), "sealed claim failed verification");

  const ClaimPayload empty_instance{"addr", ""};
  EXPECT_EQ(open_claim("k7q2zx", seal_claim("k7q2zx", empty_instance).sealed), empty_instance);
}

TEST(PairingSeal, RefusesMalformedAlteredAndOversizedClaims) {
  // Derived once, so that the many open_with_keys calls below run without a stretch each.
  const ClaimKeys keys = derive("k7q2zx");
  const ClaimPayload payload{"addr", "inst"};
  const SealedClaim sealed = seal_claim("k7q2zx", payload);
  auto blob = *base64url_decode(sealed.sealed);

  // Any changed byte of nonce, ciphertext or tag.
  for (std::size_t i : {std::size_t{0}, std::size_t{11}, std::size_t{12}, blob.size() - 17, blob.size() - 1}) {
    // Indices 0 and 11 are the ends of the nonce, 12 is the first ciphertext byte, size - 17 the
    // last one, and size - 1 the last byte of the tag.
    auto bad = blob;
    bad[i] ^= 0x01;
    EXPECT_EQ(failure([&] { open_with_keys(keys, base64url_encode(bad)); }), "sealed claim failed verification") << i;
  }
  auto blob_of = [](std::size_t n) { return base64url_encode(std::vector<std::uint8_t>(n, 7)); };
  // The sizes walk the limits: 12 bytes is a bare nonce, 13 and 27 lack a whole tag, 28 is a tag
  // over nothing, and 4096 is the largest blob. 4096 bytes encode to 5462 characters and 4097 to
  // 5463, so the latter is already refused by its text length.
  const std::pair<std::string, std::string> cases[] = {
      {sealed.sealed + "=", "sealed claim is malformed"},
      {"ab+d" + sealed.sealed.substr(4), "sealed claim is malformed"},
      {"ab/d" + sealed.sealed.substr(4), "sealed claim is malformed"},
      {"AB", "sealed claim is malformed"},                 // 1 byte
      {"AF", "sealed claim is malformed"},                 // non-zero trailing bits
      {blob_of(12), "sealed claim is malformed"},
      {blob_of(13), "sealed claim failed verification"},
      {blob_of(27), "sealed claim failed verification"},
      {blob_of(28), "sealed claim failed verification"},
      {blob_of(4096), "sealed claim failed verification"},
      {blob_of(4097), "sealed claim is malformed"},
      {std::string(100000, 'A'), "sealed claim is malformed"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(failure([&] { open_with_keys(keys, text); }), want) << text.size();

  // A verified plaintext that is no claim payload.
  std::vector<std::uint8_t> other(12 + 1 + 16);
  // A lone CBOR null: well-formed, but not the map a ClaimPayload needs.
  other[12] = 0xf6;
  unsigned long long n = 0;
  const std::string lookup = hex(keys.lookup_key);
  // Encrypts the single byte in place under the real keys, with the zero bytes in front as nonce.
  // The tag therefore verifies and only the decoding step can fail.
  crypto_aead_chacha20poly1305_ietf_encrypt(other.data() + 12, &n, other.data() + 12, 1,
                                            reinterpret_cast<const unsigned char*>(lookup.data()), lookup.size(), nullptr,
                                            other.data(), keys.seal_key.data());
  EXPECT_EQ(failure([&] { open_with_keys(keys, base64url_encode(other)); }), "could not encode pairing payload");

  // CBOR of 4068 bytes fills the 4096-byte blob; one byte more cannot be sealed.
  const ClaimPayload largest{std::string(4041, 'n'), ""};
  // The sum is 1 for the map head, 10 for the key "node_addr", 3 + 4041 for its text, 12 for the
  // key "instance_id" and 1 for the empty text: 4068.
  ASSERT_EQ(encode(largest).size(), 4068u);
  const SealedClaim big = seal_claim("k7q2zx", largest);
  EXPECT_EQ(base64url_decode(big.sealed)->size(), 4096u);
  EXPECT_EQ(open_with_keys(keys, big.sealed), largest);
  // One more character makes 4069 bytes of CBOR and a 4097-byte blob, which seal_with_keys refuses
  // before encrypting.
  EXPECT_EQ(failure([&] { seal_claim("k7q2zx", {std::string(4042, 'n'), ""}); }), "could not encode pairing payload");
}

// The argon2 and openssl command-line tools derive the same lookup key, and
// python3-cryptography opens our sealed text with the seal key they derive.
TEST(PairingSeal, IndependentToolsAgree) {
  const std::string code = "Gr8-pAIr";
  // The tool does not normalise, so it gets the finished form of the code, and printf adds no
  // newline that would be hashed too. -m 16 means 2^16 KiB, the 64 MiB of derive; -p 1 matches
  // libsodium's single lane; -l 32 -r prints 64 hex characters.
  const std::string stretched = run("printf '%s' GR8PAIR | argon2 " + std::string(pairing::kClaimSalt) +
                                    " -id -t 3 -m 16 -p 1 -l 32 -r");
  ASSERT_EQ(stretched.size(), 64u);
  auto expand = [&](std::string_view label) {
    std::string out = run("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" +
                          stretched + " -kdfopt info:" + std::string(label) + " HKDF");
    std::string hex;
    // openssl prints the key as colon-separated upper-case pairs; this brings it to the form
    // lookup_key_for returns.
    for (char c : out) {
      if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
  };
  const std::string lookup = expand(pairing::kLookupLabel);
  EXPECT_EQ(lookup_key_for(code), lookup);

  const SealedClaim sealed = seal_claim(code, {"node-address", "srv-9"});
  const std::string script = testing::TempDir() + "/open_claim.py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before python3 reads it.
  std::ofstream(script) << R"(import base64, sys, cbor2
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
key, aad, text = sys.argv[1], sys.argv[2], sys.argv[3]
blob = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
plain = ChaCha20Poly1305(bytes.fromhex(key)).decrypt(blob[:12], blob[12:], aad.encode())
payload = cbor2.loads(plain)
print(list(payload.keys()), payload["node_addr"], payload["instance_id"])
)";
  // The lookup key goes in as hex text because that text is the associated data. Printing the key
  // list also pins the field names and their order.
  EXPECT_EQ(run("/usr/bin/python3 " + script + " " + expand(pairing::kSealLabel) + " " + lookup + " " + sealed.sealed),
            "['node_addr', 'instance_id'] node-address srv-9");
}
