#pragma once

// The secret every device of a peer group holds. It is handed over once, at
// pairing, and never travels again: members prove they hold it with a proof
// bound to their own node id, and the group is named at the relay by an id
// derived from it.
#include <QByteArray>
#include <QString>

namespace tavro {

// Derivation labels; every device must use the same pair.
inline constexpr char kPeerGroupIdLabel[] = "tavro-peer-group-id-v1";      // 22 characters
inline constexpr char kPeerAuthProofLabel[] = "tavro-peer-group-proof-v1"; // 25 characters
static_assert(sizeof(kPeerGroupIdLabel) - 1 == 22 && sizeof(kPeerAuthProofLabel) - 1 == 25);

class PeerGroupSecret {
public:
    static constexpr int kSize = 32;

    // Throws std::invalid_argument unless there are exactly 32 bytes.
    static PeerGroupSecret fromBytes(const QByteArray& bytes);
    // 32 bytes from the system's secure random source.
    static PeerGroupSecret generate();
    // The storage form; padding and the standard alphabet are accepted too.
    // Throws std::invalid_argument on malformed text or a wrong length.
    static PeerGroupSecret fromBase64Url(const QString& text);

    // URL-safe base64 without padding (43 characters).
    QString toBase64Url() const;
    // The first 16 lower-case hexadecimal digits of SHA-256(id label + secret).
    QString groupId() const;
    // HMAC-SHA256 keyed with the secret over the proof label and the node id
    // exactly as given, as 64 lower-case hexadecimal digits.
    QString authProof(const QString& nodeId) const;
    // Compares in constant time over the whole length; upper-case proofs pass.
    bool verifyAuthProof(const QString& proof, const QString& nodeId) const;

    const QByteArray& bytes() const { return bytes_; }
    friend bool operator==(const PeerGroupSecret&, const PeerGroupSecret&) = default;

private:
    explicit PeerGroupSecret(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QByteArray bytes_;
};

}  // namespace tavro
