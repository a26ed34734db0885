/*
 * Keeps the source account records as notifier state that mirrors a SourceStore. Public operations
 * hand a matching do... coroutine to _serialise; it works out the change and passes it to _write,
 * which alters the store, loads it again and publishes the result. State is therefore taken from
 * the store and not patched in place. Removing an account goes on to its secrets, cached answers
 * and other leftovers, and turns to downloads only after the serialised part has ended. On web
 * only tavro accounts are published.
 */
#include "player/core/sources/source_registry.h"

#include "player/core/logging/log_redaction.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// The description passes through redactLogMessage before it can reach a log line.
QString errorText(std::exception_ptr error) {
    return redactLogMessage(describeException(std::move(error)));
}

void logFailure(const QString& line, std::exception_ptr error) {
    qWarning().noquote() << line + errorText(std::move(error));
}

// A cascade step: its failure is logged and the removal goes on.
QCoro::Task<void> loggedStep(QCoro::Task<void> step, QString line) {
    // Covers what the task throws when awaited. A throw while the argument is still being built,
    // for instance from container_->read, happens in the caller before this body runs.
    try {
        co_await std::move(step);
    } catch (...) {
        logFailure(line, std::current_exception());
    }
}

// One hidden server is enough; other kinds of lock do not count.
bool hasHiddenServer(const SourceAccountRecord& record) {
    const auto& locks = record.serverLocks();
    return std::any_of(locks.begin(), locks.end(), [](SourceLock lock) { return lock == SourceLock::hidden; });
}

// The colon keeps accounts with a common beginning apart: "a" owns "a:p:s" but not "ab:p:s".
bool belongsTo(const SourceId& id, const QString& accountId) {
    return id.value.startsWith(accountId + u':');
}

}  // namespace

// container_ and web_ are set before the first await, because store(), _webOnly and the operations
// depend on them.
QCoro::Task<SourceSnapshot> SourceRecordsNotifier::build() {
    container_ = &ref().container();
    web_ = ref().watch(isWebProvider);
    auto store = co_await container_->future(sourceStoreProvider);
    auto snapshot = co_await store->load();
    co_return _webOnly(std::move(snapshot));
}

QCoro::Task<std::shared_ptr<SourceStore>> SourceRecordsNotifier::store() {
    co_return co_await container_->future(sourceStoreProvider);
}

// Empty when the notifier is unmounted or its state holds no data, so callers cannot tell "not
// loaded" from "no such account". mounted() is checked before state() is touched.
std::optional<SourceSnapshot> SourceRecordsNotifier::_current() const {
    if (!mounted()) return std::nullopt;
    const auto& value = state();
    if (!value.isData()) return std::nullopt;
    return value.value();
}

// Returns a copy, which stays valid across awaits even when _write replaces the state meanwhile.
std::optional<SourceAccountRecord> SourceRecordsNotifier::_record(const QString& accountId) const {
    auto current = _current();
    if (!current) return std::nullopt;
    for (const auto& record : current->records) {
        if (record.account().id == accountId) return record;
    }
    return std::nullopt;
}

// Off the web the snapshot passes through unchanged. On web the records of other kinds go, and
// with them the active source and the All servers choices that belong to them.
SourceSnapshot SourceRecordsNotifier::_webOnly(SourceSnapshot snapshot) const {
    if (!web_) return snapshot;
    QStringList kept;
    std::vector<SourceAccountRecord> records;
    for (auto& record : snapshot.records) {
        if (record.account().kind == SourceKind::tavro) {
            kept << record.account().id;
            // Copied, not moved, because the snapshot may still be returned whole below.
            records.push_back(record);
        }
    }
    if (records.size() == snapshot.records.size()) return snapshot;
    auto survives = [&kept](const SourceId& id) {
        return std::any_of(kept.begin(), kept.end(), [&id](const QString& accountId) { return belongsTo(id, accountId); });
    };
    // Built from scratch, so a field added to SourceSnapshot has to be carried over here as well.
    SourceSnapshot filtered;
    filtered.records = std::move(records);
    if (snapshot.active && survives(*snapshot.active)) filtered.active = snapshot.active;
    for (const auto& choice : snapshot.allServers) {
        if (survives(choice.first)) filtered.allServers.push_back(choice);
    }
    return filtered;
}

