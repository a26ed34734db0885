/*
 * Runs backup in a personal cloud store by attaching a slot transport over the backend to the sync
 * engine. User operations are queued on the engine. Turning backup on checks the account, clears
 * the store's bookkeeping and goes through join(); disabling, deleting and switching go through
 * leave(). The cursor, merged sequence numbers and last success are kept in the meta store under
 * the store's name, while slot names and offers are shared between stores.
 */
#include "player/core/backup/cloud/cloud_backup_service.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

QStringList CloudRestorePreview::deviceNames() const {
    QStringList names;
    for (const auto& [slotId, payload] : payloads) names << payload.deviceName;
    return names;
}

CloudRestorePreview CloudRestorePreview::of(SlotPayloads payloads, QSet<QString> unreadable) {
    CloudRestorePreview preview;
    QList<QList<BackupRecordPtr>> sources;
    for (const auto& [slotId, payload] : payloads) sources << payload.records;
    preview.records = lwwMerge(sources);
    preview.payloads = std::move(payloads);
    preview.unreadableSlots = std::move(unreadable);
    return preview;
}

std::shared_ptr<CloudBackupService> CloudBackupService::create(std::shared_ptr<CloudBackend> backend,
                                                               std::shared_ptr<SlotSyncEngine> engine,
                                                               BackupIdentity identity,
                                                               std::shared_ptr<BackupMetaStore> meta,
                                                               std::function<QCoro::Task<QString>()> deviceName,
                                                               Clock& clock) {
    return std::shared_ptr<CloudBackupService>(new CloudBackupService(
        std::move(backend), std::move(engine), std::move(identity), std::move(meta), std::move(deviceName), clock));
}

// transport_ is built from the members backend_ and identity_, as the parameters have been moved
// from by then; both must be declared before it in the class.
CloudBackupService::CloudBackupService(std::shared_ptr<CloudBackend> backend, std::shared_ptr<SlotSyncEngine> engine,
                                       BackupIdentity identity, std::shared_ptr<BackupMetaStore> meta,
                                       std::function<QCoro::Task<QString>()> deviceName, Clock& clock)
    : backend_(std::move(backend)),
      engine_(std::move(engine)),
      identity_(std::move(identity)),
      meta_(std::move(meta)),
      deviceName_(std::move(deviceName)),
      clock_(clock),
      transport_(std::make_shared<CloudSlotTransport>(backend_, identity_.slotId)) {}

// The flag goes up first: an operation still under way checks it before it publishes the account
// or the off status.
void CloudBackupService::dispose() {
    disposed_ = true;
    engine_->dispose();
    account.dispose();
}

void CloudBackupService::publishOff() {
    if (!disposed_) engine_->status.set(BackupOff{});
}

// A lost account is also reported to the engine, but only while a store is attached. When
// signOut() fails with signedOut in disable(), leave() has already detached, so the error only
// goes to the caller and the off status stays.
QCoro::Task<void> CloudBackupService::userOp(Op operation) {
    auto self = shared_from_this();
    Op wrapped = [this, operation]() -> QCoro::Task<void> {
        try {
            co_await operation();
        } catch (const BackupRelayException& error) {
            const bool accountGone = error.kind() == BackupRelayError::signedOut ||
                                     error.kind() == BackupRelayError::cloudUnavailable;
            if (accountGone && engine_->attached()) engine_->reportFailure(error.kind(), error);
            throw;
        }
    };
    co_await engine_->serialise<void>(wrapped);
}

// The copied pointer keeps the backend alive across the wait. None in the result means a usable
// account without a label; an unusable one is thrown.
QCoro::Task<std::optional<QString>> CloudBackupService::availableLabel() {
    auto backend = backend_;
    const CloudAvailability availability = co_await backend->availability();
    if (std::holds_alternative<CloudUnavailable>(availability))
        throw BackupRelayException(BackupRelayError::cloudUnavailable);
    if (std::holds_alternative<CloudSignedOut>(availability)) throw BackupRelayException(BackupRelayError::signedOut);
    co_return std::get<CloudAvailable>(availability).account;
}

