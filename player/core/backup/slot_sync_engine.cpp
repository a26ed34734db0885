/*
 * Keeps local data and the backup slots of other devices in step through whichever SlotTransport
 * is attached. A poll lists the slots, reads the changed ones, merges them record by record and
 * applies the winners; an upload collects the local records and writes them to the own slot.
 * Timers, change notices and flush() start work through background(), which queues it, and
 * attempt() turns failures into a status and a later retry. The flags paused_, halted_, stalled_
 * and dirty_ decide what may run and what is still owed. Call attach() before polling or
 * uploading, and dispose() last.
 */
#include "player/core/backup/slot_sync_engine.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/vault_crypto.h"
#include "player/domain/platform_name.h"
#include "player/foundation/async/spawn.h"

#include <algorithm>

namespace tavro {

namespace {

using Job = std::function<QCoro::Task<void>()>;

// Doubles from one minute with each earlier failure and stops at 30 minutes: 60, 120, 240, 480,
// 960, then 1920 cut to 1800 s. The inner limit of 5 keeps the shift small. A longer wait asked
// for by the relay wins, a shorter one is ignored: after a first failure, 30 s still gives 60 s.
std::chrono::milliseconds backOff(int failuresBefore, std::optional<qint64> retryAfterMs) {
    const qint64 seconds = std::min<qint64>(60LL << std::min(failuresBefore, 5), 1800);
    qint64 delayMs = seconds * 1000;
    if (retryAfterMs && *retryAfterMs > delayMs) delayMs = *retryAfterMs;
    return std::chrono::milliseconds(delayMs);
}

}  // namespace

QString toString(BackupApplyMode mode) {
    return mode == BackupApplyMode::live ? QStringLiteral("BackupApplyMode.live") : QStringLiteral("BackupApplyMode.restore");
}

// Merges all payloads first and then applies each winning record under the name of the device it
// came from. If two slots hold the same key and the second one wins, the first slot's batch leaves
// that record out. Applying slot by slot without the merge would let an outdated record through.
QCoro::Task<ApplyResult> applyByOrigin(BackupSnapshot& snapshot, SlotPayloads payloads, BackupApplyMode mode,
                                       qint64 nowMs) {
    QList<QList<BackupRecordPtr>> sources;
    for (const auto& [slot, payload] : payloads) sources.append(payload.records);
    QHash<QString, BackupRecordPtr> winners;
    for (auto& record : lwwMerge(sources)) winners.insert(record->key(), record);
    ApplyResult total;
    for (const auto& [slot, payload] : payloads) {
        QList<BackupRecordPtr> mine;
        for (const auto& record : payload.records) {
            const auto it = winners.constFind(record->key());
            // Compares pointers, not contents, so that only the very record that won is taken.
            // Erasing it afterwards keeps it from being applied a second time.
            if (it == winners.constEnd() || it->get() != record.get()) continue;
            mine.append(record);
            winners.erase(it);
        }
        if (mine.isEmpty()) continue;
        const QString from = payload.deviceName;
        const ApplyResult result = co_await snapshot.apply(mine, from, mode, nowMs);
        total.watchChanged += result.watchChanged;
        total.pinsChanged += result.pinsChanged;
        total.accountsAdded += result.accountsAdded;
        total.settingsApplied += result.settingsApplied;
        total.offers += result.offers;
    }
    co_return total;
}

QString SlotSyncEngine::platformName() { return QString::fromLatin1(kPlatformName); }

std::shared_ptr<SlotSyncEngine> SlotSyncEngine::create(std::function<void()> onUploaded,
                                                       std::function<QCoro::Task<QString>()> deviceName,
                                                       std::shared_ptr<BackupMetaStore> meta,
                                                       std::shared_ptr<BackupSnapshot> snapshot, Hooks hooks,
                                                       Clock& clock, TimerFactory& timers) {
    // The timers and the change subscription call weak_from_this(), which works only for an object
    // owned by a shared_ptr, hence the factory.
    return std::shared_ptr<SlotSyncEngine>(new SlotSyncEngine(std::move(onUploaded), std::move(deviceName),
                                                              std::move(meta), std::move(snapshot), std::move(hooks),
                                                              clock, timers));
}

SlotSyncEngine::SlotSyncEngine(std::function<void()> onUploaded, std::function<QCoro::Task<QString>()> deviceName,
                               std::shared_ptr<BackupMetaStore> meta, std::shared_ptr<BackupSnapshot> snapshot,
                               Hooks hooks, Clock& clock, TimerFactory& timers)
    : onUploaded_(std::move(onUploaded)), deviceName_(std::move(deviceName)), meta_(std::move(meta)),
      snapshot_(std::move(snapshot)), hooks_(std::move(hooks)), clock_(clock), timers_(timers) {
    // Starts completed, as there is no earlier job to wait for.
    queueTail_.complete();
    pendingAccounts.set(meta_->pendingAccounts());
}

SlotSyncEngine::~SlotSyncEngine() { cancelTimers(); }

void SlotSyncEngine::cancelTimers() {
    uploadTimer_.reset();
    pollTimer_.reset();
    retryTimer_.reset();
}

void SlotSyncEngine::publishStatus(BackupStatus next) {
    // After dispose() the observable is gone, but a job that was suspended at that time may still
    // get here.
    if (!disposed_) status.set(std::move(next));
}

void SlotSyncEngine::startPollTimer() {
    // The weak pointer keeps the timer from holding the engine alive, and a tick after its end
    // does nothing.
    pollTimer_ = timers_.periodic(kPollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) spawnGuarded(QStringLiteral("backup poll"), self->poll());
    });
}

