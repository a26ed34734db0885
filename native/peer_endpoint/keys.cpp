/*
 * Turns node keys between bytes and text and does the Ed25519, X25519 and BLAKE2b work on them
 * through libsodium. Text passes through a hex or base32 decoder and then the same point check as
 * raw bytes, so both routes accept the same keys. A secret key keeps its 32-byte seed and public
 * half; signing and agreement expand the seed again per call and wipe the expanded copy.
 * Directional keys hash the result of an agreement with both node ids.
 */
#include "native/peer_endpoint/keys.h"

#include <sodium.h>

#include <stdexcept>

namespace tavro_p2p {
namespace {

void ensure_sodium() {
  // The static runs sodium_init once, even with several threads arriving together, and keeps the
  // result: after a failure each later call throws too.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

// Upper-case digits give -1, so an id has just one accepted hex spelling.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool decode_base32(std::string_view text, std::array<std::uint8_t, 32>& out) {
  // 32 bytes = 256 bits = 52 characters, the last carrying 1 bit plus zeros.
  if (text.size() != 52) return false;
  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t n = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else return false;
    // Old bits are never cleared; they shift off the top of the unsigned accumulator, and only the
    // lowest bits + 8 matter.
    acc = (acc << 5) | static_cast<std::uint64_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      if (n == out.size()) return false;
      out[n++] = static_cast<std::uint8_t>(acc >> bits);
    }
  }
  // 52 characters give 260 bits, so 4 are left over and must be zero. The last character can
  // therefore only be A (0) or Q (16), which keeps two texts from decoding to one key.
  return n == out.size() && (acc & ((1u << bits) - 1)) == 0;
}

} // namespace

std::string to_hex(const std::uint8_t* data, std::size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (std::size_t i = 0; i < len; ++i) {
    // High nibble first, the order parse reads: 0x3c becomes "3c".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

std::string NodeId::to_string() const { return to_hex(bytes_.data(), bytes_.size()); }

std::optional<NodeId> NodeId::from_bytes(const std::uint8_t* data, std::size_t len) {
  ensure_sodium();
  // The length test comes first so that libsodium never reads 32 bytes from a shorter buffer.
  if (len != 32 || crypto_core_ed25519_is_valid_point(data) != 1) return std::nullopt;
  std::array<std::uint8_t, 32> b;
  std::copy(data, data + 32, b.begin());
  return NodeId(b);
}

std::optional<NodeId> NodeId::parse(std::string_view text, std::string* error) {
  std::array<std::uint8_t, 32> b{};
  if (text.size() == 64) {
    for (std::size_t i = 0; i < 32; ++i) {
      int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
      if (hi < 0 || lo < 0) {
        // Reports the first bad character of the pair: for i = 5 that is position 10 if the high
        // digit is bad, else 11.
        if (error) *error = "invalid hex character at position " + std::to_string(hi < 0 ? 2 * i : 2 * i + 1);
        return std::nullopt;
      }
      b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
  } else if (!decode_base32(text, b)) {
    if (error) *error = "expected 64 hex characters or 52 base32 characters, got " + std::to_string(text.size()) + " characters";
    return std::nullopt;
  }
  auto id = from_bytes(b.data(), b.size());
  if (!id && error) *error = "not a valid Ed25519 public key";
  return id;
}

SecretKey SecretKey::generate() {
  ensure_sodium();
  std::array<std::uint8_t, 32> seed;
  randombytes_buf(seed.data(), seed.size());
  // Dereferencing is sound because from_bytes refuses nothing but a length other than 32.
  return *from_bytes(seed.data(), seed.size());
}

std::optional<SecretKey> SecretKey::from_bytes(const std::uint8_t* data, std::size_t len) {
  ensure_sodium();
  if (len != 32) return std::nullopt;
  SecretKey key;
  std::copy(data, data + 32, key.seed_.begin());
  std::array<std::uint8_t, 32> pk;
  std::array<std::uint8_t, 64> sk;
  crypto_sign_seed_keypair(pk.data(), sk.data(), key.seed_.data());
  // libsodium's 64-byte secret key contains the seed, so the temporary is wiped.
  sodium_memzero(sk.data(), sk.size());
  key.public_ = NodeId(pk);
  return key;
}

std::array<std::uint8_t, 64> SecretKey::sign(std::string_view message) const {
  std::array<std::uint8_t, 32> pk;
  std::array<std::uint8_t, 64> sk;
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed_.data());
  std::array<std::uint8_t, 64> sig;
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  return sig;
}

std::optional<std::array<std::uint8_t, 32>> SecretKey::agree(const NodeId& peer) const {
  ensure_sodium();
  std::array<std::uint8_t, 32> pk, x_pk, x_sk, shared;
  std::array<std::uint8_t, 64> sk;
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed_.data());
  // The chain stops at the first failing step, yet both wipes below run before either return.
  bool ok = crypto_sign_ed25519_sk_to_curve25519(x_sk.data(), sk.data()) == 0 &&
            crypto_sign_ed25519_pk_to_curve25519(x_pk.data(), peer.bytes().data()) == 0 &&
            crypto_scalarmult(shared.data(), x_sk.data(), x_pk.data()) == 0;
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(x_sk.data(), x_sk.size());
  if (!ok) return std::nullopt;
  return shared;
}

std::optional<std::array<std::uint8_t, 32>> SecretKey::directional_key(std::string_view label, const NodeId& from,
                                                                       const NodeId& to) const {
  // Each end picks the other node: for a message from A to B, A agrees with B and B with A, giving
  // the same secret.
  auto shared = agree(from == public_ ? to : from);
  if (!shared) return std::nullopt;
  std::array<std::uint8_t, 32> key;
  crypto_generichash_state st;
  crypto_generichash_init(&st, reinterpret_cast<const unsigned char*>(label.data()), label.size(), key.size());
  crypto_generichash_update(&st, shared->data(), shared->size());
  // Sender goes before receiver, so swapping the two changes the key.
  crypto_generichash_update(&st, from.bytes().data(), 32);
  crypto_generichash_update(&st, to.bytes().data(), 32);
  crypto_generichash_final(&st, key.data(), key.size());
  sodium_memzero(shared->data(), shared->size());
  return key;
}

bool verify_signature(const NodeId& key, std::string_view message,
                      const std::array<std::uint8_t, 64>& signature) {
  // Verifying needs no secret key, so this may be the first libsodium use in the process.
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.bytes().data()) == 0;
}

} // namespace tavro_p2p