// The order is change, load, publish. If the change or the load throws, setData is not reached and
// the old state stays. The local `opened` keeps the store alive for the reference given to mutate,
// and self keeps the notifier alive across the awaits. An unmounted notifier still completes the
// store change but publishes nothing.
QCoro::Task<void> SourceRecordsNotifier::_write(std::function<QCoro::Task<void>(SourceStore&)> mutate) {
    auto self = shared<SourceRecordsNotifier>();
    auto opened = co_await store();
    co_await mutate(*opened);
    auto snapshot = co_await opened->load();
    if (self->mounted()) self->setData(self->_webOnly(std::move(snapshot)));
}

// ---- operations -----------------------------------------------------------

QCoro::Task<void> SourceRecordsNotifier::putAccount(SourceAccountRecord record, bool replaceOnly) {
    // The do... coroutine runs on a plain this, so self is held here until the await returns. The
    // lambda takes its arguments by value for the same reason. The other operations follow this
    // shape.
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, record, replaceOnly] { return self->doPutAccount(record, replaceOnly); };
    co_await _serialise(op);
}

QCoro::Task<void> SourceRecordsNotifier::doPutAccount(SourceAccountRecord record, bool replaceOnly) {
    const auto& account = record.account();
    // Refused with a log line only; the caller sees a normal return.
    if (web_ && account.kind != SourceKind::tavro) {
        qInfo().noquote() << QStringLiteral("[Sources] ") + logName(account.kind) +
                                 QStringLiteral(" accounts cannot run on web.");
        co_return;
    }
    auto existing = _record(account.id);
    // With replaceOnly, an account that has been removed in the meantime is not brought back.
    // State without data counts as removed too, as _record then finds nothing.
    if (replaceOnly && !existing) {
        throw std::logic_error(("Account " + account.id + " was removed").toStdString());
    }
    SourceAccountRecord::LockMap locks;
    if (existing) {
        // Locks already set outlive a replaced record, but only for servers it still lists. With
        // old locks on s1 and s2 and new servers s1 and s3, the lock on s1 is kept and the one on
        // s2 is dropped.
        for (auto it = existing->serverLocks().begin(); it != existing->serverLocks().end(); ++it) {
            const bool stillThere = std::any_of(record.servers().begin(), record.servers().end(),
                                                [&](const SourceServer& s) { return s.id == it.key(); });
            if (stillThere) locks.insert(it.key(), it.value());
        }
    }
    // Inserted last, so the new record wins where both have a lock for a server. Leaving a lock
    // out of the new record does not lift it; setServerLock does that.
    for (auto it = record.serverLocks().begin(); it != record.serverLocks().end(); ++it) locks.insert(it.key(), it.value());
    auto merged = record.copyWith({.serverLocks = locks});
    auto write = [merged](SourceStore& s) { return s.putAccount(merged); };
    co_await _write(write);
}

QCoro::Task<void> SourceRecordsNotifier::updateServers(QString accountId, ServersTransform transform) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, accountId, transform] { return self->doUpdateServers(accountId, transform); };
    co_await _serialise(op);
}

// The transform receives the server list as it is when the operation runs, not as it was when the
// caller asked. For an unknown account it is not called at all.
QCoro::Task<void> SourceRecordsNotifier::doUpdateServers(QString accountId, ServersTransform transform) {
    auto record = _record(accountId);
    if (!record) co_return;
    auto updated = record->copyWith({.servers = transform(record->servers())});
    auto write = [updated](SourceStore& s) { return s.putAccount(updated); };
    co_await _write(write);
}

QCoro::Task<std::optional<SourceAccountRecord>> SourceRecordsNotifier::updateRecord(QString accountId,
                                                                                   RecordTransform transform) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, accountId, transform] { return self->doUpdateRecord(accountId, transform); };
    co_return co_await _serialise(op);
}

// The transform may suspend and may decline. An empty result means either that the account is
// unknown or that the transform returned nothing, and in both cases nothing is written. A throw
// from it reaches the caller, also without a write. On success the caller gets the transform's own
// record, not one loaded again.
QCoro::Task<std::optional<SourceAccountRecord>> SourceRecordsNotifier::doUpdateRecord(QString accountId,
                                                                                     RecordTransform transform) {
    auto record = _record(accountId);
    if (!record) co_return std::nullopt;
    auto updated = co_await transform(*record);
    if (!updated) co_return std::nullopt;
    auto written = *updated;
    auto write = [written](SourceStore& s) { return s.putAccount(written); };
    co_await _write(write);
    co_return updated;
}

