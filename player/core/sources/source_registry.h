#pragma once

// The registry of configured sources: the last loaded snapshot of the source
// store and every change to the configured accounts. All changes run one
// after another in call order; each writes the store and reloads the whole
// snapshot, so the published state is always what the store holds.
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/state/notifier.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace tavro {

// Downloads of removed accounts (the download service plugs in here).
class AccountDownloads {
public:
    virtual ~AccountDownloads() = default;
    virtual QCoro::Task<void> deleteAccountDownloads(QString accountId) = 0;
};

// What removing an account touches outside this subsystem: files lent to
// paired devices (cached queries are dropped here), the file library index, pooled native SMB connections,
// collection auto-sync entries and downloads. The owners of those services
// override `accountCleanupProvider`; the default touches nothing.
class AccountCleanup {
public:
    virtual ~AccountCleanup() = default;
    // The peer-files host's bumpRevision.
    virtual QCoro::Task<void> forgetPeerFiles(QString accountId) { co_return; }
    virtual QCoro::Task<void> dropFilesIndex(QString accountId) { co_return; }
    virtual QCoro::Task<void> closeRemovedFilesAccount(QString accountId) { co_return; }
    virtual QCoro::Task<void> deleteCollectionSyncFor(QStringList sourceIds, bool includeLegacy) { co_return; }
    // The download service once it is ready; none when there is none.
    virtual QCoro::Task<std::shared_ptr<AccountDownloads>> downloadService() {
        co_return std::shared_ptr<AccountDownloads>();
    }
};

extern const Provider<std::shared_ptr<AccountCleanup>> accountCleanupProvider;

// True in the web build, where only own-server accounts can work.
extern const Provider<bool> isWebProvider;

class SourceRecordsNotifier : public AsyncNotifier<SourceSnapshot> {
public:
    static constexpr std::chrono::seconds downloadLookupTimeout{5};

    using ServersTransform = std::function<std::vector<SourceServer>(const std::vector<SourceServer>&)>;
    using RecordTransform =
        std::function<QCoro::Task<std::optional<SourceAccountRecord>>(SourceAccountRecord)>;

    QCoro::Task<SourceSnapshot> build() override;

    QCoro::Task<void> putAccount(SourceAccountRecord record, bool replaceOnly = false);
    QCoro::Task<void> updateServers(QString accountId, ServersTransform transform);
    QCoro::Task<std::optional<SourceAccountRecord>> updateRecord(QString accountId, RecordTransform transform);
    QCoro::Task<void> markNeedsReauth(QString accountId);
    // Never fails; a store failure is logged.
    QCoro::Task<void> setActive(SourceId id);
    QCoro::Task<void> setIncludedInAllServers(SourceId id, bool included);
    QCoro::Task<void> setServerLock(QString accountId, QString serverId, SourceLock lock);
    QCoro::Task<void> removeAccount(QString accountId);
    // Removes every account with a locked or hidden server; answers their ids.
    QCoro::Task<QStringList> removeLockedAccounts();

private:
    template <typename F>
    auto _serialise(F op) {
        return chain_->run(std::move(op));
    }
    QCoro::Task<void> _write(std::function<QCoro::Task<void>(SourceStore&)> mutate);
    std::optional<SourceSnapshot> _current() const;
    std::optional<SourceAccountRecord> _record(const QString& accountId) const;
    SourceSnapshot _webOnly(SourceSnapshot snapshot) const;
    QCoro::Task<std::shared_ptr<SourceStore>> store();

    QCoro::Task<void> doPutAccount(SourceAccountRecord record, bool replaceOnly);
    QCoro::Task<void> doUpdateServers(QString accountId, ServersTransform transform);
    QCoro::Task<std::optional<SourceAccountRecord>> doUpdateRecord(QString accountId, RecordTransform transform);
    QCoro::Task<void> doMarkNeedsReauth(QString accountId);
    QCoro::Task<void> doSetActive(SourceId id);
    QCoro::Task<void> doSetIncludedInAllServers(SourceId id, bool included);
    QCoro::Task<void> doSetServerLock(QString accountId, QString serverId, SourceLock lock);
    QCoro::Task<void> doRemoveAccount(QString accountId);
    QCoro::Task<QStringList> doRemoveLockedAccounts();

    QCoro::Task<bool> _isLegacyTavroAccount(QString accountId);
    QCoro::Task<void> _removeWithChoices(SourceStore& store, QString accountId);
    QCoro::Task<void> _dropAllServersChoices(SourceStore& store, QString accountId);
    QCoro::Task<void> _dropCache(QString accountId);
    QCoro::Task<void> _forgetPeerFiles(QString accountId);
    QCoro::Task<void> _dropFilesIndex(QString accountId);
    QCoro::Task<void> _closeRemovedFilesAccount(QString accountId);
    QCoro::Task<void> _dropCollectionSync(QStringList sourceIds, bool legacy);
    QCoro::Task<void> _deleteDownloads(QStringList accountIds);

    std::shared_ptr<SerialChain> chain_ = std::make_shared<SerialChain>();
    ProviderContainer* container_ = nullptr;
    bool web_ = false;
};

extern const AsyncNotifierProvider<SourceRecordsNotifier> sourceRecordsProvider;

}  // namespace tavro
