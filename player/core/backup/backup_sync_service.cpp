/*
 * Manages this device's membership of a backup vault on the relay: creating, joining, restoring,
 * rotating keys, leaving and moving to another store. Operations run through the engine's
 * serialise and change the vault state with save, which goes through the transport while one is
 * attached and otherwise to held_ and the state store. join attaches a transport to the engine,
 * detach moves its state back into held_, and leave clears it together with the vault's
 * bookkeeping. Engine and transport call back through weak pointers to record claims, publish
 * members and reconcile the recovery key.
 */
#include "player/core/backup/backup_sync_service.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

namespace {

// A logic_error and not a relay exception, so userOp hands it to the caller without reading it as
// a lost vault or an unreachable relay.
std::logic_error backupIsOff() { return std::logic_error("backup is off"); }

}  // namespace

// switchAway writes this name into the payload that other devices read, so changing a name would
// cut off what has already been written.
QString toName(BackupStoreKind kind) {
    switch (kind) {
    case BackupStoreKind::relay: return QStringLiteral("relay");
    case BackupStoreKind::icloud: return QStringLiteral("icloud");
    case BackupStoreKind::gdrive: return QStringLiteral("gdrive");
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks a name.
    return QStringLiteral("relay");
}

// Compares against toName, so the two directions cannot drift apart, but a new kind must also be
// added to this list. The match is exact, and an unknown name gives null.
std::optional<BackupStoreKind> parseBackupStoreKind(const QString& name) {
    for (const auto kind : {BackupStoreKind::relay, BackupStoreKind::icloud, BackupStoreKind::gdrive})
        if (toName(kind) == name) return kind;
    return std::nullopt;
}

// Tells whether this device has no vault left to talk to: it is no longer a member, or the vault
// does not exist. Other notFound codes do not count, so a different missing item does not make the
// device leave.
bool BackupSyncService::gone(const BackupRelayException& error) {
    return error.kind() == BackupRelayError::notMember ||
           (error.kind() == BackupRelayError::notFound && error.code() == QStringLiteral("vault_not_found"));
}

// Works in two steps because build uses weak_from_this, which stays empty until a shared_ptr owns
// the object. Calling build from the constructor would give each hook a dead pointer.
std::shared_ptr<BackupSyncService> BackupSyncService::create(Deps deps) {
    std::shared_ptr<BackupSyncService> service(new BackupSyncService(std::move(deps)));
    service->build();
    return service;
}

// The other members are built from deps_ and not from the parameter, which has been moved from by
// then. deps_ must therefore be declared before them.
BackupSyncService::BackupSyncService(Deps deps)
    : deps_(std::move(deps)), ops_(deps_.client),
      stateStore_(std::make_shared<BackupVaultStateStore>(deps_.storage)) {
    if (!deps_.delay) {
        // Copied out so that the delay captures the timers and not this, leaving a sleep under way
        // independent of the service.
        TimerFactory* timers = deps_.timers;
        deps_.delay = [timers](std::chrono::milliseconds wait) -> QCoro::Task<void> { co_await timers->sleep(wait); };
    }
}

void BackupSyncService::build() {
    // The service owns the engine and the engine keeps these hooks. A strong pointer in them would
    // close a cycle, and neither would be freed.
    std::weak_ptr<BackupSyncService> weak = weak_from_this();
    SlotSyncEngine::Hooks hooks;
    hooks.beforeApply = [weak](const SlotPayloads& payloads) -> QCoro::Task<void> {
        if (auto self = weak.lock()) self->recordSlotClaims(payloads);
        co_return;
    };
    hooks.beforeUpload = [weak]() -> QCoro::Task<void> {
        if (auto self = weak.lock(); self && self->identity_) self->recordOwnNode();
        co_return;
    };
    hooks.afterPoll = [weak](const SlotListing&) -> QCoro::Task<void> {
        if (auto self = weak.lock(); self && self->transport_ && self->transport_->lastManifest())
            self->publishMembers(*self->transport_->lastManifest());
        co_return;
    };
    // Null means the error is not for the service to handle. For a vault that is gone it returns
    // the task of leaving; leave holds its own reference, so the service lives on after self here
    // is dropped.
    hooks.handleFatal = [weak](const BackupRelayException& error) -> std::optional<QCoro::Task<void>> {
        auto self = weak.lock();
        if (!self || !gone(error)) return std::nullopt;
        return self->leave(BackupRemoved{});
    };
    // Moves the time shown for this device right after its upload, without waiting for the next
    // manifest.
    const auto ownUploaded = [weak] {
        auto self = weak.lock();
        if (!self || !self->state()) return;
        QList<BackupMemberInfo> list = self->members.value();
        for (auto& member : list)
            if (member.isThisDevice) member.updatedAtMs = self->state()->lastSuccessMs;
        if (!self->disposed_) self->members.set(list);
        self->publishRemovals();
    };
    // The mark is kept in the meta store, so a notice that nobody acknowledged shows again after a
    // restart.
    joinedNotice.set(deps_.meta->joinedNoticePending());
    engine_ = SlotSyncEngine::create(ownUploaded, deps_.deviceName, deps_.meta, deps_.snapshot, std::move(hooks),
                                     *deps_.clock, *deps_.timers);
}

BackupSyncService::~BackupSyncService() {
    if (transport_) transport_->close();
}

// With a transport attached, its state is the current one and held_ does not count; held_ serves
// when none is attached. Null means no vault is loaded. The pointer leads into one of the two, so
// copy the state before a step that detaches or saves.
const BackupVaultState* BackupSyncService::state() const {
    if (transport_) return &transport_->state();
    return held_ ? &*held_ : nullptr;
}

std::optional<QString> BackupSyncService::recoveryKeyText() const {
    return state() ? state()->recoveryKeyText : std::nullopt;
}

void BackupSyncService::dispose() {
    // Set first, so callbacks set off by the steps below already see it and publish nothing.
    disposed_ = true;
    engine_->dispose();
    if (transport_) transport_->close();
    keyMismatch.dispose();
    unsavedRecoveryKey.dispose();
    vaultChoice.dispose();
    members.dispose();
    pendingRemovals.dispose();
    joinedNotice.dispose();
}

// --- user operations ------------------------------------------------------------

QCoro::Task<void> BackupSyncService::userOp(Op operation, bool ownVault) {
    // Runs an operation with any halt lifted, then settles the halt by the outcome. Success keeps
    // it lifted and an unavailable relay halts the engine. A vault found gone makes the device
    // leave, and other failures put an earlier halt back. The wrapper captures this, so self keeps
    // the service alive until it is done.
    auto self = shared_from_this();
    Op wrapped = [this, operation, ownVault]() -> QCoro::Task<void> {
        // Noted before the operation runs, because the operation may itself change vaults. An
        // error then leads to leaving only if the device is still in the vault it started with.
        const std::optional<QString> vault = state() ? std::optional<QString>(state()->vaultId) : std::nullopt;
        const bool wasHalted = engine_->halted();
        engine_->setHalted(false);
        std::optional<BackupRelayException> relayFailure;
        try {
            co_await operation();
        } catch (const BackupRelayException& error) {
            // Kept for later because C++ does not allow co_await inside a catch handler, and
            // leaving the vault has to be awaited.
            relayFailure = error;
        } catch (...) {
            if (wasHalted) engine_->setHalted(true);
            throw;
        }
        if (!relayFailure) {
            // The operation may have halted the engine again itself, in which case polling must
            // not be resumed here.
            if (wasHalted && !engine_->halted()) {
                if (state()) engine_->ensurePolling();
                // A shown outage is out of date once an operation has succeeded. The status
                // becomes idle with a vault and off without one.
                if (std::holds_alternative<BackupUnavailable>(engine_->status.value())) {
                    if (state())
                        engine_->idle();
                    else if (!disposed_)
                        engine_->status.set(BackupOff{});
                }
            }
            co_return;
        }
        // Callers pass false for ownVault when the error concerns some other vault. A restore
        // preview of a deleted vault, for example, must not make this device leave its own.
        if (ownVault && vault && gone(*relayFailure) && state() && state()->vaultId == *vault) {
            co_await leave(BackupRemoved{});
        } else if (relayFailure->kind() == BackupRelayError::unavailable) {
            engine_->halt();
        } else if (wasHalted) {
            engine_->setHalted(true);
        }
        // Thrown even after leaving, so the caller learns that its operation did not succeed.
        throw *relayFailure;
    };
    co_await engine_->serialise<void>(wrapped);
}

// Loads or creates the identity on first use and keeps it. A failure stores nothing, so the next
// call tries again.
QCoro::Task<BackupIdentity> BackupSyncService::identityOnce() {
    if (!identity_) identity_ = co_await BackupIdentity::loadOrCreate(deps_.storage);
    co_return BackupIdentity(*identity_);
}

// Like identityOnce, but a logic_error also shows as an error status. Other exceptions pass
// through without touching the status.
QCoro::Task<BackupIdentity> BackupSyncService::loadIdentity() {
    try {
        co_return co_await identityOnce();
    } catch (const std::logic_error&) {
        if (!disposed_) engine_->status.set(BackupError{BackupRelayError::server, std::nullopt});
        throw;
    }
}

// --- joining and leaving ------------------------------------------------------------

void BackupSyncService::join(BackupVaultState state, const BackupIdentity& identity) {
    // A dormant mark left in place would make the next start stop with backup off, although a
    // vault has been joined.
    if (deps_.meta->relayDormant()) deps_.meta->setRelayDormant(false);
    identity_ = identity;
    const std::weak_ptr<BackupSyncService> weak = weak_from_this();
    auto transport = std::make_shared<RelaySlotTransport>(
        identity, [clock = deps_.clock] { return clock->nowMs(); }, deps_.client, std::move(state), stateStore_);
    transport->onManifest = [weak](const BackupManifest& manifest) -> QCoro::Task<std::optional<BackupVaultState>> {
        auto self = weak.lock();
        if (!self) co_return std::nullopt;
        co_return co_await self->reconcileRecovery(manifest);
    };
    // save does not call publishUnsavedKey itself when it goes through the transport, so the
    // notice is refreshed from here, also for saves the transport makes on its own.
    transport->onSaved = [weak](const BackupVaultState&) {
        if (auto self = weak.lock()) self->publishUnsavedKey();
    };
    transport_ = transport;
    // The transport now owns the state. Keeping held_ as well would leave a second copy that goes
    // out of date.
    held_.reset();
    const std::weak_ptr<RelaySlotTransport> weakTransport = transport;
    // The engine's poll cursor is the manifest etag inside the vault state, read and written
    // through these two callbacks. They hold the transport weakly, so a replaced one is not kept
    // alive by them.
    engine_->attach(
        transport, transport->state().lastSuccessMs,
        [weakTransport]() -> std::optional<QString> {
            auto t = weakTransport.lock();
            return t ? t->state().manifestEtag : std::nullopt;
        },
        [weakTransport](std::optional<QString> cursor) {
            auto t = weakTransport.lock();
            if (!t) return;
            // Starts from the transport's latest state and changes just the etag, so keys or flags
            // saved since the last poll are not overwritten.
            BackupVaultState next = t->state();
            next.manifestEtag = cursor;
            // The engine's callback returns nothing to wait on, so the save runs on its own under
            // a guard.
            spawnGuarded(QStringLiteral("backup cursor"), t->save(next));
        });
}

QCoro::Task<void> BackupSyncService::detach() {
    if (transport_) {
        // Copied before the transport closes, so state() goes on answering afterwards. Callers
        // that want the vault forgotten must reset held_ after this call, not before.
        held_ = transport_->state();
        // Without clearing these, a request still running on the old transport could report a
        // manifest or a save into the service after a switch.
        transport_->onManifest = nullptr;
        transport_->onSaved = nullptr;
        transport_->close();
        transport_.reset();
    }
    co_await engine_->detach();
}

QCoro::Task<void> BackupSyncService::save(BackupVaultState state) {
    if (transport_) {
        co_await transport_->save(state);
        co_return;
    }
    // Memory changes before the store does, so if the store fails, held_ already carries the new
    // state. saveNewState and confirmEnable drop it again for that reason.
    held_ = state;
    publishUnsavedKey();
    co_await stateStore_->save(state);
}

// Forgets what was learned about one vault's slots. Slot ids are derived from signing keys and not
// from the vault, so the same id can turn up in the next vault, where an old merged version or
// claim would be taken as its own.
void BackupSyncService::clearVaultBookkeeping() {
    deps_.meta->clearMergedSeqs();
    deps_.meta->clearSlotClaims();
    deps_.meta->clearSlotNames();
    deps_.meta->clearOffers();
    deps_.meta->clearPendingRemovals();
    engine_->refreshOffers();
}

QCoro::Task<void> BackupSyncService::switchTo(BackupVaultState state, BackupIdentity identity) {
    // Must come first: with the old transport still attached, the save below would go through it
    // instead of through held_ and the store.
    co_await detach();
    if (!disposed_) {
        keyMismatch.set(false);
        members.set({});
    }
    clearVaultBookkeeping();
    co_await saveNewState(state);
    join(state, identity);
}

// Saves the state of a vault just entered. On failure the state is dropped from memory too, so the
// device does not act as a member of a vault it will not remember after a restart.
QCoro::Task<void> BackupSyncService::saveNewState(BackupVaultState state) {
    try {
        co_await save(state);
    } catch (...) {
        held_.reset();
        if (!disposed_) engine_->status.set(BackupError{BackupRelayError::server, std::nullopt});
        throw;
    }
}

// Reads the vault's state as seen by a member, allowing for a manifest that does not list this
// device yet. It makes up to four attempts with waits of 500, 1000 and 1500 ms between them, three
// seconds in all.
QCoro::Task<BackupVaultState> BackupSyncService::openAsMember(QString vaultId, BackupIdentity identity) {
    for (int attempt = 1;; ++attempt) {
        std::optional<BackupManifest> manifest;
        try {
            manifest = co_await deps_.client->manifest(vaultId, identity.signer);
        } catch (const BackupRelayException& error) {
            // Just notMember is worth waiting out, and not on the fourth attempt. Any other error
            // ends the wait at once.
            if (error.kind() != BackupRelayError::notMember || attempt == 4) throw;
        }
        bool listed = false;
        if (manifest)
            for (const auto& member : manifest->members) listed = listed || (!member.recovery && member.slotId == identity.slotId);
        if (listed) {
            BackupVaultState state;
            state.vaultId = vaultId;
            state.epoch = manifest->epoch;
            try {
                state.keysByEpoch[manifest->epoch] =
                    VaultCrypto::openEnvelope(identity.box, manifest->envelope, manifest->epoch, vaultId);
            } catch (const VaultCryptoException&) {
                // Turned into a relay exception, so callers meet an unreadable envelope as the
                // same kind of error as other vault failures.
                throw BackupRelayException(BackupRelayError::invalid, QStringLiteral("envelope"));
            }
            // A slot may already exist from earlier membership. Its sequence number is taken over,
            // so this device carries on from there rather than from the default.
            for (const auto& slot : manifest->slots)
                if (slot.slotId == identity.slotId) state.ownSeq = slot.seq;
            co_return state;
        }
        if (attempt == 4) throw BackupRelayException(BackupRelayError::notMember);
        co_await deps_.delay(std::chrono::milliseconds(500 * attempt));
    }
}

// Forgets the vault on this device without telling the relay; callers that need that do it first.
// The status is set at the end, so it changes after the stored state has been cleared.
QCoro::Task<void> BackupSyncService::leave(BackupStatus status) {
    auto self = shared_from_this();
    co_await detach();
    // detach has just copied the transport's state into held_. Dropping it here makes state()
    // null, which the publishing calls below rely on to clear their notices.
    held_.reset();
    if (!disposed_) {
        keyMismatch.set(false);
        members.set({});
        vaultChoice.set(std::nullopt);
        joinedNotice.set(false);
    }
    publishUnsavedKey();
    co_await stateStore_->clear();
    deps_.meta->setRelayDormant(false);
    clearVaultBookkeeping();
    publishRemovals();
    deps_.meta->setJoinedNoticePending(false);
    if (!disposed_) engine_->status.set(status);
}

QCoro::Task<void> BackupSyncService::leaveOnRelay(QString vaultId, BackupIdentity identity) {
    try {
        const auto manifest = co_await deps_.client->manifest(vaultId, identity.signer);
        // The recovery member does not count as a device. With just this device and the recovery
        // member the vault is deleted; with another device present, a rotation removes this one's
        // slot and the vault lives on.
        bool others = false;
        if (manifest)
            for (const auto& member : manifest->members)
                others = others || (!member.recovery && member.slotId != identity.slotId);
        if (!others)
            co_await deps_.client->deleteVault(vaultId, identity.signer);
        else
            co_await ops_.rotate(identity.slotId, identity.signer, vaultId);
    } catch (const BackupRelayException& error) {
        // A vault that is already gone is the wanted end, so this passes as success.
        if (!gone(error)) throw;
    }
}

QCoro::Task<void> BackupSyncService::start() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        engine_->setHalted(false);
        // Lets start be called again while running: the old transport is detached before a new one
        // is joined.
        if (transport_) co_await detach();
        // A dormant vault stays in the state store untouched, so resumeDormant can bring it back.
        // Just the copy in memory is dropped.
        if (deps_.meta->relayDormant()) {
            held_.reset();
            if (!disposed_) engine_->status.set(BackupOff{});
            co_return;
        }
        BackupIdentity identity;
        try {
            held_ = co_await stateStore_->load();
            if (!held_) {
                if (!disposed_) engine_->status.set(BackupOff{});
                co_return;
            }
            identity = co_await identityOnce();
        } catch (const std::exception& error) {
            // Load failures end here as a log line and an error status, and the caller gets no
            // exception. If the state loaded but the identity did not, the status still shows the
            // last success.
            backupLog(QStringLiteral("Could not load the backup state: ") + backupFailureName(error));
            if (!disposed_)
                engine_->status.set(BackupError{BackupRelayError::server, held_ ? held_->lastSuccessMs : std::nullopt});
            co_return;
        }
        publishUnsavedKey();
        join(*held_, identity);
        engine_->markDirty();
        // Runs in the background, so start returns without waiting for the relay.
        const std::function<QCoro::Task<void>()> fullList = [this]() { return engine_->pollOnce(false); };
        spawnGuarded(QStringLiteral("backup first poll"), engine_->background(fullList));
    };
    co_await engine_->serialise<void>(operation);
}

