#pragma once

// The recovery key the user writes down, and the vault member derived from
// it: a second signer, a second box key and the handle that finds the vault.
#include "player/core/backup/vault_crypto.h"

namespace tavro {

class RecoveryKey {
public:
    static constexpr std::size_t kBytes = 32;

    explicit RecoveryKey(SecretBytes bytes);
    static RecoveryKey generate();
    // Lower case, blanks, hyphens and O/I/L typed for 0/1 are accepted.
    // Throws BackupFormatError: "recovery key must be 52 characters",
    // "invalid recovery key character" or "invalid recovery key padding".
    static RecoveryKey parse(const QString& text);

    // 13 groups of 4 Crockford base-32 characters.
    QString display() const;
    const SecretBytes& bytes() const { return bytes_; }

    Ed25519KeyPair signer() const;
    X25519KeyPair boxKey() const;
    SecretBytes lookupHandle() const;

private:
    SecretBytes bytes_;
};

struct RecoveryMember {
    RecoveryKey key;
    Ed25519KeyPair signer;
    X25519KeyPair box;
    SecretBytes lookupHandle;

    static RecoveryMember of(const RecoveryKey& key);
    QByteArray signerPublicKey() const { return signer.publicKey; }
    QByteArray boxPublicKey() const { return box.publicKey; }
    // Lower-case hex of SHA-256 of the lookup handle: what the relay keeps.
    QString lookupHash() const;
};

}  // namespace tavro