QCoro::Task<void> SourceRecordsNotifier::markNeedsReauth(QString accountId) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, accountId] { return self->doMarkNeedsReauth(accountId); };
    co_await _serialise(op);
}

QCoro::Task<void> SourceRecordsNotifier::doMarkNeedsReauth(QString accountId) {
    auto record = _record(accountId);
    // An account already marked causes no write, so repeated calls do not publish new state.
    if (!record || record->account().needsReauth) co_return;
    auto updated = record->copyWith({.account = record->account().copyWith(true)});
    auto write = [updated](SourceStore& s) { return s.putAccount(updated); };
    co_await _write(write);
}

QCoro::Task<void> SourceRecordsNotifier::setActive(SourceId id) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, id] { return self->doSetActive(id); };
    co_await _serialise(op);
}

// A failure is logged and not passed on, so the caller of setActive cannot learn of it. The
// published active source then stays as it was.
QCoro::Task<void> SourceRecordsNotifier::doSetActive(SourceId id) {
    try {
        auto write = [id](SourceStore& s) { return s.setActive(id); };
        co_await _write(write);
    } catch (...) {
        logFailure(QStringLiteral("[Sources] Could not remember the active source: "), std::current_exception());
    }
}

QCoro::Task<void> SourceRecordsNotifier::setIncludedInAllServers(SourceId id, bool included) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, id, included] { return self->doSetIncludedInAllServers(id, included); };
    co_await _serialise(op);
}

QCoro::Task<void> SourceRecordsNotifier::doSetIncludedInAllServers(SourceId id, bool included) {
    // Waits for the provider instead of using _current, which is empty until the first load is
    // done. Starting from an empty list would matter, because setAllServers below receives the
    // full list and not just the one change.
    auto current = co_await container_->future(sourceRecordsProvider);
    auto choices = current.allServers;
    auto it = std::find_if(choices.begin(), choices.end(), [&id](const auto& c) { return c.first == id; });
    // A known source is changed in place and keeps its position; a new one goes to the end. From
    // (a, true), excluding b gives (a, true), (b, false).
    if (it != choices.end()) {
        it->second = included;
    } else {
        choices.emplace_back(id, included);
    }
    auto write = [choices](SourceStore& s) { return s.setAllServers(choices); };
    co_await _write(write);
}

QCoro::Task<void> SourceRecordsNotifier::setServerLock(QString accountId, QString serverId, SourceLock lock) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, accountId, serverId, lock] { return self->doSetServerLock(accountId, serverId, lock); };
    co_await _serialise(op);
}

QCoro::Task<void> SourceRecordsNotifier::doSetServerLock(QString accountId, QString serverId, SourceLock lock) {
    auto record = _record(accountId);
    if (!record) co_return;
    auto locks = record->serverLocks();
    // "none" is stored as the absence of an entry. removeLockedAccounts relies on this, since it
    // takes any non-empty lock map as locked.
    locks.remove(serverId);
    if (lock != SourceLock::none) locks.insert(serverId, lock);
    auto updated = record->copyWith({.serverLocks = locks});
    auto write = [updated](SourceStore& s) { return s.putAccount(updated); };
    co_await _write(write);
    // Peers are told only when the account as a whole changes between no hidden server and at
    // least one. Hiding s2 while s1 is already hidden changes nothing here; unhiding the last
    // hidden one does. `record` still holds the locks from before the write.
    if (record->account().kind == SourceKind::files && hasHiddenServer(*record) != hasHiddenServer(updated)) {
        co_await _forgetPeerFiles(accountId);
    }
}

QCoro::Task<void> SourceRecordsNotifier::removeAccount(QString accountId) {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self, accountId] { return self->doRemoveAccount(accountId); };
    co_await _serialise(op);
    QStringList ids{accountId};
    // Runs after the serialised part, so a slow lookup of the download service is not part of that
    // operation.
    co_await _deleteDownloads(ids);
}