QCoro::Task<void> BackupSyncService::confirmEnable(RecoveryKey key) {
    Op operation = [this, key]() -> QCoro::Task<void> {
        if (state()) throw BackupAlreadyOnException();
        const BackupIdentity identity = co_await loadIdentity();
        const RecoveryMember recovery = RecoveryMember::of(key);
        const SecretBytes vaultKey = randomVaultKey();
        // The vault exists on the relay from here on, before anything is stored locally, which is
        // why a failed save below has to remove it again.
        const QString vaultId = co_await ops_.createVault(identity, recovery, vaultKey);
        BackupVaultState state;
        state.vaultId = vaultId;
        state.epoch = 1;
        state.keysByEpoch[1] = vaultKey;
        state.recoveryKeyText = key.display();
        try {
            co_await save(state);
        } catch (...) {
            held_.reset();
            if (!disposed_) engine_->status.set(BackupError{BackupRelayError::server, std::nullopt});
            // A vault whose state this device cannot keep would be lost: it goes.
            const std::exception_ptr failure = std::current_exception();
            spawnGuarded(QStringLiteral("backup vault removal"),
                         [client = deps_.client, vaultId, signer = identity.signer]() -> QCoro::Task<void> {
                             try {
                                 co_await client->deleteVault(vaultId, signer);
                             } catch (const std::exception&) {
                             }
                         });
            std::rethrow_exception(failure);
        }
        join(state, identity);
        // Lists this device right away, with no name or time yet; the next manifest fills in the
        // rest.
        if (!disposed_) members.set({BackupMemberInfo{identity.slotId, true, std::nullopt, std::nullopt}});
        co_await engine_->uploadNow();
    };
    co_await userOp(operation);
}

