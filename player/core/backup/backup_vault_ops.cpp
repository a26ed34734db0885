/*
 * Creates, opens and rotates the key of a backup vault through calls to the relay. The key travels
 * in envelopes, each sealed to one member's box key for one vault id and epoch. A new vault starts
 * at epoch 1, adding a member keeps the epoch, and rotation raises it by one with a fresh key.
 * Restore opens the vault through the recovery member, reads the slots one by one and merges their
 * records.
 */
#include "player/core/backup/backup_vault_ops.h"

#include "player/core/backup/backup_failure.h"

namespace tavro {

namespace {

bool isConflict(const BackupRelayException& e) { return e.kind() == BackupRelayError::conflict; }

}  // namespace

QStringList RestorePreview::deviceNames() const {
    QStringList names;
    for (const auto& [slot, payload] : payloads) names << payload.deviceName;
    return names;
}

SecretBytes randomVaultKey() { return SecretBytes::random(VaultCrypto::kKeyBytes); }

BackupVaultOps::BackupVaultOps(std::shared_ptr<BackupRelayClient> client) : client_(std::move(client)) {}

QByteArray BackupVaultOps::seal(const SecretBytes& vaultKey, const QByteArray& boxPub, const QString& vaultId,
                                qint64 epoch) {
    return VaultCrypto::sealEnvelope(vaultId, epoch, boxPub, vaultKey);
}

// A conflict on the first attempt loops with a new vault id and envelopes sealed again for it; the
// vault key stays the caller's. A second conflict is thrown.
QCoro::Task<QString> BackupVaultOps::createVault(BackupIdentity identity, RecoveryMember recovery,
                                                 SecretBytes vaultKey) {
    for (int attempt = 1;; ++attempt) {
        CreateVaultRequest request;
        request.vaultId = lowerHex(SecretBytes::random(16).exposed());
        request.signer = identity.signer.publicKey;
        request.slotId = identity.slotId;
        request.envelope = seal(vaultKey, identity.box.publicKey, request.vaultId, 1);
        request.boxPub = identity.box.publicKey;
        request.recoverySigner = recovery.signerPublicKey();
        request.recoverySlotId = VaultCrypto::slotIdFor(recovery.signerPublicKey());
        request.recoveryEnvelope = seal(vaultKey, recovery.boxPublicKey(), request.vaultId, 1);
        request.recoveryBoxPub = recovery.boxPublicKey();
        request.lookupHash = recovery.lookupHash();
        const QString wanted = request.vaultId;
        try {
            const QString answered = co_await client_->createVault(request);
            // Both envelopes were sealed for the requested id, so they would not fit another one.
            // The handler below passes this throw on, because its kind is not conflict.
            if (answered != wanted) throw BackupRelayException(BackupRelayError::invalid, QStringLiteral("vault_id"));
            co_return answered;
        } catch (const BackupRelayException& e) {
            if (attempt > 1 || !isConflict(e)) throw;
        }
    }
}

// The signing key belongs to a member already in the vault: addSelfWithRecovery() passes the
// recovery signer. The epoch stays, so the other members need no new envelope. vaultKey must be
// the key of that epoch.
QCoro::Task<void> BackupVaultOps::addMember(qint64 epoch, QByteArray boxPub, QByteArray signerPub,
                                            Ed25519KeyPair signing, QString vaultId, SecretBytes vaultKey) {
    MemberUpdate update;
    update.expectedEpoch = update.newEpoch = epoch;
    update.add.append(MemberAdd{signerPub, VaultCrypto::slotIdFor(signerPub), boxPub});
    update.envelopes.append({backupB64(signerPub), seal(vaultKey, boxPub, vaultId, epoch)});
    co_await client_->updateMembers(vaultId, signing, update);
}

// The caller must go on with the returned epoch and key. If it passes epoch 4 and the vault has
// moved to 5, the first add conflicts, the manifest and the recovery envelope give epoch 5 and its
// key, and the second add uses both.
QCoro::Task<EpochKey> BackupVaultOps::addSelfWithRecovery(qint64 epoch, BackupIdentity identity,
                                                          RecoveryMember recovery, QString vaultId,
                                                          SecretBytes vaultKey) {
    EpochKey current{epoch, vaultKey};
    for (int attempt = 1;; ++attempt) {
        try {
            co_await addMember(current.epoch, identity.box.publicKey, identity.signer.publicKey, recovery.signer,
                               vaultId, current.vaultKey);
            co_return EpochKey(current);
        } catch (const BackupRelayException& e) {
            if (attempt > 1 || !isConflict(e)) throw;
        }
        // Reached only after a first conflict, and placed here because co_await is not allowed in
        // a catch block.
        const auto manifest = co_await client_->manifest(vaultId, recovery.signer);
        if (!manifest) throw BackupRelayException(BackupRelayError::server);
        current = EpochKey{manifest->epoch, VaultCrypto::openEnvelope(recovery.box, manifest->envelope, manifest->epoch, vaultId)};
    }
}

// Example: at epoch 7 with devices A and B and recovery R, removing B with a new recovery R2 sends
// epoch 8, a listed envelope for A alone, B under remove, and R2 with its own envelope as the
// recovery replacement.
QCoro::Task<std::optional<EpochKey>> BackupVaultOps::rotate(
    std::optional<QString> removeSlotId, Ed25519KeyPair signing, QString vaultId,
    std::optional<RecoveryMember> newRecovery, std::function<QCoro::Task<void>(const BackupManifest&)> onManifest) {
    for (int attempt = 1;; ++attempt) {
        const auto read = co_await client_->manifest(vaultId, signing);
        if (!read) throw BackupRelayException(BackupRelayError::server);
        const BackupManifest manifest = *read;
        // Runs on each attempt and before the check for nothing to do, so the callback can see two
        // manifests in one rotation, or one when none is returned.
        if (onManifest) co_await onManifest(manifest);
        std::optional<ManifestMember> removed;
        if (removeSlotId) {
            for (const auto& member : manifest.members) {
                if (!member.recovery && member.slotId == *removeSlotId) {
                    removed = member;
                    break;
                }
            }
        }
        // A member that is already gone does not stop a requested change of recovery key.
        if (!removed && !newRecovery) co_return std::nullopt;
        const qint64 next = manifest.epoch + 1;
        const SecretBytes key = randomVaultKey();
        MemberUpdate update;
        update.expectedEpoch = manifest.epoch;
        update.newEpoch = next;
        for (const auto& member : manifest.members) {
            // Whoever gets no envelope cannot learn the new key. The old recovery member is left
            // out as well when its replacement is sent below.
            if (removed && member.signer == removed->signer) continue;
            if (newRecovery && member.recovery) continue;
            update.envelopes.append({backupB64(member.signer), seal(key, member.boxPub, vaultId, next)});
        }
        if (removed) update.remove.append(removed->signer);
        if (newRecovery) {
            update.recovery = RecoveryReplacement{newRecovery->signerPublicKey(),
                                                  VaultCrypto::slotIdFor(newRecovery->signerPublicKey()),
                                                  seal(key, newRecovery->boxPublicKey(), vaultId, next),
                                                  newRecovery->boxPublicKey(), newRecovery->lookupHash()};
        }
        try {
            co_await client_->updateMembers(vaultId, signing, update);
            co_return EpochKey{next, key};
        } catch (const BackupRelayException& e) {
            if (attempt > 1 || !isConflict(e)) throw;
        }
    }
}

QCoro::Task<OpenedVault> BackupVaultOps::openWithRecovery(RecoveryMember recovery) {
    const QString vaultId = co_await client_->lookup(recovery.lookupHandle);
    const auto manifest = co_await client_->manifest(vaultId, recovery.signer);
    if (!manifest) throw BackupRelayException(BackupRelayError::server);
    SecretBytes key = VaultCrypto::openEnvelope(recovery.box, manifest->envelope, manifest->epoch, vaultId);
    co_return OpenedVault{*manifest, vaultId, std::move(key)};
}

QCoro::Task<std::optional<BackupPayload>> BackupVaultOps::readSlot(QString vaultId, Ed25519KeyPair signing,
                                                                   ManifestSlot slot, VaultKeys keys) {
    // A slot stays sealed under the epoch it was written at, so its own epoch picks the key, not
    // the vault's.
    const auto key = keys.find(slot.epoch);
    if (key == keys.end()) {
        backupLog(QStringLiteral("No key for slot %1 at %2").arg(slot.slotId).arg(slot.epoch));
        co_return std::nullopt;
    }
    QByteArray sealed;
    try {
        sealed = co_await client_->getSlot(vaultId, signing, slot.slotId);
    } catch (const BackupRelayException& e) {
        if (e.kind() == BackupRelayError::notFound) co_return std::nullopt;
        throw;
    }
    try {
        co_return BackupPayload::decode(
            VaultCrypto::openSlot(vaultId, slot.epoch, slot.slotId, slot.seq, key->second, sealed));
    } catch (const NewerBackupVersionException&) {
        throw;
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Slot %1 unreadable: %2").arg(slot.slotId, backupFailureName(error)));
        co_return std::nullopt;
    }
}

QCoro::Task<RestorePreview> BackupVaultOps::preview(RecoveryMember recovery) {
    OpenedVault opened = co_await openWithRecovery(recovery);
    RestorePreview preview{opened.vaultId, recovery, opened.manifest, opened.vaultKey, {}, {}, {}, {}};
    VaultKeys keys;
    // Only the current epoch's key is at hand: with the manifest at epoch 8, a slot still sealed
    // at 7 ends up as unreadable.
    keys.emplace(opened.manifest.epoch, opened.vaultKey);
    for (const ManifestSlot& slot : opened.manifest.slots) {
        std::optional<BackupPayload> payload;
        try {
            // A slot from a newer backup version is marked unreadable instead of ending the whole
            // preview; a relay failure other than notFound still ends it.
            payload = co_await readSlot(opened.vaultId, recovery.signer, slot, keys);
        } catch (const NewerBackupVersionException&) {
        }
        if (!payload) {
            preview.unreadable.insert(slot.slotId);
            continue;
        }
        preview.payloads.append({slot.slotId, *payload});
        preview.seqs.insert(slot.slotId, slot.seq);
    }
    QList<QList<BackupRecordPtr>> sources;
    for (const auto& [slot, payload] : preview.payloads) sources.append(payload.records);
    preview.merged = lwwMerge(sources);
    co_return preview;
}

}  // namespace tavro