// The cursor callbacks hold the meta store and the name, not this service, so the engine can keep
// them without owning the service or pointing back into it.
void CloudBackupService::attach() {
    const QString store = storeName();
    auto meta = meta_;
    engine_->attach(
        transport_, meta_->cloudLastSuccessMs(store), [meta, store] { return meta->cloudCursor(store); },
        [meta, store](std::optional<QString> cursor) { meta->setCloudCursor(store, cursor); }, store);
}

// The cursor must go together with the merged sequence numbers: with a kept cursor the next
// listing could report no change and so hide slots that now count as unmerged. Slot names and
// offers are not per store and go only when shared is set.
void CloudBackupService::forgetStore(bool shared) {
    const QString store = storeName();
    meta_->clearMergedSeqs(store);
    meta_->setCloudCursor(store, std::nullopt);
    meta_->setCloudLastSuccessMs(store, std::nullopt);
    if (shared) {
        meta_->clearSlotNames();
        meta_->clearOffers();
        engine_->refreshOffers();
    }
}

// The first upload decides: if it fails, the engine is detached again and the error goes on to the
// caller. The full poll comes after that check, so its failure does not detach. With
// clearSharedOnUpload, slot names and offers are dropped only after a successful upload, so a
// failed enable() leaves them in place.
QCoro::Task<void> CloudBackupService::join(std::optional<QString> label, bool clearSharedOnUpload) {
    auto self = shared_from_this();
    if (!disposed_) account.set(label);
    attach();
    std::exception_ptr failure;
    try {
        co_await engine_->uploadOnce(true);
        if (clearSharedOnUpload) {
            meta_->clearSlotNames();
            meta_->clearOffers();
            engine_->refreshOffers();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The undo is done here because co_await is not allowed in a catch block.
    if (failure) {
        co_await engine_->detach();
        if (!disposed_) account.set(std::nullopt);
        publishOff();
        std::rethrow_exception(failure);
    }
    std::function<QCoro::Task<void>()> full = [this]() { return engine_->pollOnce(true, true); };
    co_await engine_->attempt(full);
}

QCoro::Task<void> CloudBackupService::leave(bool forgetShared) {
    auto self = shared_from_this();
    co_await engine_->detach();
    forgetStore(forgetShared);
    if (!disposed_) account.set(std::nullopt);
    publishOff();
}

QCoro::Task<void> CloudBackupService::deleteAll(bool keepOwn) {
    auto self = shared_from_this();
    const auto listing = co_await transport_->list(std::nullopt);
    if (!listing) co_return;
    for (const SlotInfo& slot : listing->slots) {
        if (keepOwn && slot.slotId == identity_.slotId) continue;
        QString slotId = slot.slotId;
        co_await backend_->remove(std::move(slotId));
    }
}

// Returns without waiting for the account check or the first poll, which run in the background. An
// engine that is already attached is not attached again.
QCoro::Task<void> CloudBackupService::start() {
    auto self = shared_from_this();
    Op attachOnce = [this]() -> QCoro::Task<void> {
        if (!engine_->attached()) attach();
        co_return;
    };
    co_await engine_->serialise<void>(attachOnce);
    engine_->markDirty();
    // Runs after start() has returned: it keeps the service alive itself.
    Op resume = [this, self]() -> QCoro::Task<void> {
        const auto label = co_await availableLabel();
        if (!disposed_) account.set(label);
        co_await engine_->pollOnce(true);
    };
    spawnGuarded(QStringLiteral("cloud backup start"), engine_->background(resume));
}

QCoro::Task<void> CloudBackupService::enable() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        if (engine_->attached()) throw std::logic_error("backup is already on");
        const auto label = co_await availableLabel();
        forgetStore(false);
        co_await join(label, true);
    };
    co_await userOp(operation);
}