// --- lifecycle ------------------------------------------------------------------

void SlotSyncEngine::attach(std::shared_ptr<SlotTransport> transport, std::optional<qint64> lastSuccessMs,
                            CursorRead readCursor, CursorWrite writeCursor, std::optional<QString> mergedStore) {
    // The old subscription goes first, so a notice from the previous transport cannot start a poll
    // on the new one. Hash, cursor and failure count are cleared because they describe the
    // previous store.
    changeSubscription_.reset();
    transport_ = std::move(transport);
    mergedStore_ = std::move(mergedStore);
    readCursor_ = std::move(readCursor);
    writeCursor_ = std::move(writeCursor);
    lastSuccessMs_ = lastSuccessMs;
    paused_ = halted_ = forcePending_ = false;
    memoryCursor_.reset();
    lastUploadHash_.reset();
    fetchResult_ = QStringLiteral("noData");
    failures_ = 0;
    publishStatus(BackupIdle{lastSuccessMs_});
    startPollTimer();
    changeSubscription_ = transport_->subscribeChanges([weak = weak_from_this()] {
        if (auto self = weak.lock()) spawnGuarded(QStringLiteral("backup change"), self->onChange());
    });
}

QCoro::Task<void> SlotSyncEngine::detach() {
    auto self = shared_from_this();
    cancelTimers();
    // Held in a local until the end, so the subscription is released only after the state has been
    // cleared.
    std::shared_ptr<void> old = std::move(changeSubscription_);
    transport_.reset();
    mergedStore_.reset();
    paused_ = false;
    readCursor_ = {};
    writeCursor_ = {};
    memoryCursor_.reset();
    dirty_ = forcePending_ = stalled_ = false;
    lastUploadHash_.reset();
    fetchResult_ = QStringLiteral("noData");
    unreadableTags_.clear();
    newerSlots_.clear();
    movedTags_.clear();
    knownAccounts_.clear();
    if (!disposed_) {
        unreadableSlots.set({});
        newerVersionSeen.set(false);
        movedSlots.set({});
        slots.set({});
    }
    old.reset();
    co_return;
}

void SlotSyncEngine::dispose() {
    disposed_ = true;
    cancelTimers();
    changeSubscription_.reset();
    status.dispose();
    unreadableSlots.dispose();
    newerVersionSeen.dispose();
    movedSlots.dispose();
    pendingAccounts.dispose();
    slots.dispose();
}

QCoro::Task<void> SlotSyncEngine::pause() {
    // Queued like other work, so it takes effect after the job that is running and does not cut it
    // off.
    Job job = [this]() -> QCoro::Task<void> {
        if (transport_) {
            paused_ = true;
            cancelTimers();
        }
        co_return;
    };
    co_await serialise<void>(job);
}

void SlotSyncEngine::unpause() {
    if (!paused_) return;
    paused_ = false;
    if (halted_) return;
    ensurePolling();
    // markDirty() only sets the flag during a pause, so a change made meanwhile gets its upload
    // timer here. The same holds for resume().
    if (dirty_) markDirty();
}

// For a store that cannot be used at all: status unavailable and no timers. unpause() does not
// lift this; resume() or a new attach() does.
void SlotSyncEngine::halt() {
    halted_ = true;
    cancelTimers();
    publishStatus(BackupUnavailable{});
}

