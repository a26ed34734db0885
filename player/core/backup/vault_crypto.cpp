/*
 * Seals slot contents under a shared vault key and wraps that key for one recipient at a time. A
 * slot's vault id, epoch, slot id and sequence number become associated data, and sealData then
 * prefixes a random nonce and calls the AEAD. An envelope first runs a one-off X25519 agreement
 * and HKDF to get a wrapping key, then takes the same sealData path. The opening functions run
 * these steps in reverse and throw when a length or the tag does not fit. libsodium is started on
 * demand, so callers need no set-up call.
 */
#include "player/core/backup/vault_crypto.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/vault_labels.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <memory>

namespace tavro {

namespace {

// sodium_init gives 0 on the first start, 1 if already started and -1 on failure, hence the >= 0.
// The static runs it once even with several threads, and a failed result is kept, so later calls
// throw too.
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium did not start");
}

// A view, not a copy: the pointer holds only while `data` lives and is not modified.
const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

QByteArray utf8(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// --- SecretBytes --------------------------------------------------------------

SecretBytes::SecretBytes(const QByteArray& data) : bytes_(bytes(data), bytes(data) + data.size()) {}

// A moved-from vector is only promised to be valid, not empty, so the clear makes the source's
// state certain.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        // Wiping must come before the assignment, which may reuse the buffer. If 32 bytes replace
        // 64, the last 32 old bytes would stay in spare capacity, where the destructor's wipe,
        // bounded by size(), does not reach.
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The move may free the old buffer, so it has to be zeroed while this object still owns
        // it.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

// sodium_memzero is used because a plain memset before a free may be optimised away. The size
// stays as it was; only the contents become zero.
void SecretBytes::wipe() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
}

SecretBytes SecretBytes::random(std::size_t size) {
    ensureSodium();
    // The buffer is sized first and filled in place, so the random bytes never pass through an
    // unwiped temporary.
    SecretBytes out(size);
    randombytes_buf(out.data(), size);
    return out;
}

QByteArray SecretBytes::exposed() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), static_cast<qsizetype>(bytes_.size()));
}

// Lengths are compared openly, contents in constant time, so timing does not tell how many leading
// bytes match. Two empty values are equal without handing sodium_memcmp a pointer that may be
// null.
bool operator==(const SecretBytes& a, const SecretBytes& b) {
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

// --- encodings ----------------------------------------------------------------

QString backupB64(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray backupUnb64(const QString& text) {
    // Characters outside Latin-1 turn into '?', which is not in the alphabet, so the strict decode
    // below rejects them. Padding is restored up to a multiple of four: 43 characters, the form of
    // 32 bytes, get one '='.
    QByteArray latin = text.toLatin1();
    while (latin.size() % 4 != 0) latin.append('=');
    auto result = QByteArray::fromBase64Encoding(latin, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw BackupFormatError("not base64url");
    return *result;
}

QString lowerHex(const QByteArray& data) { return QString::fromLatin1(data.toHex()); }

bool isLowerHex(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// --- key pairs ----------------------------------------------------------------

Ed25519KeyPair Ed25519KeyPair::fromSeed(const SecretBytes& seed) {
    ensureSodium();
    if (seed.size() != crypto_sign_SEEDBYTES) throw VaultCryptoException("signer seed must be 32 bytes");
    Ed25519KeyPair pair;
    pair.seed = seed;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    // libsodium's 64-byte signing key lives only in this wiped buffer; the pair keeps just the
    // seed and public key.
    SecretBytes expanded(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()), expanded.data(), seed.data());
    return pair;
}

// Expands the seed again on each call, so the long form of the key is never stored. The seed's
// length is checked in fromSeed and not here, so the pair must have come from there.
QByteArray Ed25519KeyPair::sign(const QByteArray& message) const {
    ensureSodium();
    SecretBytes expanded(crypto_sign_SECRETKEYBYTES);
    QByteArray publicKeyAgain(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKeyAgain.data()), expanded.data(), seed.data());
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                         static_cast<unsigned long long>(message.size()), expanded.data());
    return signature;
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    ensureSodium();
    // libsodium reads fixed lengths from both pointers, so the sizes must be checked first. A
    // wrong size counts as a failed verification, not as an exception.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(message), static_cast<unsigned long long>(message.size()),
                                       bytes(publicKey)) == 0;
}

X25519KeyPair X25519KeyPair::fromSecret(const SecretBytes& secret) {
    ensureSodium();
    if (secret.size() != crypto_scalarmult_SCALARBYTES) throw VaultCryptoException("box seed must be 32 bytes");
    X25519KeyPair pair;
    pair.secret = secret;
    pair.publicKey.resize(crypto_scalarmult_BYTES);
    // The seed is the scalar itself (clamped inside), as RFC 7748 has it.
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char*>(pair.publicKey.data()), secret.data()) != 0)
        throw VaultCryptoException("box key could not be derived");
    return pair;
}