QCoro::Task<void> BackupSyncService::adoptVault(QString vaultId) {
    auto self = shared_from_this();
    Op operation = [this, vaultId]() -> QCoro::Task<void> {
        // state() alone is not enough: while dormant it is null although a vault is still stored.
        // Reading the store keeps a pairing from silently replacing that vault.
        std::optional<BackupVaultState> current = state() ? std::optional<BackupVaultState>(*state()) : std::nullopt;
        if (!current) current = co_await stateStore_->load();
        if (!current) {
            const BackupIdentity identity = co_await loadIdentity();
            const BackupVaultState joined = co_await openAsMember(vaultId, identity);
            co_await switchTo(joined, identity);
            // The lasting mark comes before the visible one, so a restart in between still shows
            // the notice.
            deps_.meta->setJoinedNoticePending(true);
            if (!disposed_) joinedNotice.set(true);
            const std::function<QCoro::Task<void>()> uploadAndMerge = [this]() -> QCoro::Task<void> {
                co_await engine_->uploadOnce(true);
                co_await engine_->pollOnce(true, true);
            };
            spawnGuarded(QStringLiteral("backup join"), engine_->background(uploadAndMerge));
        } else if (current->vaultId != vaultId && !disposed_) {
            // Being in another vault already, the device does not switch by itself. It publishes
            // both ids and waits for resolveVaultChoice. An offer of the vault it is already in
            // does nothing.
            vaultChoice.set(VaultChoice{current->vaultId, vaultId});
        }
    };
    co_await engine_->serialise<void>(operation);
}