void SlotSyncEngine::resume() {
    if (!transport_) return;
    halted_ = paused_ = false;
    failures_ = 0;
    idle();
    ensurePolling();
    if (dirty_) markDirty();
}

void SlotSyncEngine::ensurePolling() {
    if (transport_ && !paused_ && !pollTimer_) startPollTimer();
}

void SlotSyncEngine::idle() {
    // While stalled_ is set, the error about size or quota must stay visible, although polls go on
    // and succeed.
    if (!stalled_) publishStatus(BackupIdle{lastSuccessMs_});
}

// --- the queue and attempts ---------------------------------------------------------

QCoro::Task<void> SlotSyncEngine::background(std::function<QCoro::Task<void>()> job) {
    // The lambda holds a plain this, so this reference keeps the engine alive until the job is
    // done.
    auto self = shared_from_this();
    Job attempted = [this, job]() { return attempt(job); };
    co_await serialise<void>(attempted);
}

QCoro::Task<void> SlotSyncEngine::attempt(std::function<QCoro::Task<void>()> job) {
    auto self = shared_from_this();
    if (stopped()) co_return;
    // The handlers only note what happened, because co_await is not allowed inside a catch block.
    // The failure is dealt with after them.
    std::optional<BackupRelayException> relayFailure;
    bool otherFailure = false;
    try {
        co_await job();
    } catch (const BackupRelayException& error) {
        relayFailure = error;
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Sync failed: ") + backupFailureName(error));
        otherFailure = true;
    }
    if (relayFailure) {
        fetchResult_ = QStringLiteral("failed");
        co_await handleFailure(relayFailure->kind(), relayFailure);
    } else if (otherFailure) {
        fetchResult_ = QStringLiteral("failed");
        co_await handleFailure(BackupRelayError::server, std::nullopt);
    } else {
        // A poll can succeed while an upload is still owed. The back-off and the retry timer then
        // stay, or the failed upload would lose its retry.
        if (!dirty_) {
            failures_ = 0;
            retryTimer_.reset();
        }
        if (std::holds_alternative<BackupError>(status.value())) idle();
    }
}

void SlotSyncEngine::reportFailure(BackupRelayError kind, std::optional<BackupRelayException> error) {
    spawnGuarded(QStringLiteral("backup failure"), handleFailure(kind, std::move(error)));
}

// Decides what follows a failure. A hook may take over completely, and then no status is published
// here. Otherwise unavailable halts, signedOut and cloudUnavailable halt but keep the error as
// status, tooLarge and quotaFull stall without a retry, and the rest retry after a back-off.
QCoro::Task<void> SlotSyncEngine::handleFailure(BackupRelayError kind, std::optional<BackupRelayException> error) {
    auto self = shared_from_this();
    if (disposed_) co_return;
    if (error && hooks_.handleFatal) {
        if (auto takeover = hooks_.handleFatal(*error)) {
            co_await std::move(*takeover);
            co_return;
        }
    }
    if (kind == BackupRelayError::unavailable) {
        halt();
        co_return;
    }
    publishStatus(BackupError{kind, lastSuccessMs_});
    if (kind == BackupRelayError::signedOut || kind == BackupRelayError::cloudUnavailable) {
        // Does not call halt(), since that would replace the error with "unavailable". onChange()
        // looks for the cloudUnavailable error in the status to know that it may resume.
        halted_ = true;
        cancelTimers();
        co_return;
    }
    if (kind == BackupRelayError::tooLarge || kind == BackupRelayError::quotaFull) {
        // The same data would fail again, so no retry is set. Polling goes on, and a later change
        // can still start an upload.
        stalled_ = true;
        co_return;
    }
    // Uses the count before it is raised, so the first failure waits 60 s and the second 120 s.
    const auto delay = backOff(failures_, error ? error->retryAfterMs() : std::nullopt);
    ++failures_;
    lastRetryDelay_ = delay;
    retryTimer_ = timers_.singleShot(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->retryTimer_.reset();
        Job retry = [raw = self.get()]() -> QCoro::Task<void> {
            // Polls before uploading, so that records from other devices are applied before the
            // own slot is collected and written.
            co_await raw->pollOnce();
            if (raw->dirty_) co_await raw->uploadOnce();
        };
        spawnGuarded(QStringLiteral("backup retry"), self->background(retry));
    });
}

// --- polling --------------------------------------------------------------------------