X25519KeyPair X25519KeyPair::generate() { return fromSecret(SecretBytes::random(crypto_scalarmult_SCALARBYTES)); }

// Both sides get the same 32 bytes from their own secret and the other's public key. The result is
// raw curve output; envelopeKey passes it through HKDF before it is used as a key.
SecretBytes X25519KeyPair::agree(const QByteArray& peerPublicKey) const {
    ensureSodium();
    if (peerPublicKey.size() != crypto_scalarmult_BYTES) throw VaultCryptoException("box key must be 32 bytes");
    SecretBytes shared(crypto_scalarmult_BYTES);
    // libsodium returns non-zero when the result is all zeros, as low-order peer keys make it.
    // Such a secret would not depend on ours, so it is refused.
    if (crypto_scalarmult(shared.data(), secret.data(), bytes(peerPublicKey)) != 0)
        throw VaultCryptoException("key agreement gave no shared secret");
    return shared;
}

// --- hashes and HKDF ------------------------------------------------------------

SecretBytes hkdfSha256(const SecretBytes& inputKey, const QByteArray& salt, const QByteArray& info, std::size_t length) {
    std::unique_ptr<EVP_KDF, void (*)(EVP_KDF*)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) throw std::runtime_error("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, void (*)(EVP_KDF_CTX*)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!context) throw std::runtime_error("HKDF context could not be made");
    char digest[] = "SHA256";
    // OSSL_PARAM takes non-const pointers, so salt, info and key are copied into locals that
    // outlive the derive call. The key's copy is a SecretBytes and so is wiped on return.
    QByteArray saltCopy = salt;
    QByteArray infoCopy = info;
    SecretBytes key = inputKey;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), static_cast<size_t>(saltCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), static_cast<size_t>(infoCopy.size())),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes out(length);
    // HKDF-SHA256 can give at most 255 blocks of 32 bytes, 8160 in all; a longer request fails
    // here.
    if (EVP_KDF_derive(context.get(), out.data(), length, params) <= 0) throw std::runtime_error("HKDF failed");
    return out;
}

QByteArray sha256(const QByteArray& data) {
    // The buffer has room for the largest digest EVP supports and is cut to the 32 bytes actually
    // written.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    digest.resize(static_cast<qsizetype>(size));
    return digest;
}

// --- AEAD -------------------------------------------------------------------------

QByteArray xchachaEncrypt(const SecretBytes& key, const QByteArray& nonce, const QByteArray& plaintext,
                          const QByteArray& associatedData) {
    ensureSodium();
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || nonce.size() != VaultCrypto::kNonceBytes)
        throw VaultCryptoException("key must be 32 bytes and nonce 24");
    // The tag is appended to the ciphertext, so the output is 16 bytes longer than the input; an
    // empty plaintext still gives a 16-byte tag.
    QByteArray out(plaintext.size() + VaultCrypto::kTagBytes, '\0');
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &written, bytes(plaintext),
                                               static_cast<unsigned long long>(plaintext.size()), bytes(associatedData),
                                               static_cast<unsigned long long>(associatedData.size()), nullptr,
                                               bytes(nonce), key.data());
    out.resize(static_cast<qsizetype>(written));
    return out;
}

QByteArray xchachaDecrypt(const SecretBytes& key, const QByteArray& nonce, const QByteArray& ciphertextAndTag,
                          const QByteArray& associatedData) {
    ensureSodium();
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
        throw VaultCryptoException("decryption failed: InvalidKeyLength");
    // The lower bound on the input keeps the subtraction that sizes `out` from going negative.
    if (nonce.size() != VaultCrypto::kNonceBytes || ciphertextAndTag.size() < VaultCrypto::kTagBytes)
        throw VaultCryptoException("decryption failed: InvalidLength");
    QByteArray out(ciphertextAndTag.size() - VaultCrypto::kTagBytes, '\0');
    unsigned long long written = 0;
    // The tag covers ciphertext, nonce and associated data together, so a mismatch in any of them,
    // or in the key, ends in the same AuthenticationFailed.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(out.data()), &written, nullptr, bytes(ciphertextAndTag),
            static_cast<unsigned long long>(ciphertextAndTag.size()), bytes(associatedData),
            static_cast<unsigned long long>(associatedData.size()), bytes(nonce), key.data()) != 0)
        throw VaultCryptoException("decryption failed: AuthenticationFailed");
    out.resize(static_cast<qsizetype>(written));
    return out;
}

// --- vault operations ---------------------------------------------------------------