QCoro::Task<void> BackupSyncService::disable() {
    Op operation = [this]() -> QCoro::Task<void> {
        if (!state()) {
            if (!disposed_) engine_->status.set(BackupOff{});
            co_return;
        }
        if (!identity_) identity_ = co_await identityOnce();
        // The relay comes first. If it cannot be reached, the error leaves the local state whole,
        // and the user can try again as a member.
        co_await leaveOnRelay(state()->vaultId, *identity_);
        co_await leave(BackupOff{});
    };
    co_await userOp(operation);
}

QCoro::Task<void> BackupSyncService::deleteBackup() {
    Op operation = [this]() -> QCoro::Task<void> {
        if (!state() || !identity_) throw backupIsOff();
        try {
            // Removes the vault for all its members, unlike disable, which keeps it while other
            // devices use it.
            co_await deps_.client->deleteVault(state()->vaultId, identity_->signer);
        } catch (const BackupRelayException& error) {
            if (!gone(error)) throw;
        }
        co_await leave(BackupOff{});
    };
    co_await userOp(operation);
}

// --- rotation and the recovery key ------------------------------------------------

QCoro::Task<std::optional<EpochKey>> BackupSyncService::rotate(std::optional<QString> removeSlotId,
                                                               std::optional<RecoveryMember> newRecovery) {
    if (!state() || !identity_ || !transport_) throw backupIsOff();
    // Holds its own reference, because a detach during the awaits below would reset transport_
    // under the callback.
    const std::shared_ptr<RelaySlotTransport> transport = transport_;
    const std::function<QCoro::Task<void>(const BackupManifest&)> adopt =
        [transport](const BackupManifest& manifest) -> QCoro::Task<void> { co_await transport->adoptEpoch(manifest); };
    const auto rotated = co_await ops_.rotate(removeSlotId, identity_->signer, state()->vaultId, newRecovery, adopt);
    if (!rotated) co_return std::nullopt;
    // Copied after the rotation and not before, so changes the transport saved meanwhile, such as
    // an adopted epoch, are kept. Keys of earlier epochs stay in the map beside the new one.
    BackupVaultState next = *state();
    next.epoch = rotated->epoch;
    next.keysByEpoch[rotated->epoch] = rotated->vaultKey;
    // The stored etag belongs to the manifest from before the rotation and must not be used as a
    // poll cursor any more.
    next.manifestEtag.reset();
    if (newRecovery) {
        // The pending key has now taken effect. It stays marked as unacknowledged until the user
        // confirms having saved it.
        next.recoveryKeyText = newRecovery->key.display();
        next.pendingRecoveryKeyText.reset();
        next.recoveryKeyUnacknowledged = true;
    }
    co_await save(next);
    if (newRecovery && !disposed_) keyMismatch.set(false);
    co_return rotated;
}

