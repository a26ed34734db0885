#pragma once

// File sources lent by paired devices. The peer-files client pulls, from
// each group member, the accounts it shares and a copy of each one's file
// library index; this file turns those lent accounts into ordinary file
// sources here: a local account id, a synthetic Source, the published list
// for the source registry, the pulled index of an account, the stream of
// peer connections, and a refresh of the lenders before a screen reloads.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/state/notifier.h"
#include "player/native_client/generated/bridge_types.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavro {

class FileLibraryIndex;
class ProviderContainer;

// One account a paired device lends.
struct PeerSharedAccount {
    QString nodeId;
    QString deviceName;
    BridgeWireSharedAccount account;

    QString localAccountId() const { return peerFilesAccountId(nodeId, account.accountId); }

    friend bool operator==(const PeerSharedAccount&, const PeerSharedAccount&) = default;
};
using PeerSharedAccounts = QList<PeerSharedAccount>;

// The peer-files client: publishes the lent accounts whose copy is stored and
// whose lender is a known member, and pulls fresh copies on request. Until
// the peer link provides its client, the list stays empty.
class PeerFilesClient : public QObject {
    Q_OBJECT
public:
    virtual PeerSharedAccounts accounts() const { return {}; }
    // Queues a fresh pull of one node's accounts (every node's without one)
    // and joins the drain of pending pulls.
    virtual QCoro::Task<void> refresh(std::optional<QString> nodeId) { co_return; }
    // Sweeps leftovers, restores the stored lent accounts and starts
    // following the roster.
    virtual void start() {}
    virtual void dispose() {}

Q_SIGNALS:
    void accountsChanged();
    // A lender answered this device's request for what it lends: the
    // lender is reachable.
    void lenderAnswered(const QString& nodeId);
};

// A lent account as stored: its local id, its lender and what it announced.
struct StoredPeerFilesAccount {
    QString localId;
    QString nodeId;
    BridgeWireSharedAccount account;
    friend bool operator==(const StoredPeerFilesAccount&, const StoredPeerFilesAccount&) = default;
};

// Pulled copies of other devices' indexes, one per lent account. The base
// stores nothing.
class PeerFilesStore : public QObject {
    Q_OBJECT
public:
    // The index of the account's current copy; none when nothing is stored.
    virtual std::shared_ptr<FileLibraryIndex> index(const QString& accountId) {
        Q_UNUSED(accountId);
        return nullptr;
    }
    // The revision of the copy in use; none before the first pull.
    virtual std::optional<quint64> pulledRevision(const QString& localId) const {
        Q_UNUSED(localId);
        return std::nullopt;
    }
    virtual QCoro::Task<void> saveAccount(QString localId, QString nodeId, BridgeWireSharedAccount account) {
        Q_UNUSED(localId);
        Q_UNUSED(nodeId);
        Q_UNUSED(account);
        co_return;
    }
    virtual QList<StoredPeerFilesAccount> storedAccounts() const { return {}; }
    // Puts a whole pulled index in place of the account's copy; readers see
    // the old copy until the last record is written.
    virtual QCoro::Task<void> replace(QString localId, quint64 revision, QList<BridgeWireIndexPage> pages) {
        Q_UNUSED(localId);
        Q_UNUSED(revision);
        Q_UNUSED(pages);
        co_return;
    }
    virtual QCoro::Task<void> remove(QString localId) {
        Q_UNUSED(localId);
        co_return;
    }
    // Deletes what interrupted replaces left behind.
    virtual QCoro::Task<void> sweep() { co_return; }

Q_SIGNALS:
    void changed();
};

// Node ids of peers as they connect.
class PeerConnections : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void connected(const QString& nodeId);
};

extern const Provider<std::shared_ptr<PeerFilesClient>> peerFilesClientProvider;
// Fails to build when the box "peer_files_index" is not open.
extern const Provider<std::shared_ptr<PeerFilesStore>> peerFilesStoreProvider;
extern const Provider<std::shared_ptr<PeerConnections>> peerConnectedProvider;
// The storage backend of a lent account (the peer link's backend plugs in
// here); until then nothing can be read.
using PeerFilesBackendBuilder = std::function<std::shared_ptr<FileSystemBackend>(Ref, const Source&)>;
extern const Provider<PeerFilesBackendBuilder> peerFilesBackendBuilderProvider;
// Drops the streaming-proxy target held for a lender that lends nothing any
// more (the peer link's backend plugs in here).
extern const Provider<std::function<void(const QString& nodeId)>> peerFilesReleaseHostProvider;

bool isPeerFilesSource(const Source& source);
// The Source of one lent account: "<lent id>:owner:<lent id>", named
// "<device> · <account>", the lender's node id as machine identifier.
Source peerFilesSource(const PeerSharedAccount& shared);

class PeerFilesAccountsNotifier : public Notifier<PeerSharedAccounts> {
public:
    PeerSharedAccounts build() override;

private:
    void changed(const PeerSharedAccounts& next);
    QMetaObject::Connection connection_;
};
extern const NotifierProvider<PeerFilesAccountsNotifier> peerFilesAccountsProvider;

// The lent sources, in the published order.
extern const Provider<SourceList> lentFilesSourcesProvider;

// What the application's root container installs so that the list of all
// sources holds the lent ones.
Override peerFilesSourcesOverride();

// The pulled index of a lent account, rebuilt whenever the store reports a
// change; none when no copy is stored.
extern const ProviderFamily<Provider<std::shared_ptr<FileLibraryIndex>>, QString> peerFilesIndexProvider;

// Asks the lenders of the given sources for fresh copies and waits for them
// at most 5 s; does nothing when none of them is lent.
QCoro::Task<void> refreshPeerFilesSources(ProviderContainer& container, QList<SourceId> sourceIds);

}  // namespace tavro
