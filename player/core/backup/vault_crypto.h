#pragma once

// The vault's cryptography: Ed25519 signers, X25519 box keys, sealed slots
// and the envelopes that carry a vault key to each member. Primitives come
// from libsodium (Ed25519, X25519, XChaCha20-Poly1305 IETF) and OpenSSL 3
// (HKDF-SHA256, SHA-256); nothing here is a primitive of our own.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Key material that is wiped when it goes. Copies are separate buffers, each
// wiped on its own.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    explicit SecretBytes(const QByteArray& bytes);
    SecretBytes(const SecretBytes& other) = default;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    // `size` bytes from the system's secure random source.
    static SecretBytes random(std::size_t size);

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    // A copy that is not wiped: only for tests and for the stored identity
    // record, which goes straight to secure storage.
    QByteArray exposed() const;

    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    void wipe();
    std::vector<unsigned char> bytes_;
};

// Unpadded base64url (RFC 4648 URL-safe alphabet, no "=").
QString backupB64(const QByteArray& bytes);
// Reads unpadded (or padded) base64url; throws BackupFormatError for
// characters outside the alphabet.
QByteArray backupUnb64(const QString& text);
QString lowerHex(const QByteArray& bytes);
// True when `text` is non-empty lower-case hex.
bool isLowerHex(const QString& text);

class VaultCryptoException : public std::runtime_error {
public:
    explicit VaultCryptoException(const std::string& message) : std::runtime_error(message) {}
    QString toString() const { return QStringLiteral("VaultCryptoException: ") + QString::fromStdString(what()); }
};

struct Ed25519KeyPair {
    SecretBytes seed;      // the RFC 8032 private key
    QByteArray publicKey;  // 32 bytes

    static Ed25519KeyPair fromSeed(const SecretBytes& seed);
    QByteArray sign(const QByteArray& message) const;  // 64 bytes
};
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

struct X25519KeyPair {
    SecretBytes secret;    // the RFC 7748 private scalar, as drawn (clamped in use)
    QByteArray publicKey;  // 32 bytes

    static X25519KeyPair fromSecret(const SecretBytes& secret);
    static X25519KeyPair generate();
    // The shared secret with `peerPublicKey`; throws VaultCryptoException for
    // a key that is not 32 bytes or gives the all-zero secret.
    SecretBytes agree(const QByteArray& peerPublicKey) const;
};

// HKDF-SHA256 (RFC 5869) through OpenSSL's EVP_KDF.
SecretBytes hkdfSha256(const SecretBytes& inputKey, const QByteArray& salt, const QByteArray& info, std::size_t length);
QByteArray sha256(const QByteArray& bytes);

// XChaCha20-Poly1305 (IETF): ciphertext followed by the 16-byte tag.
QByteArray xchachaEncrypt(const SecretBytes& key, const QByteArray& nonce, const QByteArray& plaintext,
                          const QByteArray& associatedData);
// Throws VaultCryptoException "decryption failed: <kind>".
QByteArray xchachaDecrypt(const SecretBytes& key, const QByteArray& nonce, const QByteArray& ciphertextAndTag,
                          const QByteArray& associatedData);

namespace VaultCrypto {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 24;
inline constexpr int kTagBytes = 16;
inline constexpr int kSealedMinimum = kNonceBytes + kTagBytes;
inline constexpr int kEnvelopeBytes = 104;

// The first 8 bytes of SHA-256 of `publicKey`, as 16 lower-case hex digits.
QString slotIdFor(const QByteArray& publicKey);

QByteArray sealSlot(const QString& vaultId, qint64 epoch, const QString& slotId, qint64 seq, const SecretBytes& vaultKey,
                    const QByteArray& plaintext);
// Throws VaultCryptoException.
QByteArray openSlot(const QString& vaultId, qint64 epoch, const QString& slotId, qint64 seq, const SecretBytes& vaultKey,
                    const QByteArray& sealed);

QByteArray sealEnvelope(const QString& vaultId, qint64 epoch, const QByteArray& recipientPublicKey,
                        const SecretBytes& vaultKey);
// Throws VaultCryptoException.
SecretBytes openEnvelope(const X25519KeyPair& box, const QByteArray& envelope, qint64 epoch, const QString& vaultId);

SecretBytes envelopeKey(const SecretBytes& sharedSecret, const QString& vaultId, qint64 epoch);

// Nonce, ciphertext and tag; and the inverse, which refuses fewer than
// kSealedMinimum bytes ("sealed data too short").
QByteArray sealData(const SecretBytes& key, const QByteArray& plaintext, const QByteArray& associatedData);
QByteArray openData(const SecretBytes& key, const QByteArray& sealed, const QByteArray& associatedData);

}  // namespace VaultCrypto

}  // namespace tavro
