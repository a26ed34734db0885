/*
 * Turns a short claim code into two keys and uses them to seal or open a ClaimPayload. The code
 * passes through normalize_code, one Argon2id stretch and two HKDF expansions in derive;
 * seal_claim and open_claim then hand the ClaimKeys to seal_with_keys and open_with_keys, which a
 * caller that already holds keys can use directly to skip the stretch. The hex text of the lookup
 * key is also the associated data of the encryption, so a sealed text opens only with both keys it
 * was made under. Failures detected here are thrown as PairingSealError, whose Kind selects the
 * text.
 */
#include "native/tavro_p2p_core/pairing_seal.h"

#include "native/peer_endpoint/keys.h"
#include "native/tavro_p2p_core/base64url.h"
#include "native/tavro_p2p_core/pairing_constants.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/kdf.h>
#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace tavro_p2p::core {

namespace {

const char* message_of(PairingSealError::Kind kind) {
  switch (kind) {
  case PairingSealError::Kind::EmptyCode:
    return "claim code is empty";
  case PairingSealError::Kind::KeyDerivation:
    return "key derivation failed";
  // Used in both directions: a payload too large to seal, and a verified plaintext that does not
  // decode as a ClaimPayload.
  case PairingSealError::Kind::PayloadEncoding:
    return "could not encode pairing payload";
  case PairingSealError::Kind::Malformed:
    return "sealed claim is malformed";
  case PairingSealError::Kind::VerificationFailed:
    return "sealed claim failed verification";
  }
  return "";
}

// The noreturn mark lets open_with_keys end in a catch block that calls this without returning a
// value.
[[noreturn]] void fail(PairingSealError::Kind kind) { throw PairingSealError(kind); }

// HKDF-SHA256, expand only: the Argon2id output is the pseudo-random key.
bool hkdf_expand(const std::array<std::uint8_t, 32>& prk, std::string_view info, std::array<std::uint8_t, 32>& out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so ours can be dropped at once, before
  // the null check.
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  char digest[] = "SHA256";
  // The entries store pointers, not copies: mode, digest, prk and info must stay alive until
  // EVP_KDF_derive returns. Length 0 for the digest makes OpenSSL measure the string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(prk.data()), prk.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

std::string hex(const std::array<std::uint8_t, 32>& bytes) { return to_hex(bytes.data(), bytes.size()); }

} // namespace

PairingSealError::PairingSealError(Kind kind) : std::runtime_error(message_of(kind)), kind_(kind) {}

std::string normalize_code(std::string_view code) {
  // Drop white space and hyphens, code point by code point (malformed UTF-8
  // counts as U+FFFD), then upper-case what is left with ICU's full mapping.
  std::u16string kept;
  const auto* s = reinterpret_cast<const std::uint8_t*>(code.data());
  const std::int32_t length = static_cast<std::int32_t>(code.size());
  // No increment here: U8_NEXT moves i past each sequence it reads, malformed ones included.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xfffd;
    // Only the ASCII hyphen is dropped. An en dash (U+2013) stays and so changes the keys.
    if (c == '-' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    if (c <= 0xffff) {
      kept.push_back(static_cast<char16_t>(c));
    } else {
      kept.push_back(static_cast<char16_t>(U16_LEAD(c)));
      kept.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  // An empty result covers both a code with nothing left and a failed case mapping below; derive
  // reports either as EmptyCode.
  if (kept.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Upper-casing can lengthen text, up to three units for one. "straße" keeps 6 units, gets room
  // for 26 and fills 7 as "STRASSE".
  std::u16string upper(kept.size() * 3 + 8, u'\0');
  // The locale is fixed to root so that the same code gives the same keys on every device; a
  // Turkish locale, for one, would map "i" differently.
  const std::int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<std::int32_t>(upper.size()),
                                      reinterpret_cast<const UChar*>(kept.data()), static_cast<std::int32_t>(kept.size()),
                                      "root", &status);
  if (U_FAILURE(status)) return {};
  upper.resize(static_cast<std::size_t>(n));
  std::string out;
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(upper.data(), i, n, c);
    std::uint8_t buf[4];
    std::int32_t k = 0;
    // This macro checks no bounds; four bytes are the longest UTF-8 sequence, so buf must not be
    // smaller.
    U8_APPEND_UNSAFE(buf, k, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(k));
  }
  return out;
}

ClaimKeys derive(std::string_view code) {
  const std::string normalized = normalize_code(code);
  if (normalized.empty()) fail(PairingSealError::Kind::EmptyCode);
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) fail(PairingSealError::Kind::KeyDerivation);
  std::array<std::uint8_t, 32> stretched{};
  static_assert(pairing::kClaimSalt.size() == crypto_pwhash_SALTBYTES);
  // The salt, the 3 passes and the 64 MiB all shape the result. Changing one on a single side
  // gives it other keys, and it can neither find nor open the other side's claims.
  if (crypto_pwhash(stretched.data(), stretched.size(), normalized.data(), normalized.size(),
                    reinterpret_cast<const unsigned char*>(pairing::kClaimSalt.data()), 3, 64ull * 1024 * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    fail(PairingSealError::Kind::KeyDerivation);
  }
  ClaimKeys keys;
  // One costly stretch feeds both keys; the different labels keep them independent, so showing the
  // lookup key to the relay does not reveal the seal key.
  const bool ok = hkdf_expand(stretched, pairing::kLookupLabel, keys.lookup_key) &&
                  hkdf_expand(stretched, pairing::kSealLabel, keys.seal_key);
  // Wiped before ok is checked, so a failed expansion also leaves no stretched key behind.
  sodium_memzero(stretched.data(), stretched.size());
  if (!ok) fail(PairingSealError::Kind::KeyDerivation);
  return keys;
}

// Pays for a full stretch and drops the seal key. A caller that will also open the claim can call
// derive once and keep both.
std::string lookup_key_for(std::string_view code) { return hex(derive(code).lookup_key); }

SealedClaim seal_claim(std::string_view code, const ClaimPayload& payload) {
  ClaimKeys keys = derive(code);
  SealedClaim out = seal_with_keys(keys, payload);
  sodium_memzero(keys.seal_key.data(), keys.seal_key.size());
  return out;
}

SealedClaim seal_with_keys(const ClaimKeys& keys, const ClaimPayload& payload) {
  SealedClaim out;
  out.lookup_key = hex(keys.lookup_key);
  const std::vector<std::uint8_t> plain = encode(payload);
  // Nonce and tag take 28 bytes, which leaves at most 4068 for the encoded payload.
  if (plain.size() + kNonceBytes + kTagBytes > kMaxSealedBlob) fail(PairingSealError::Kind::PayloadEncoding);
  std::vector<std::uint8_t> blob(kNonceBytes + plain.size() + kTagBytes);
  // The same code gives the same seal key each time, so every seal needs a fresh nonce; repeating
  // one under the same key would break the cipher's secrecy.
  randombytes_buf(blob.data(), kNonceBytes);
  unsigned long long written = 0;
  // The associated data is the 64 hex characters, not the 32 raw key bytes, and open_with_keys
  // must pass the same form. The output lands right behind the nonce.
  if (crypto_aead_chacha20poly1305_ietf_encrypt(blob.data() + kNonceBytes, &written, plain.data(), plain.size(),
                                                reinterpret_cast<const unsigned char*>(out.lookup_key.data()),
                                                out.lookup_key.size(), nullptr, blob.data(), keys.seal_key.data()) != 0) {
    fail(PairingSealError::Kind::PayloadEncoding);
  }
  blob.resize(kNonceBytes + written);
  out.sealed = base64url_encode(blob);
  return out;
}

ClaimPayload open_with_keys(const ClaimKeys& keys, std::string_view sealed) {
  const std::string lookup = hex(keys.lookup_key);
  // The longest valid text is 5462 characters; refuse longer ones before decoding.
  if (sealed.size() > (kMaxSealedBlob * 4 + 2) / 3) fail(PairingSealError::Kind::Malformed);
  const auto blob = base64url_decode(sealed);
  if (!blob || blob->size() <= kNonceBytes || blob->size() > kMaxSealedBlob) fail(PairingSealError::Kind::Malformed);
  // Blobs of 13 to 27 bytes have a nonce but no whole tag. This check also keeps the unsigned
  // subtraction below from wrapping round.
  if (blob->size() < kNonceBytes + kTagBytes) fail(PairingSealError::Kind::VerificationFailed);
  std::vector<std::uint8_t> plain(blob->size() - kNonceBytes - kTagBytes);
  unsigned long long plain_len = 0;
  // The tag is checked here, so nothing from plain is decoded unless nonce, ciphertext and lookup
  // key all match.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &plain_len, nullptr, blob->data() + kNonceBytes,
                                                blob->size() - kNonceBytes,
                                                reinterpret_cast<const unsigned char*>(lookup.data()), lookup.size(),
                                                blob->data(), keys.seal_key.data()) != 0) {
    fail(PairingSealError::Kind::VerificationFailed);
  }
  plain.resize(plain_len);
  try {
    return decode<ClaimPayload>(plain);
  } catch (const cbor::DecodeError&) {
    fail(PairingSealError::Kind::PayloadEncoding);
  }
}

ClaimPayload open_claim(std::string_view code, std::string_view sealed) {
  const ClaimKeys keys = derive(code);
  return open_with_keys(keys, sealed);
}

} // namespace tavro_p2p::core
