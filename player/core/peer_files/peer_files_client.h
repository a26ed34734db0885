#pragma once

// The borrowing side of file sharing between paired devices: asks every
// member for the accounts it lends, pulls the index of each one whose
// revision moved, keeps the copies in the store and publishes the borrowed
// accounts, from which the file-source layer builds read-only file sources.
#include "player/core/peer_files/peer_files_host.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

class FilesMediaInfoCache;

struct PeerFilesClientDeps {
    std::shared_ptr<P2pPeerFilesTransport> transport;
    std::shared_ptr<PeerSyncService> sync;
    std::shared_ptr<PeerFilesStore> store;
    std::shared_ptr<FilesMediaInfoCache> mediaInfo;  // may be none
    // The group secret's proof for this device's node; none without a group.
    std::function<std::optional<QString>()> proof;
    // This device's accounts; none while the source registry has not loaded.
    std::function<std::optional<std::vector<SourceAccountRecord>>()> storedRecords;
    // Completes once the source registry has loaded.
    std::function<QCoro::Task<void>()> recordsLoaded;
    TimerFactory* timers = &TimerFactory::system();
};

class P2pPeerFilesClient final : public PeerFilesClient {
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;
    static constexpr qint64 kMaxPullBytes = 256LL * 1024 * 1024;

    explicit P2pPeerFilesClient(PeerFilesClientDeps deps);
    ~P2pPeerFilesClient() override;

    PeerSharedAccounts accounts() const override { return published_; }
    QCoro::Task<void> refresh(std::optional<QString> nodeId) override;
    void start() override;
    // The start itself: the first call sweeps, restores the stored copies,
    // subscribes, waits for the local accounts and refreshes every member.
    QCoro::Task<void> run();
    void dispose() override;
    // The source registry changed.
    void localAccountsChanged();

private:
    struct Copy {
        QString nodeId;
        BridgeWireSharedAccount account;
    };
    enum class Pull { done, stale, revoked, failed };
    struct Manifest {
        bool revoked = false;
        QList<BridgeWireSharedAccount> accounts;
    };

    QCoro::Task<void> kick();
    QCoro::Task<void> drain(Completer done);
    QCoro::Task<void> refreshOnce(std::optional<QSet<QString>> nodes);
    QCoro::Task<void> refreshMember(QString node, std::optional<QSet<QString>> localKeys);
    QCoro::Task<Manifest> manifest(QString node, QString proof);
    // Whether another attempt is asked for.
    QCoro::Task<bool> apply(QString node, QString proof, QList<BridgeWireSharedAccount> announced,
                            std::optional<QSet<QString>> localKeys);
    QCoro::Task<Pull> pull(QString node, QString proof, QString localId, BridgeWireSharedAccount account);
    QCoro::Task<void> drop(QString localId);
    QCoro::Task<void> dropNode(QString node);
    void publish();
    std::optional<QSet<QString>> localKeys() const;
    bool alive() const { return !disposed_; }

    PeerFilesClientDeps deps_;
    PeerSharedAccounts published_;
    std::map<QString, Copy> copies_;  // by local id
    QSet<QString> dropping_;
    std::optional<QSet<QString>> lastLocalKeys_;
    bool started_ = false;
    bool disposed_ = false;
    std::optional<Completer> drain_;
    bool leavePending_ = false;
    bool fullPending_ = false;
    QSet<QString> pendingNodes_;  // lower case
    QList<QMetaObject::Connection> subscriptions_;
};

// The client of the process; fails to build when the box "peer_files_index"
// is not open (its store fails).
std::shared_ptr<PeerFilesClient> _buildPeerFilesClient(Ref ref);

}  // namespace tavro