QCoro::Task<void> SourceRecordsNotifier::doRemoveAccount(QString accountId) {
    // The record and the legacy answer are taken before the write, because the published state no
    // longer holds the account afterwards, and the later steps need its kind, secrets and source
    // ids.
    auto record = _record(accountId);
    const bool legacy = co_await _isLegacyTavroAccount(accountId);
    auto self = shared<SourceRecordsNotifier>();
    auto write = [self, accountId](SourceStore& s) { return self->_removeWithChoices(s, accountId); };
    co_await _write(write);
    if (record) {
        auto secrets = container_->read(sourceSecretsProvider);
        // Not wrapped in loggedStep: a failure here reaches the caller and the steps below do not
        // run.
        co_await secrets->deleteAll(*record);
    }
    // Needs only the id, so cached answers are cleared even when no record was found.
    co_await _dropCache(accountId);
    if (record && record->account().kind == SourceKind::files) co_await _forgetPeerFiles(accountId);
    co_await _closeRemovedFilesAccount(accountId);
    QStringList sourceIds;
    if (record) {
        for (const auto& source : record->sources()) sourceIds << source.id().value;
    }
    co_await _dropCollectionSync(sourceIds, legacy);
}

QCoro::Task<QStringList> SourceRecordsNotifier::removeLockedAccounts() {
    auto self = shared<SourceRecordsNotifier>();
    auto op = [self] { return self->doRemoveLockedAccounts(); };
    auto removed = co_await _serialise(op);
    co_await _deleteDownloads(removed);
    co_return removed;
}

QCoro::Task<QStringList> SourceRecordsNotifier::doRemoveLockedAccounts() {
    // The targets are copied out before the first write, since each _write publishes a new
    // snapshot. Any lock on any server selects the whole account.
    std::vector<SourceAccountRecord> targets;
    if (auto current = _current()) {
        for (const auto& record : current->records) {
            if (!record.serverLocks().isEmpty()) targets.push_back(record);
        }
    }
    QStringList removed;
    for (const auto& record : targets) {
        const QString accountId = record.account().id;
        auto self = shared<SourceRecordsNotifier>();
        auto write = [self, accountId](SourceStore& s) { return self->_removeWithChoices(s, accountId); };
        co_await _write(write);
        auto secrets = container_->read(sourceSecretsProvider);
        co_await secrets->deleteAll(record);
        co_await _dropCache(accountId);
        // These steps concern files accounts only; each logs its own failure, so one failing does
        // not hold back the next.
        if (record.account().kind == SourceKind::files) {
            co_await _dropFilesIndex(accountId);
            co_await _forgetPeerFiles(accountId);
            co_await _closeRemovedFilesAccount(accountId);
        }
        removed << accountId;
    }
    co_return removed;
}

// ---- cascade steps ----------------------------------------------------------

QCoro::Task<bool> SourceRecordsNotifier::_isLegacyTavroAccount(QString accountId) {
    try {
        QStringList tavroIds;
        if (auto current = _current()) {
            for (const auto& record : current->records) {
                if (record.account().kind == SourceKind::tavro) tavroIds << record.account().id;
            }
        }
        // Without tavro accounts there is nothing to resolve and the store is not asked.
        if (tavroIds.isEmpty()) co_return false;
        auto legacyId = co_await (co_await store())->legacyInstanceId();
        // The stored id counts only while its account exists; otherwise a single tavro account is
        // taken as the legacy one. With accounts a and b and stored id b, only b is legacy. With
        // no stored id neither is, while a alone would be.
        if (legacyId && tavroIds.contains(*legacyId)) co_return *legacyId == accountId;
        co_return tavroIds.size() == 1 && tavroIds.first() == accountId;
    } catch (...) {
        logFailure(QStringLiteral("[Sources] Could not resolve the legacy account: "), std::current_exception());
        // An unresolved answer counts as "not legacy", and the removal goes on.
        co_return false;
    }
}

// Both changes run inside one _write, so the state is loaded and published once, after the account
// and its choices are gone.
QCoro::Task<void> SourceRecordsNotifier::_removeWithChoices(SourceStore& store, QString accountId) {
    co_await store.removeAccount(accountId);
    co_await _dropAllServersChoices(store, accountId);
}