QCoro::Task<void> SlotSyncEngine::poll() {
    auto self = shared_from_this();
    if (stopped()) co_return;
    if (pollInFlight_) {
        auto joined = pollInFlight_->wait();
        co_await joined;
        co_return;
    }
    const Completer done;
    pollInFlight_ = done;
    Job job = [this, done]() -> QCoro::Task<void> {
        // Cleared as soon as the job starts. A request that comes during the listing may concern a
        // newer change, so it must queue a poll of its own.
        if (pollInFlight_ && *pollInFlight_ == done) pollInFlight_.reset();
        co_await pollOnce();
    };
    co_await background(job);
    // Needed when attempt() returned without running the job because the engine was stopped.
    // Otherwise later callers would join a poll that has already ended. The comparison leaves a
    // newer poll's entry alone.
    if (pollInFlight_ && *pollInFlight_ == done) pollInFlight_.reset();
    done.complete();
}

std::optional<QString> SlotSyncEngine::currentCursor() const { return readCursor_ ? readCursor_() : memoryCursor_; }

QCoro::Task<std::optional<BackupPayload>> SlotSyncEngine::readSlot(SlotInfo slot) {
    std::optional<BackupPayload> payload;
    try {
        payload = co_await transport_->read(slot);
    } catch (const NewerBackupVersionException&) {
        throw;
    } catch (const BackupFormatError&) {
        co_return std::nullopt;
    }
    rememberName(slot.slotId, payload->deviceName);
    co_return payload;
}

// One pass over the listing. Unless full is set, slots whose tag is already merged, or known to
// have moved, are not read again; full also ignores the cursor. State is recorded only after
// apply() has succeeded, so an exception before that leaves the slots to be read by the next poll.
QCoro::Task<void> SlotSyncEngine::pollOnce(bool conditional, bool full) {
    auto self = shared_from_this();
    const std::shared_ptr<SlotTransport> transport = transport_;
    if (!transport) throw std::logic_error("backup is off");
    fetchResult_ = QStringLiteral("noData");
    const std::optional<QString> cursor = (full || !conditional) ? std::nullopt : currentCursor();
    const std::optional<SlotListing> listing = co_await transport->list(cursor);
    // The store reports no change since the cursor, so fetchResult_ stays "noData".
    if (!listing) {
        idle();
        co_return;
    }
    fetchResult_ = QStringLiteral("newData");
    const QString own = transport->ownSlotId();
    SlotPayloads toApply;
    QSet<QString> unreadable;
    std::map<QString, QString> moved;
    QSet<QString> listed;
    for (const auto& slot : listing->slots) listed.insert(slot.slotId);

    // Forgets slots that are no longer listed. newerSlots_ is checked against unreadableTags_, so
    // this loop has to run before the next one.
    for (auto it = unreadableTags_.begin(); it != unreadableTags_.end();)
        it = listed.contains(it.key()) ? std::next(it) : unreadableTags_.erase(it);
    for (auto it = newerSlots_.begin(); it != newerSlots_.end();)
        it = unreadableTags_.contains(*it) ? std::next(it) : newerSlots_.erase(it);
    for (auto it = movedTags_.begin(); it != movedTags_.end();)
        it = listed.contains(it.key()) ? std::next(it) : movedTags_.erase(it);

    for (const SlotInfo& slot : listing->slots) {
        if (slot.slotId == own) continue;
        if (!full) {
            const auto movedTag = movedTags_.constFind(slot.slotId);
            if (movedTag != movedTags_.constEnd() && movedTag->first == slot.tag) {
                moved[slot.slotId] = movedTag->second;
                continue;
            }
            if (meta_->mergedVersion(slot.slotId, mergedStore_) == slot.tag) continue;
        }
        // An unreadable slot is tried again only once its tag changes. value() gives a default
        // string for an unknown slot, so contains() has to confirm that there is an entry.
        if (unreadableTags_.value(slot.slotId) == slot.tag && unreadableTags_.contains(slot.slotId)) {
            unreadable.insert(slot.slotId);
            continue;
        }
        std::optional<BackupPayload> payload;
        try {
            payload = co_await readSlot(slot);
        } catch (const NewerBackupVersionException&) {
            unreadable.insert(slot.slotId);
            unreadableTags_.insert(slot.slotId, slot.tag);
            newerSlots_.insert(slot.slotId);
            continue;
        }
        movedTags_.remove(slot.slotId);
        if (!payload) {
            unreadable.insert(slot.slotId);
            unreadableTags_.insert(slot.slotId, slot.tag);
            newerSlots_.remove(slot.slotId);
            continue;
        }
        unreadableTags_.remove(slot.slotId);
        newerSlots_.remove(slot.slotId);
        if (payload->movedTo) {
            moved[slot.slotId] = *payload->movedTo;
            movedTags_.insert(slot.slotId, {slot.tag, *payload->movedTo});
        } else {
            toApply.append({slot.slotId, *payload});
        }
    }

    co_await apply(toApply, BackupApplyMode::live);
    QSet<QString> applied;
    for (const auto& [slotId, payload] : toApply) applied.insert(slotId);
    // Only slots whose records were applied are marked as merged. Moved and unreadable ones are
    // tracked by their own tags in memory.
    for (const SlotInfo& slot : listing->slots)
        if (applied.contains(slot.slotId)) meta_->setMergedVersion(slot.slotId, slot.tag, mergedStore_);
    refreshOffers();
    if (hooks_.afterPoll) co_await hooks_.afterPoll(*listing);

    if (!disposed_) {
        unreadableSlots.set(unreadable);
        bool newer = false;
        for (const QString& id : unreadable) newer = newer || newerSlots_.contains(id);
        newerVersionSeen.set(newer);
        movedSlots.set(moved);
        QList<SlotInfo> ordered;
        for (const auto& slot : listing->slots)
            if (slot.slotId == own) ordered.append(slot);
        for (const auto& slot : listing->slots)
            if (slot.slotId != own) ordered.append(slot);
        slots.set(ordered);
    }
    // With an unreadable slot the cursor is dropped, so the next poll gets a full listing again
    // instead of "no change" and can keep reporting that slot.
    const std::optional<QString> next = unreadable.isEmpty() ? listing->cursor : std::nullopt;
    if (next != currentCursor()) {
        if (writeCursor_)
            writeCursor_(next);
        else
            memoryCursor_ = next;
    }
    idle();
    // Forced, because the records may be the same as at the last upload, and the hash check would
    // then skip the write although the slot has to be rewritten.
    if (listing->ownMissing) co_await uploadOnce(true);
}