// Unlike leave(), this keeps the bookkeeping in the meta store; enable() and commitRestore() clear
// it before they join again. Does nothing when backup is off.
QCoro::Task<void> CloudBackupService::rollbackEnable() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        if (!engine_->attached()) co_return;
        co_await engine_->detach();
        if (!disposed_) account.set(std::nullopt);
        publishOff();
    };
    co_await engine_->serialise<void>(operation);
}

QCoro::Task<void> CloudBackupService::reconnect() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        const auto label = co_await availableLabel();
        if (!disposed_) account.set(label);
        // A failed account check throws before this point, so the engine is resumed only with a
        // usable account. With backup off, only the label changes.
        if (!engine_->attached()) co_return;
        engine_->resume();
        std::function<QCoro::Task<void>()> poll = [this]() { return engine_->pollOnce(true); };
        co_await engine_->attempt(poll);
    };
    co_await engine_->serialise<void>(operation);
}

QCoro::Task<void> CloudBackupService::disable() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        // Leaving comes first, so a failed sign-out still finds backup off.
        co_await leave();
        co_await backend_->signOut();
    };
    co_await userOp(operation);
}

QCoro::Task<void> CloudBackupService::deleteBackup() {
    auto self = shared_from_this();
    Op operation = [this]() -> QCoro::Task<void> {
        // Deletes while still attached: if a slot cannot be removed, leave() is not reached and
        // backup stays on, so the deletion can be tried again.
        co_await deleteAll();
        co_await leave();
        co_await backend_->signOut();
    };
    co_await userOp(operation);
}

QCoro::Task<CloudRestorePreview> CloudBackupService::previewRestore() {
    auto self = shared_from_this();
    std::function<QCoro::Task<CloudRestorePreview>()> operation = [this]() -> QCoro::Task<CloudRestorePreview> {
        co_await availableLabel();
        const auto listing = co_await transport_->list(std::nullopt);
        SlotPayloads payloads;
        QSet<QString> unreadable;
        const QList<SlotInfo> slots = listing ? listing->slots : QList<SlotInfo>();
        for (const SlotInfo& slot : slots) {
            if (slot.slotId == identity_.slotId) continue;
            try {
                BackupPayload payload = co_await transport_->read(slot);
                // A slot with movedTo only says where its device went, as written by switchAway(),
                // and counts as neither readable nor unreadable.
                if (!payload.movedTo) payloads.append({slot.slotId, std::move(payload)});
            } catch (const BackupFormatError&) {
                backupLog(QStringLiteral("Slot ") + slot.slotId + QStringLiteral(" is unreadable"));
                unreadable.insert(slot.slotId);
            } catch (const BackupRelayException& error) {
                if (error.kind() != BackupRelayError::notFound) throw;
                unreadable.insert(slot.slotId);
            }
        }
        // A single unreadable slot is enough for a preview, though one without records. A store
        // that holds only moved slots and this device's own gives notFound.
        if (payloads.isEmpty() && unreadable.isEmpty()) throw BackupRelayException(BackupRelayError::notFound);
        co_return CloudRestorePreview::of(std::move(payloads), std::move(unreadable));
    };
    co_return co_await engine_->serialise<CloudRestorePreview>(operation);
}

QCoro::Task<ApplyResult> CloudBackupService::commitRestore(CloudRestorePreview preview) {
    auto self = shared_from_this();
    auto result = std::make_shared<ApplyResult>();
    Op operation = [this, preview, result]() -> QCoro::Task<void> {
        if (engine_->attached()) throw BackupAlreadyOnException();
        const auto label = co_await availableLabel();
        // Clears the shared slot names too, so it must run before the restore; the names
        // remembered below would be lost otherwise.
        forgetStore(true);
        *result = co_await engine_->apply(preview.payloads, BackupApplyMode::restore);
        for (const auto& [slotId, payload] : preview.payloads) engine_->rememberName(slotId, payload.deviceName);
        engine_->refreshOffers();
        // The records are already applied here, so a failed first upload throws but does not take
        // them back.
        co_await join(label);
    };
    co_await userOp(operation);
    co_return ApplyResult(*result);
}

