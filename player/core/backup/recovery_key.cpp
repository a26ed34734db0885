/*
 * Turns 32 secret bytes into text a person can write down, reads that text back, and derives the
 * recovery member's keys from the bytes. display and parse are inverses over one base-32 alphabet,
 * so a change to either needs the other. The derivation has no random part: the same key gives the
 * same signer, box key and lookup handle each time.
 */
#include "player/core/backup/recovery_key.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/vault_labels.h"

#include <cstring>

namespace tavro {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 256 bits at 5 per character fill 51 characters and leave 1 bit for a 52nd.
constexpr int kCharacters = 52;

// The label alone tells the derived secrets apart, so changing one changes what an already
// written-down key leads to.
SecretBytes derive(const SecretBytes& key, std::string_view label) {
    return hkdfSha256(key, QByteArray(), QByteArray(label.data(), static_cast<qsizetype>(label.size())), 32);
}

}  // namespace

RecoveryKey::RecoveryKey(SecretBytes bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() != kBytes) throw BackupFormatError("recovery key must be 32 bytes");
}

RecoveryKey RecoveryKey::generate() { return RecoveryKey(SecretBytes::random(kBytes)); }

QString RecoveryKey::display() const {
    QString text;
    unsigned accumulator = 0;
    int pending = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        accumulator = (accumulator << 8) | bytes_.data()[i];
        pending += 8;
        while (pending >= 5) {
            pending -= 5;
            text += QLatin1Char(kAlphabet[(accumulator >> pending) & 31]);
        }
    }
    // The one bit left over becomes the top of five, so the last character is 0 or G.
    if (pending > 0) text += QLatin1Char(kAlphabet[(accumulator << (5 - pending)) & 31]);
    accumulator = 0;
    QString grouped;
    for (int i = 0; i < text.size(); i += 4) {
        if (i > 0) grouped += QLatin1Char(' ');
        grouped += text.mid(i, 4);
    }
    return grouped;
}

RecoveryKey RecoveryKey::parse(const QString& text) {
    QString cleaned;
    for (const QChar c : text.toUpper()) {
        if (c.isSpace() || c == QLatin1Char('-')) continue;
        if (c == QLatin1Char('O'))
            cleaned += QLatin1Char('0');
        else if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            cleaned += QLatin1Char('1');
        else
            cleaned += c;
    }
    if (cleaned.size() != kCharacters) throw BackupFormatError("recovery key must be 52 characters");
    SecretBytes out(kBytes);
    std::size_t written = 0;
    unsigned accumulator = 0;
    int pending = 0;
    for (const QChar c : cleaned) {
        // strchr also matches the terminating zero, which would count as value 32, so a null
        // character is ruled out first.
        const char* found = c.unicode() < 128 && c.unicode() != 0 ? std::strchr(kAlphabet, c.toLatin1()) : nullptr;
        if (!found) throw BackupFormatError("invalid recovery key character");
        // At most 7 bits are waiting when the next 5 arrive, so 12 are enough.
        accumulator = ((accumulator << 5) | static_cast<unsigned>(found - kAlphabet)) & 0xfff;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            if (written < kBytes) out.data()[written++] = static_cast<unsigned char>((accumulator >> pending) & 0xff);
        }
    }
    // 52 characters carry 260 bits, 4 more than the key. Those must be zero, or several texts
    // would read as the same key: a last character of 1 is refused.
    if ((accumulator & ((1u << pending) - 1)) != 0) throw BackupFormatError("invalid recovery key padding");
    return RecoveryKey(std::move(out));
}

Ed25519KeyPair RecoveryKey::signer() const { return Ed25519KeyPair::fromSeed(derive(bytes_, vault_labels::kRecoverySigner)); }

X25519KeyPair RecoveryKey::boxKey() const { return X25519KeyPair::fromSecret(derive(bytes_, vault_labels::kRecoveryBox)); }

SecretBytes RecoveryKey::lookupHandle() const { return derive(bytes_, vault_labels::kLookup); }

RecoveryMember RecoveryMember::of(const RecoveryKey& key) {
    return RecoveryMember{key, key.signer(), key.boxKey(), key.lookupHandle()};
}

QString RecoveryMember::lookupHash() const { return lowerHex(sha256(lookupHandle.exposed())); }

}  // namespace tavro
