/*
 * Makes and parses the 32-byte group secret and derives from it the group's id and a proof for a
 * node. Input from outside passes fromBytes(), the one length check, while generate() has the
 * right size by construction. The id and the proof use different labels, and verifying computes
 * the proof again and compares.
 */
#include "player/core/peer_sync/peer_group_secret.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <stdexcept>

namespace tavro {

PeerGroupSecret PeerGroupSecret::fromBytes(const QByteArray& bytes) {
    if (bytes.size() != kSize)
        throw std::invalid_argument("bytes: PeerGroupSecret must be exactly 32 bytes (got " +
                                    std::to_string(bytes.size()) + ")");
    // A deep copy: the caller's buffer may be shared or changed later.
    return PeerGroupSecret(QByteArray(bytes.constData(), bytes.size()));
}

PeerGroupSecret PeerGroupSecret::generate() {
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return PeerGroupSecret(std::move(bytes));
}

PeerGroupSecret PeerGroupSecret::fromBase64Url(const QString& text) {
    QByteArray ascii = text.toLatin1();
    // Standard symbols are mapped to the URL-safe ones so that one decoder takes both forms.
    ascii.replace('+', '-').replace('/', '_');
    while (ascii.endsWith('=')) ascii.chop(1);
    auto decoded = QByteArray::fromBase64Encoding(
        ascii, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Padding was cut from the end above, so an equals sign still here stands inside the text.
    if (!decoded || ascii.contains('=')) throw std::invalid_argument("text: malformed base64");
    // Well-formed text can still be too short: 40 characters give 30 bytes, which fromBytes()
    // refuses.
    return fromBytes(*decoded);
}

QString PeerGroupSecret::toBase64Url() const {
    return QString::fromLatin1(bytes_.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString PeerGroupSecret::groupId() const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The label goes in without its terminating zero.
    hash.addData(QByteArrayView(kPeerGroupIdLabel));
    hash.addData(bytes_);
    return QString::fromLatin1(hash.result().toHex().left(16));
}

QString PeerGroupSecret::authProof(const QString& nodeId) const {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, bytes_);
    mac.addData(QByteArray(kPeerAuthProofLabel));
    mac.addData(nodeId.toUtf8());
    return QString::fromLatin1(mac.result().toHex());
}

bool PeerGroupSecret::verifyAuthProof(const QString& proof, const QString& nodeId) const {
    const QString expected = authProof(nodeId);
    const QString received = proof.toLower();
    if (received.size() != expected.size()) return false;
    char16_t difference = 0;
    // Differences are gathered with OR, so a later character cannot cancel an earlier one, and the
    // loop does not stop at the first mismatch.
    for (qsizetype i = 0; i < expected.size(); ++i) difference |= expected[i].unicode() ^ received[i].unicode();
    return difference == 0;
}

}  // namespace tavro