QCoro::Task<void> SlotSyncEngine::onChange() {
    auto self = shared_from_this();
    if (!transport_ || disposed_) co_return;
    if (halted_ && !paused_) {
        if (const auto* error = std::get_if<BackupError>(&status.value());
            error && error->kind == BackupRelayError::cloudUnavailable)
            resume();
    }
    // Keeps the transport alive across the poll, so the push is completed on the transport it came
    // from even if detach() runs meanwhile. Stopped engines answer "noData" without polling.
    const std::shared_ptr<SlotTransport> transport = transport_;
    if (!stopped()) {
        co_await poll();
        const QString result = fetchResult_;
        co_await transport->completePush(result);
    } else {
        co_await transport->completePush(QStringLiteral("noData"));
    }
}

// --- uploading ---------------------------------------------------------------------------

void SlotSyncEngine::markDirty() {
    if (!transport_ || disposed_) return;
    dirty_ = true;
    // A timer that is already running is not restarted, so a burst of changes ends in one upload,
    // timed from the first change.
    if (halted_ || paused_ || uploadTimer_) return;
    uploadTimer_ = timers_.singleShot(kUploadDelay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->uploadTimer_.reset();
        Job upload = [raw = self.get()]() { return raw->dirtyUpload(); };
        spawnGuarded(QStringLiteral("backup upload"), self->background(upload));
    });
}

QCoro::Task<void> SlotSyncEngine::dirtyUpload() {
    // Checked again when the job's turn comes, since a flush or a retry may have uploaded the
    // change while it was waiting.
    if (dirty_) co_await uploadOnce();
}

QCoro::Task<void> SlotSyncEngine::flush() {
    auto self = shared_from_this();
    uploadTimer_.reset();
    if (stopped() || !dirty_) co_return;
    Job upload = [this]() { return dirtyUpload(); };
    co_await background(upload);
}

// Goes straight to attempt() without queueing, and uploads even if the records have not changed. A
// failed upload ends in handleFailure().
QCoro::Task<void> SlotSyncEngine::uploadNow() {
    Job upload = [this]() { return uploadOnce(true); };
    co_await attempt(upload);
}