// Saves the new key as pending, then rotates to it. If the app stops or the answer is lost in
// between, reconcileRecovery later finds the pending key and compares it with the relay's signer,
// so the only copy of a working key is not lost.
QCoro::Task<RecoveryKey> BackupSyncService::replaceRecoveryKey(std::optional<QString> removeSlotId) {
    const RecoveryKey key = RecoveryKey::generate();
    if (!state()) throw backupIsOff();
    BackupVaultState pending = *state();
    pending.pendingRecoveryKeyText = key.display();  // kept before anything is sent
    pending.manifestEtag.reset();
    co_await save(pending);
    co_await rotate(removeSlotId, RecoveryMember::of(key));
    co_await engine_->uploadNow();
    co_return key;
}

QCoro::Task<RecoveryKey> BackupSyncService::regenerateRecoveryKey() {
    // An Op returns nothing, so the key comes back through shared storage that both this coroutine
    // and the operation hold.
    auto result = std::make_shared<std::optional<RecoveryKey>>();
    Op operation = [this, result]() -> QCoro::Task<void> {
        if (!identity_) identity_ = co_await identityOnce();
        *result = co_await replaceRecoveryKey(std::nullopt);
    };
    co_await userOp(operation);
    co_return RecoveryKey(**result);
}

QCoro::Task<RecoveryKey> BackupSyncService::removeMember(QString slotId) {
    auto result = std::make_shared<std::optional<RecoveryKey>>();
    Op operation = [this, result, slotId]() -> QCoro::Task<void> {
        if (!state() || !identity_) throw backupIsOff();
        // Removing the own slot would leave the device with local state for a vault it is no
        // longer in; disable clears both sides.
        if (slotId == identity_->slotId) throw std::logic_error("use disable() to remove this device");
        *result = co_await replaceRecoveryKey(slotId);
        // Takes the member off the published list now, without waiting for the next poll.
        // forgetRemovalsOf then publishes the removals against this shorter list.
        QList<BackupMemberInfo> list;
        for (const auto& member : members.value())
            if (member.slotId != slotId) list.append(member);
        if (!disposed_) members.set(list);
        forgetRemovalsOf(slotId);  // publishes the removals too
    };
    co_await userOp(operation);
    co_return RecoveryKey(**result);
}

QCoro::Task<void> BackupSyncService::acknowledgeNewRecoveryKey() {
    Op operation = [this]() -> QCoro::Task<void> {
        if (!state() || !state()->recoveryKeyUnacknowledged) co_return;
        BackupVaultState next = *state();
        next.recoveryKeyUnacknowledged = false;
        try {
            co_await save(next);
        } catch (const std::logic_error& error) {
            backupLog(QStringLiteral("Could not save the acknowledgement: ") + QString::fromUtf8(error.what()));
        }
    };
    co_await engine_->serialise<void>(operation);
}

// Compares a recovery key's public signing key with the one in a manifest. Results are cached by
// key text, as this runs for each manifest received; a text that does not parse is cached as null
// and matches nothing.
bool BackupSyncService::isRecoverySigner(const QString& text, const QByteArray& signer) {
    if (!recoverySigners_.contains(text)) {
        try {
            recoverySigners_.insert(text, RecoveryKey::parse(text).signer().publicKey);
        } catch (const BackupFormatError&) {
            recoverySigners_.insert(text, std::nullopt);
        }
    }
    const auto cached = recoverySigners_.value(text);
    return cached && *cached == signer;
}

QCoro::Task<std::optional<BackupVaultState>> BackupSyncService::reconcileRecovery(const BackupManifest& manifest) {
    if (!transport_) co_return std::nullopt;
    std::optional<BackupVaultState> changed;
    BackupVaultState current = transport_->state();
    // A pending key means a replacement whose outcome was not recorded. If the manifest names its
    // signer, the rotation went through and the key becomes current; if not, the old key stands.
    // Either way the pending entry is settled and dropped.
    if (current.pendingRecoveryKeyText) {
        if (isRecoverySigner(*current.pendingRecoveryKeyText, manifest.recoverySigner)) {
            current.recoveryKeyText = current.pendingRecoveryKeyText;
            current.recoveryKeyUnacknowledged = true;
        }
        current.pendingRecoveryKeyText.reset();
        changed = current;
    }
    // Tested after the pending key is settled, or a replacement that had just succeeded would look
    // like a mismatch. A device that knows no recovery key, such as one that joined by pairing,
    // reports none.
    if (!disposed_)
        keyMismatch.set(current.recoveryKeyText && !isRecoverySigner(*current.recoveryKeyText, manifest.recoverySigner));
    co_return changed;
}

void BackupSyncService::publishUnsavedKey() {
    if (disposed_) return;
    const BackupVaultState* s = state();
    // Held back while a replacement is pending, since it is not yet known which key the relay will
    // accept.
    unsavedRecoveryKey.set(s && s->recoveryKeyUnacknowledged && !s->pendingRecoveryKeyText && s->recoveryKeyText);
}

// --- members and nodes ---------------------------------------------------------------