QCoro::Task<void> CloudBackupService::removeDevice(QString slotId) {
    auto self = shared_from_this();
    if (slotId == identity_.slotId) throw std::invalid_argument("slotId: is this device");
    Op operation = [this, slotId]() -> QCoro::Task<void> {
        co_await transport_->remove(slotId);
        if (!engine_->attached()) co_return;
        std::function<QCoro::Task<void>()> poll = [this]() { return engine_->pollOnce(true); };
        co_await engine_->attempt(poll);
    };
    co_await userOp(operation);
}

QCoro::Task<void> CloudBackupService::dismissPendingAccount(QString accountId) {
    auto self = shared_from_this();
    Op operation = [this, accountId]() { return engine_->dismissOffer(accountId); };
    co_await engine_->serialise<void>(operation);
}

QCoro::Task<void> CloudBackupService::acceptPendingAccount(QString accountId) {
    auto self = shared_from_this();
    Op operation = [this, accountId]() { return engine_->acceptOffer(accountId); };
    co_await userOp(operation);
}

// The order matters: the own slot is first rewritten with no records and the new store's name, so
// that devices reading it can learn of the move. Only then are the other slots deleted, if asked,
// and the engine detached.
QCoro::Task<void> CloudBackupService::switchAway(QString storeName, bool deleteOld) {
    auto self = shared_from_this();
    Op operation = [this, storeName, deleteOld]() -> QCoro::Task<void> {
        if (!engine_->attached()) throw std::logic_error("backup is off");
        const QString name = co_await deviceName_();
        BackupPayload moved{name, SlotSyncEngine::platformName(), clock_.nowMs(), {}, storeName};
        co_await transport_->writeOwn(std::move(moved));
        if (deleteOld) co_await deleteAll(true);
        // Slot names and offers are kept, as they are not tied to the store being left.
        co_await leave(false);
    };
    std::exception_ptr failure;
    try {
        co_await userOp(operation);
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Leaving ") + this->storeName() + QStringLiteral(" failed: ") +
                  backupFailureName(error));
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // The device leaves this store even when a step above failed, and the caller still gets the
    // first error. If backup was off from the start, there is nothing to leave and only the error
    // remains.
    Op forced = [this]() -> QCoro::Task<void> {
        if (engine_->attached()) co_await leave(false);
    };
    co_await engine_->serialise<void>(forced);
    std::rethrow_exception(failure);
}

QCoro::Task<std::shared_ptr<CloudBackupService>> buildCloudBackupService(
    NativeAuthStorage storage, std::shared_ptr<CloudBackend> backend, std::function<QCoro::Task<QString>()> deviceName,
    std::shared_ptr<BackupMetaStore> meta, std::shared_ptr<BackupSnapshot> snapshot, Clock& clock,
    TimerFactory& timers) {
    BackupIdentity identity = co_await BackupIdentity::loadOrCreate(storage);
    const QString store = toName(backend->kind());
    // The engine needs the upload callback at creation, so the callback gets a holder that is
    // filled afterwards. The pointer in it is weak: a strong one would let the engine keep itself
    // alive through its own callback.
    auto engineHolder = std::make_shared<std::weak_ptr<SlotSyncEngine>>();
    const auto uploaded = [engineHolder, meta, store] {
        if (auto engine = engineHolder->lock(); engine && engine->lastSuccessMs())
            meta->setCloudLastSuccessMs(store, engine->lastSuccessMs());
    };
    SlotSyncEngine::Hooks hooks;
    hooks.filterOwn = [](QList<BackupRecordPtr> records) { return withoutGroupRecords(records); };
    auto engine = SlotSyncEngine::create(uploaded, deviceName, meta, std::move(snapshot), std::move(hooks), clock,
                                         timers);
    *engineHolder = engine;
    co_return CloudBackupService::create(std::move(backend), std::move(engine), std::move(identity), std::move(meta),
                                         std::move(deviceName), clock);
}

}  // namespace tavro