QCoro::Task<void> SlotSyncEngine::uploadOnce(bool force) {
    auto self = shared_from_this();
    const std::shared_ptr<SlotTransport> transport = transport_;
    if (!transport) throw std::logic_error("backup is off");
    // Stays set until a write succeeds, so if a forced upload fails, its retry is forced too.
    if (force) forcePending_ = true;
    const bool forced = forcePending_;
    // Cleared before collecting. A change that arrives during the awaits below sets it again and
    // gets its own upload; clearing it at the end would lose that change.
    dirty_ = false;
    try {
        if (hooks_.beforeUpload) co_await hooks_.beforeUpload();
        const QList<BackupRecordPtr> collected = co_await snapshot_->collect(clock_.nowMs());
        QList<BackupRecordPtr> records = lwwMerge({collected});
        if (hooks_.filterOwn) records = hooks_.filterOwn(records);
        std::string list;
        appendBackupRecordListJson(list, records);
        // Covers only the records, not the device name or the time. Two uploads an hour apart with
        // equal records have equal hashes, and the second is skipped.
        const QString hash = lowerHex(sha256(QByteArray::fromStdString(list)));
        if (!forced && lastUploadHash_ == hash) {
            // The records are back to what was last stored, so there is nothing left to fail on
            // and the stall ends without a write.
            if (stalled_) {
                stalled_ = false;
                publishStatus(BackupIdle{lastSuccessMs_});
            }
            co_return;
        }
        const QString name = co_await deviceName_();
        BackupPayload payload{name, platformName(), clock_.nowMs(), records, std::nullopt};
        publishStatus(BackupUploading{});
        co_await transport->writeOwn(payload);
        lastSuccessMs_ = clock_.nowMs();
        lastUploadHash_ = hash;
        forcePending_ = stalled_ = false;
        if (onUploaded_) onUploaded_();
        publishStatus(BackupIdle{lastSuccessMs_});
    } catch (...) {
        // Marks the upload as still owed, which is what makes the retry in handleFailure() call
        // uploadOnce() after its poll.
        dirty_ = true;
        throw;
    }
}

// --- applying and offers -------------------------------------------------------------------

QCoro::Task<ApplyResult> SlotSyncEngine::apply(SlotPayloads payloads, BackupApplyMode mode) {
    auto self = shared_from_this();
    for (const auto& [slotId, payload] : payloads) {
        for (const auto& record : payload.records) {
            auto account = std::dynamic_pointer_cast<const AccountBackupRecord>(record);
            if (!account || account->deleted()) continue;
            const QString id = account->accountId();
            const auto held = knownAccounts_.constFind(id);
            if (held != knownAccounts_.constEnd()) {
                const QList<BackupRecordPtr> both{*held, account};
                const auto winner = lwwMerge({both});
                if (winner.first().get() != account.get()) continue;
            }
            knownAccounts_.insert(id, account);
        }
    }
    if (hooks_.beforeApply) co_await hooks_.beforeApply(payloads);
    co_return co_await applyByOrigin(*snapshot_, payloads, mode, clock_.nowMs());
}

void SlotSyncEngine::rememberName(const QString& slotId, const QString& deviceName) {
    const auto names = meta_->slotNames();
    const auto it = names.find(slotId);
    // Written only when the name differs, so reading the same slot again does not touch the store.
    if (it == names.end() || it->second != deviceName) meta_->setSlotName(slotId, deviceName);
}

void SlotSyncEngine::refreshOffers() {
    if (!disposed_) pendingAccounts.set(meta_->pendingAccounts());
}

QCoro::Task<void> SlotSyncEngine::dismissOffer(QString accountId) {
    // Dismisses the offer together with its updatedAt value. An id without a pending offer just
    // refreshes the list.
    if (const auto offer = meta_->pendingAccount(accountId)) meta_->dismiss(accountId, offer->updatedAt);
    refreshOffers();
    co_return;
}

QCoro::Task<void> SlotSyncEngine::acceptOffer(QString accountId) {
    auto self = shared_from_this();
    try {
        // Known accounts live in memory only, and polls skip slots that are already merged, so
        // after a restart the record can be missing. A full poll reads every other device's slot
        // again, apart from those known to be unreadable at that tag.
        if (!knownAccounts_.contains(accountId) && transport_) co_await pollOnce(true, true);
        const auto held = knownAccounts_.value(accountId);
        if (!held) throw std::logic_error("account " + accountId.toStdString() + " is not in the backup");
        if (!co_await snapshot_->addAccount(held))
            throw std::logic_error("account " + accountId.toStdString() + " could not be added");
    } catch (...) {
        // The poll or the failed attempt may have changed the pending offers, so they are
        // published on this path too before the caller gets the exception.
        refreshOffers();
        throw;
    }
    refreshOffers();
}

}  // namespace tavro