QCoro::Task<void> SourceRecordsNotifier::_dropAllServersChoices(SourceStore& store, QString accountId) {
    try {
        // _write has not published yet, so this is still the list from before the removal.
        auto current = _current();
        if (!current) co_return;
        AllServersChoices rest;
        for (const auto& choice : current->allServers) {
            if (!belongsTo(choice.first, accountId)) rest.push_back(choice);
        }
        // Equal sizes mean no choice belonged to the account, which saves a store write.
        if (rest.size() == current->allServers.size()) co_return;
        co_await store.setAllServers(rest);
    } catch (...) {
        // The account is already out of the store by now, so a failure here must not stop the rest
        // of the removal.
        logFailure(QStringLiteral("[Sources] Could not drop All servers choices: "), std::current_exception());
    }
}

QCoro::Task<void> SourceRecordsNotifier::_dropCache(QString accountId) {
    // deleteAccount works by the prefix "<account>:", which covers every source of the account.
    co_await loggedStep(container_->read(sourceCacheProvider)->deleteAccount(accountId),
                        QStringLiteral("[Sources] Could not clear cached data for ") + accountId + QStringLiteral(": "));
}

QCoro::Task<void> SourceRecordsNotifier::_forgetPeerFiles(QString accountId) {
    co_await loggedStep(container_->read(accountCleanupProvider)->forgetPeerFiles(accountId),
                        QStringLiteral("[Sources] Could not withdraw ") + accountId + QStringLiteral(" from peers: "));
}

QCoro::Task<void> SourceRecordsNotifier::_dropFilesIndex(QString accountId) {
    co_await loggedStep(container_->read(accountCleanupProvider)->dropFilesIndex(accountId),
                        QStringLiteral("[Sources] Could not clear the files index of ") + accountId + QStringLiteral(": "));
}

QCoro::Task<void> SourceRecordsNotifier::_closeRemovedFilesAccount(QString accountId) {
    co_await loggedStep(container_->read(accountCleanupProvider)->closeRemovedFilesAccount(accountId),
                        QStringLiteral("[Sources] Could not close the connections of ") + accountId + QStringLiteral(": "));
}

QCoro::Task<void> SourceRecordsNotifier::_dropCollectionSync(QStringList sourceIds, bool legacy) {
    co_await loggedStep(container_->read(accountCleanupProvider)->deleteCollectionSyncFor(sourceIds, legacy),
                        QStringLiteral("[Sources] Could not clear collection sync entries: "));
}

// Works through the ids on a best-effort basis: failures are logged and never reach the caller.
// self keeps the notifier alive through the awaits.
QCoro::Task<void> SourceRecordsNotifier::_deleteDownloads(QStringList accountIds) {
    if (accountIds.isEmpty()) co_return;
    auto self = shared<SourceRecordsNotifier>();
    std::shared_ptr<AccountDownloads> downloads;
    try {
        auto cleanup = container_->read(accountCleanupProvider);
        auto* timers = container_->read(timerFactoryProvider);
        // The wait for the service is bounded by downloadLookupTimeout. On a timeout or failure
        // the downloads stay and the removal still ends normally.
        downloads = co_await withTimeout(cleanup->downloadService(), downloadLookupTimeout, *timers);
    } catch (...) {
        logFailure(QStringLiteral("[sources] Download manager unavailable: "), std::current_exception());
        co_return;
    }
    if (!downloads) co_return;
    for (const auto& accountId : accountIds) {
        // Other operations may have run since the removal. If an account with this id is back, its
        // downloads are kept.
        if (self->_record(accountId)) continue;
        // Caught for each account, so one failure does not keep the others' downloads from being
        // deleted.
        try {
            co_await downloads->deleteAccountDownloads(accountId);
        } catch (...) {
            logFailure(QStringLiteral("[sources] Could not delete downloads of ") + accountId + QStringLiteral(": "),
                       std::current_exception());
        }
    }
}

const Provider<std::shared_ptr<AccountCleanup>> accountCleanupProvider{
    "accountCleanupProvider", [](Ref) { return std::make_shared<AccountCleanup>(); }};

// False unless overridden, which leaves the filter in _webOnly and the refusal in doPutAccount
// switched off.
const Provider<bool> isWebProvider{"isWebProvider", [](Ref) { return false; }};

const AsyncNotifierProvider<SourceRecordsNotifier> sourceRecordsProvider{"sourceRecordsProvider"};

}  // namespace tavro