namespace VaultCrypto {

namespace {

// Builds label|vault|epoch|slot|seq. None of it is stored in the sealed bytes, so the opener must
// supply equal values. The separators keep epoch 1 with slot "23" apart from epoch 12 with slot
// "3". Changing this format makes existing slots unopenable.
QByteArray slotAssociatedData(const QString& vaultId, qint64 epoch, const QString& slotId, qint64 seq) {
    return utf8(vault_labels::kSlot) + '|' + vaultId.toUtf8() + '|' + QByteArray::number(epoch) + '|' +
           slotId.toUtf8() + '|' + QByteArray::number(seq);
}

}  // namespace

QString slotIdFor(const QByteArray& publicKey) { return lowerHex(sha256(publicKey).left(8)); }

QByteArray sealData(const SecretBytes& key, const QByteArray& plaintext, const QByteArray& associatedData) {
    // A nonce must not repeat under one key. At 24 bytes, random draws make a repeat negligible,
    // so no counter has to be kept. It is not secret and travels in front of the ciphertext for
    // openData to read.
    const SecretBytes nonce = SecretBytes::random(kNonceBytes);
    const QByteArray nonceBytes = nonce.exposed();
    return nonceBytes + xchachaEncrypt(key, nonceBytes, plaintext, associatedData);
}

QByteArray openData(const SecretBytes& key, const QByteArray& sealed, const QByteArray& associatedData) {
    // A nonce and a tag alone take 24 + 16 = 40 bytes, so 39 cannot be valid and 40 is an empty
    // plaintext.
    if (sealed.size() < kSealedMinimum) throw VaultCryptoException("sealed data too short");
    try {
        return xchachaDecrypt(key, sealed.left(kNonceBytes), sealed.mid(kNonceBytes), associatedData);
    } catch (const VaultCryptoException&) {
        // Passed on unchanged, so its message does not get a second "decryption failed: " prefix;
        // other exceptions are turned into this type below.
        throw;
    } catch (const std::exception& error) {
        throw VaultCryptoException("decryption failed: " + backupFailureName(error).toStdString());
    }
}

QByteArray sealSlot(const QString& vaultId, qint64 epoch, const QString& slotId, qint64 seq, const SecretBytes& vaultKey,
                    const QByteArray& plaintext) {
    return sealData(vaultKey, plaintext, slotAssociatedData(vaultId, epoch, slotId, seq));
}

QByteArray openSlot(const QString& vaultId, qint64 epoch, const QString& slotId, qint64 seq, const SecretBytes& vaultKey,
                    const QByteArray& sealed) {
    return openData(vaultKey, sealed, slotAssociatedData(vaultId, epoch, slotId, seq));
}

// The info string ties the key to vault and epoch: the same shared secret gives unrelated keys for
// epochs 2 and 3. Sealing and opening must both derive it here.
SecretBytes envelopeKey(const SecretBytes& sharedSecret, const QString& vaultId, qint64 epoch) {
    const QByteArray info = utf8(vault_labels::kEnvelope) + '|' + vaultId.toUtf8() + '|' + QByteArray::number(epoch);
    return hkdfSha256(sharedSecret, QByteArray(), info, kKeyBytes);
}

// Layout is ephemeral public key 32, nonce 24, wrapped key 32, tag 16: 104 bytes for a 32-byte
// vault key, the one length openEnvelope accepts. The ephemeral secret is wiped on return, so the
// sender cannot reopen the envelope from what is left.
QByteArray sealEnvelope(const QString& vaultId, qint64 epoch, const QByteArray& recipientPublicKey,
                        const SecretBytes& vaultKey) {
    const X25519KeyPair ephemeral = X25519KeyPair::generate();
    const SecretBytes key = envelopeKey(ephemeral.agree(recipientPublicKey), vaultId, epoch);
    QByteArray plain = vaultKey.exposed();
    QByteArray sealed = ephemeral.publicKey + sealData(key, plain, ephemeral.publicKey);
    // QByteArray does not wipe itself, so this plain copy of the vault key is cleared by hand.
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return sealed;
}

SecretBytes openEnvelope(const X25519KeyPair& box, const QByteArray& envelope, qint64 epoch, const QString& vaultId) {
    // Checked first so that the two slices below are full: 32 bytes of sender key and 72 of sealed
    // data.
    if (envelope.size() != kEnvelopeBytes) throw VaultCryptoException("bad envelope length");
    const QByteArray sender = envelope.left(kKeyBytes);
    SecretBytes key;
    try {
        // Only a failed agreement or derivation is reported as "envelope open failed". The wrong
        // recipient, vault or epoch still derives a key here, and it fails later on the tag as
        // "decryption failed".
        key = envelopeKey(box.agree(sender), vaultId, epoch);
    } catch (const std::exception& error) {
        throw VaultCryptoException("envelope open failed: " + backupFailureName(error).toStdString());
    }
    QByteArray opened = openData(key, envelope.mid(kKeyBytes), sender);
    // Copied into the wiped type before the plain buffer is zeroed; the order matters, as `opened`
    // holds the only copy until then.
    SecretBytes vaultKey(opened);
    sodium_memzero(opened.data(), static_cast<size_t>(opened.size()));
    return vaultKey;
}

}  // namespace VaultCrypto

}  // namespace tavro