void BackupSyncService::publishMembers(const BackupManifest& manifest) {
    if (disposed_ || !identity_) return;
    const auto names = deps_.meta->slotNames();
    const auto nameOf = [&](const QString& slot) -> std::optional<QString> {
        const auto it = names.find(slot);
        return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    const auto updatedOf = [&](const QString& slot) -> std::optional<qint64> {
        for (const auto& s : manifest.slots)
            if (s.slotId == slot) return s.updatedAt;
        return std::nullopt;
    };
    // Removals are reconciled before the list is built and published after members is set, because
    // publishRemovals takes names and slots from that list.
    reconcileRemovals(manifest);
    const QString own = identity_->slotId;
    // This device comes first and is listed even if the manifest does not name it.
    QList<BackupMemberInfo> list{BackupMemberInfo{own, true, nameOf(own), updatedOf(own)}};
    for (const auto& member : manifest.members)
        if (!member.recovery && member.slotId != own)
            list.append(BackupMemberInfo{member.slotId, false, nameOf(member.slotId), updatedOf(member.slotId)});
    members.set(list);
    publishRemovals();
}

void BackupSyncService::recordOwnNode() {
    if (!deps_.nodeId || !identity_) return;
    const auto node = deps_.nodeId();
    if (!node) return;
    const auto map = deps_.meta->nodeToSlot();
    const auto it = map.find(*node);
    // Writes just on a change, so repeated uploads do not touch the store.
    if (it == map.end() || it->second != identity_->slotId) deps_.meta->setNodeToSlot(*node, identity_->slotId);
}

void BackupSyncService::recordSlotClaims(const SlotPayloads& payloads) {
    for (const auto& [slot, payload] : payloads) {
        for (const auto& record : payload.records) {
            const auto* group = dynamic_cast<const GroupBackupRecord*>(record.get());
            if (!group || group->deleted()) continue;
            QSet<QString> nodes;
            // A slot may speak for itself alone. If slot A's payload maps n1 to A and n2 to B,
            // just n1 is recorded as A's claim.
            for (auto it = group->nodeToSlot().cbegin(); it != group->nodeToSlot().cend(); ++it)
                if (it.value() == slot) nodes.insert(it.key());
            deps_.meta->setSlotClaim(slot, nodes);
            // The first live group record decides. A payload without one leaves the slot's earlier
            // claim as it was.
            break;
        }
    }
}

QCoro::Task<std::optional<PairKeys>> BackupSyncService::pairKeys() {
    try {
        const BackupIdentity identity = co_await identityOnce();
        co_return PairKeys{backupB64(identity.box.publicKey), backupB64(identity.signer.publicKey)};
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("No backup keys for pairing: ") + backupFailureName(error));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> BackupSyncService::addMemberForPair(QString signerB64, QString boxB64,
                                                                       qint64 deadlineMs, QString nodeId) {
    // Adds a paired device to the vault and returns the vault id, or null if that did not happen
    // before the deadline. Errors are logged and not thrown. The deadline is checked at the start,
    // before the add and after it, as each relay call takes time.
    auto result = std::make_shared<std::optional<QString>>();
    Op operation = [this, result, signerB64, boxB64, deadlineMs, nodeId]() -> QCoro::Task<void> {
        if (!state() || engine_->halted() || disposed_ || nowMs() > deadlineMs) co_return;
        try {
            QByteArray signer;
            QByteArray box;
            try {
                signer = backupUnb64(signerB64);
                box = backupUnb64(boxB64);
            } catch (const BackupFormatError&) {
                co_return;
            }
            if (signer.size() != 32 || box.size() != 32) co_return;
            if (!identity_ || !transport_) throw backupIsOff();
            const QString vaultId = state()->vaultId;
            // Runs at most twice: a conflict on the first attempt means the vault changed
            // meanwhile, so the manifest is read again and the add repeated with the epoch and key
            // found there.
            for (int attempt = 1;; ++attempt) {
                const auto manifest = co_await deps_.client->manifest(vaultId, identity_->signer);
                if (!manifest) throw BackupRelayException(BackupRelayError::server);
                // Brings the transport to the manifest's epoch, so the key handed over below is
                // the one that belongs to that epoch.
                const BackupVaultState adopted = co_await transport_->adoptEpoch(*manifest);
                for (const auto& member : manifest->members)
                    if (!member.recovery && member.signer == signer) {
                        *result = vaultId;
                        co_return;
                    }
                if (nowMs() > deadlineMs) co_return;
                try {
                    co_await ops_.addMember(adopted.epoch, box, signer, identity_->signer, vaultId,
                                            adopted.keysByEpoch.at(adopted.epoch));
                } catch (const BackupRelayException& error) {
                    if (error.kind() == BackupRelayError::conflict && attempt == 1) continue;
                    throw;
                }
                break;
            }
            const QString slot = VaultCrypto::slotIdFor(signer);
            deps_.meta->setNodeToSlot(nodeId, slot);
            // The add finished too late and the caller will get no vault id, so the node entry is
            // undone and a rotation takes the new slot out again. If that fails, it is just logged
            // and the member remains.
            if (nowMs() > deadlineMs) {
                deps_.meta->removeNode(nodeId);
                try {
                    co_await rotate(slot, std::nullopt);
                } catch (const std::exception& error) {
                    backupLog(QStringLiteral("Late pairing member not removed: ") + backupFailureName(error));
                }
                co_return;
            }
            engine_->markDirty();
            *result = vaultId;
        } catch (const std::exception& error) {
            backupLog(QStringLiteral("Paired device not added: ") + backupFailureName(error));
        }
    };
    co_await engine_->serialise<void>(operation);
    co_return std::optional<QString>(*result);
}

// --- restore -------------------------------------------------------------------------

QCoro::Task<RestorePreview> BackupSyncService::previewRestore(QString text) {
    auto result = std::make_shared<std::optional<RestorePreview>>();
    Op operation = [this, result, text]() -> QCoro::Task<void> {
        // Parsed inside the operation, so a mistyped key surfaces to the caller like any other
        // failure of it.
        const RecoveryMember member = RecoveryMember::of(RecoveryKey::parse(text));
        *result = co_await ops_.preview(member);
    };
    co_await userOp(operation, false);
    co_return RestorePreview(**result);
}

QCoro::Task<ApplyResult> BackupSyncService::commitRestore(RestorePreview preview) {
    auto result = std::make_shared<ApplyResult>();
    Op operation = [this, result, preview]() -> QCoro::Task<void> {
        if (state()) throw BackupAlreadyOnException();
        const BackupIdentity identity = co_await loadIdentity();
        // The vault key can come from three places, tried in turn: the preview, if it already
        // lists this device; the current envelope, if an earlier try at this vault may have added
        // it; or a new add signed with the recovery member.
        std::optional<EpochKey> start;
        for (const auto& member : preview.manifest.members)
            if (!member.recovery && member.signer == identity.signer.publicKey)
                start = EpochKey{preview.manifest.epoch, preview.vaultKey};
        if (!start && restoringVaultId_ == preview.vaultId) {
            try {
                const auto manifest = co_await deps_.client->manifest(preview.vaultId, identity.signer);
                if (manifest)
                    start = EpochKey{manifest->epoch, VaultCrypto::openEnvelope(identity.box, manifest->envelope,
                                                                                manifest->epoch, preview.vaultId)};
            } catch (const BackupRelayException& error) {
                // notMember means the earlier add did not take effect, so start stays empty and
                // the add below is made again.
                if (error.kind() != BackupRelayError::notMember) throw;
            }
        }
        if (!start) {
            // Set before the request goes out. If the answer is lost, a retry then checks the
            // manifest first instead of adding this device twice.
            restoringVaultId_ = preview.vaultId;
            start = co_await ops_.addSelfWithRecovery(preview.manifest.epoch, identity, preview.member, preview.vaultId,
                                                      preview.vaultKey);
        }
        BackupVaultState state;
        state.vaultId = preview.vaultId;
        state.epoch = start->epoch;
        state.keysByEpoch[start->epoch] = start->vaultKey;
        for (const auto& slot : preview.manifest.slots)
            if (slot.slotId == identity.slotId) state.ownSeq = slot.seq;
        state.recoveryKeyText = preview.member.key.display();

        // Merged versions from an earlier vault must go before the loop below records the sequence
        // numbers of this one.
        deps_.meta->clearMergedSeqs();
        *result = co_await engine_->apply(preview.payloads, BackupApplyMode::restore);
        for (const auto& [slot, payload] : preview.payloads) {
            // Marks what the preview contained as already merged, so the first polls need not
            // apply it a second time.
            deps_.meta->setMergedVersion(slot, QString::number(preview.seqs.value(slot)));
            engine_->rememberName(slot, payload.deviceName);
        }
        co_await saveNewState(state);
        // Cleared after the state is stored. A failed save keeps it, and the next try can still
        // recognise its own earlier add.
        restoringVaultId_.reset();
        engine_->refreshOffers();
        identity_ = identity;
        publishMembers(preview.manifest);
        join(state, identity);
        co_await engine_->uploadNow();
    };
    co_await userOp(operation);
    co_return ApplyResult(*result);
}

// --- vault choice, dormancy, removals and offers ---------------------------------------

QCoro::Task<void> BackupSyncService::resolveVaultChoice(bool useOffered) {
    auto self = shared_from_this();
    Op operation = [this, useOffered]() -> QCoro::Task<void> {
        const std::optional<VaultChoice> choice = vaultChoice.value();
        if (!choice) co_return;
        const BackupIdentity identity = co_await loadIdentity();
        // Keeping the current vault: the choice disappears at once, and leaving the offered vault
        // is a best effort whose failure is just logged.
        if (!useOffered) {
            if (!disposed_) vaultChoice.set(std::nullopt);
            if (choice->offered != choice->current) {
                try {
                    co_await leaveOnRelay(choice->offered, identity);
                } catch (const std::exception& error) {
                    backupLog(QStringLiteral("Offered vault not left: ") + backupFailureName(error));
                }
            }
            co_return;
        }
        BackupVaultState joined;
        try {
            // Opened before anything changes locally, so if the offered vault cannot be read, the
            // device is still in its old one.
            joined = co_await openAsMember(choice->offered, identity);
        } catch (const BackupRelayException& error) {
            // An offered vault that no longer exists ends the choice. After other errors the
            // choice stays, and the user can answer it again.
            if (gone(error) && !disposed_) vaultChoice.set(std::nullopt);
            throw;
        }
        if (!disposed_) vaultChoice.set(std::nullopt);
        co_await switchTo(joined, identity);
        const std::function<QCoro::Task<void>()> uploadAndMerge = [this]() -> QCoro::Task<void> {
            co_await engine_->uploadOnce(true);
            co_await engine_->pollOnce(true, true);
        };
        co_await engine_->attempt(uploadAndMerge);
        // The old vault is left last, after the switch and the attempt to upload to the new one. A
        // failure here does not undo the switch.
        if (choice->current != choice->offered) {
            try {
                co_await leaveOnRelay(choice->current, identity);
            } catch (const std::exception& error) {
                backupLog(QStringLiteral("Old vault not left: ") + backupFailureName(error));
            }
        }
    };
    co_await engine_->serialise<void>(operation);
}

void BackupSyncService::acknowledgeJoinedNotice() {
    if (!disposed_) joinedNotice.set(false);
    deps_.meta->setJoinedNoticePending(false);
}

QCoro::Task<void> BackupSyncService::goDormant() {
    try {
        // Marked first, so a restart halfway already comes up dormant. Unlike leave, this keeps
        // the stored state and the bookkeeping for a later return.
        deps_.meta->setRelayDormant(true);
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Could not mark the vault dormant: ") + backupFailureName(error));
    }
    co_await detach();
    engine_->setHalted(false);
    held_.reset();
    if (!disposed_) {
        keyMismatch.set(false);
        members.set({});
        vaultChoice.set(std::nullopt);
    }
    publishUnsavedKey();
    if (!disposed_) engine_->status.set(BackupOff{});
}

QCoro::Task<void> BackupSyncService::switchAway(BackupStoreKind store, bool deleteVault) {
    auto self = shared_from_this();
    Op operation = [this, store, deleteVault]() -> QCoro::Task<void> {
        if (!state() || !identity_) throw backupIsOff();
        if (deleteVault) {
            try {
                co_await deps_.client->deleteVault(state()->vaultId, identity_->signer);
            } catch (const BackupRelayException& error) {
                if (!gone(error)) throw;
            }
            co_await leave(BackupOff{});
            co_return;
        }
        if (!transport_) throw backupIsOff();
        const QString name = co_await deps_.deviceName();
        // The last thing this slot holds is a payload without records that names the new store. It
        // has to be written before going dormant, which closes the transport.
        co_await transport_->writeOwn(BackupPayload{name, SlotSyncEngine::platformName(), nowMs(), {}, toName(store)});
        co_await goDormant();
    };
    std::exception_ptr failure;
    try {
        co_await userOp(operation);
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Leaving the relay failed: ") + backupFailureName(error));
        // Kept for the end, because the cleanup must be awaited and that cannot be done inside the
        // handler.
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Whatever failed, this device ends dormant rather than half-moved.
    Op dormant = [this]() -> QCoro::Task<void> {
        // If the operation had already left the vault, nothing is loaded and there is nothing to
        // put to rest.
        if (state() || transport_) co_await goDormant();
    };
    co_await engine_->serialise<void>(dormant);
    std::rethrow_exception(failure);
}

QCoro::Task<void> BackupSyncService::resumeDormant() {
    // Must precede start, which would otherwise see the mark and stop with backup off.
    deps_.meta->setRelayDormant(false);
    co_await start();
}

// Looks for the slot of a node in this device's own map and in the claims of the other slots,
// ignoring case. The answer counts only if both agree: with N1 under slot A here and n1 claimed by
// slot B, two slots are found and the result is null.
std::optional<QString> BackupSyncService::slotForNode(const QString& nodeId) const {
    QSet<QString> found;
    for (const auto& [node, slot] : deps_.meta->nodeToSlot())
        if (node.compare(nodeId, Qt::CaseInsensitive) == 0) found.insert(slot);
    for (const auto& [slot, nodes] : deps_.meta->slotClaims())
        for (const QString& node : nodes)
            if (node.compare(nodeId, Qt::CaseInsensitive) == 0) found.insert(slot);
    if (found.size() != 1) return std::nullopt;
    return *found.begin();
}

void BackupSyncService::notePeerRevoked(const QString& nodeId, const std::optional<QString>& deviceName) {
    if (!state()) return;
    const std::optional<QString> slot = slotForNode(nodeId);
    // This device is not to be suggested for removal from its own vault.
    if (slot && identity_ && *slot == identity_->slotId) return;
    // Stored even when the slot is unknown; reconcileRemovals fills it in once a claim ties the
    // node to a member.
    deps_.meta->setPendingRemoval(nodeId, PendingRemoval{deviceName, slot});
    publishRemovals();
}

void BackupSyncService::reconcileRemovals(const BackupManifest& manifest) {
    QSet<QString> memberSlots;
    for (const auto& member : manifest.members)
        if (!member.recovery) memberSlots.insert(member.slotId);
    for (const auto& [node, removal] : deps_.meta->pendingRemovals()) {
        const std::optional<QString> slot = removal.slotId ? removal.slotId : slotForNode(node);
        if (!slot) continue;
        // The suggestion is settled if it points at this device or if its slot is no longer among
        // the members, whoever removed it.
        if ((identity_ && *slot == identity_->slotId) || !memberSlots.contains(*slot)) {
            deps_.meta->storage().remove(QStringLiteral("removal:") + node);
        } else if (!removal.slotId) {
            // Fixes the slot once it is found, so later changes to the claims cannot point this
            // removal at another member.
            deps_.meta->setPendingRemoval(node, PendingRemoval{removal.deviceName, slot});
        }
    }
}

void BackupSyncService::publishRemovals() {
    if (disposed_) return;
    QList<PendingMemberRemoval> list;
    QSet<QString> listed;
    for (const auto& [node, removal] : deps_.meta->pendingRemovals()) {
        const std::optional<QString> slot = removal.slotId ? removal.slotId : slotForNode(node);
        // One entry per slot: if two revoked nodes lead to the same member, the first is listed
        // and the second skipped.
        if (!slot || listed.contains(*slot)) continue;
        for (const auto& member : members.value()) {
            if (member.isThisDevice || member.slotId != *slot) continue;
            // The member's current name is preferred; the one noted at revocation fills in when
            // the slot has none.
            list.append(PendingMemberRemoval{node, *slot, member.deviceName ? member.deviceName : removal.deviceName});
            listed.insert(*slot);
            break;
        }
    }
    // Sorted by node id, so the order shown does not depend on the order of the store.
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.nodeId < y.nodeId; });
    pendingRemovals.set(list);
}

void BackupSyncService::forgetRemovalsOf(const QString& slotId) {
    for (const auto& [node, removal] : deps_.meta->pendingRemovals()) {
        const std::optional<QString> slot = removal.slotId ? removal.slotId : slotForNode(node);
        // A removal whose slot is still unknown compares as null, matches no slot id and stays
        // stored.
        if (slot == slotId) deps_.meta->storage().remove(QStringLiteral("removal:") + node);
    }
    publishRemovals();
}

// Goes through userOp, so accepting an offer also lifts a halt and reports relay failures like the
// other user operations.
QCoro::Task<void> BackupSyncService::acceptPendingAccount(QString accountId) {
    Op operation = [this, accountId]() -> QCoro::Task<void> { co_await engine_->acceptOffer(accountId); };
    co_await userOp(operation);
}

}  // namespace tavro
