#pragma once

// This device's backup identity: the signer that speaks for it to the relay's
// vault, the box key vault keys are sealed to, and the slot id both give it
// in every store. Created on first use, kept in secure storage only.
#include "player/core/backup/vault_crypto.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QCoro/QCoroTask>

namespace tavro {

inline constexpr const char* kBackupIdentityKey = "backup/identity";

struct BackupIdentity {
    Ed25519KeyPair signer;
    X25519KeyPair box;
    QString slotId;

    static BackupIdentity fromSeeds(const SecretBytes& signerSeed, const SecretBytes& boxSeed);
    // The record kept under "backup/identity" ({"v":1,"signerSeed":...,
    // "boxSeed":...}, seeds in base64), and the identity read back from one;
    // fromRecord throws BackupIdentityException for a record that does not read.
    QString toRecord() const;
    static BackupIdentity fromRecord(const QString& record);

    // Reads "backup/identity", or makes and stores a new identity when there
    // is none. Concurrent calls over one secure storage share one load. Fails
    // (std::logic_error) when the storage cannot be read, when the stored
    // record does not read (which is then never overwritten), and when a new
    // identity was written while the storage is degraded.
    static QCoro::Task<BackupIdentity> loadOrCreate(NativeAuthStorage storage);
};

// A failure of the identity: unreadable storage or record, or not durable.
class BackupIdentityException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace tavro
