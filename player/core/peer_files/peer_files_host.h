#pragma once

// The lending side of file sharing between paired devices: which accounts
// are lent, the manifest and index pages members ask for, the grants the
// native library asks for before it relays a read, and the list of members
// the library lets read.
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/peer_files/peer_files_pages.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/async/coalesced_runner.h"
#include "player/foundation/state/provider.h"

#include <QHash>
#include <QList>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class FileLibraryIndex;
class FileSystemBackend;

// The peer-files facet of the peer service; every operation goes to it as is.
class P2pPeerFilesTransport {
public:
    explicit P2pPeerFilesTransport(std::shared_ptr<P2pService> p2p) : p2p_(std::move(p2p)) {}

    void respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response);
    void respondPeerFileGrant(const QString& grantId, const BridgePeerFileGrantAnswer& answer);
    QCoro::Task<void> invalidatePeerFileGrants(QString accountId);
    QCoro::Task<void> setPeerFilesMembers(QStringList nodeIds);
    QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString nodeId, BridgePeerFilesRequest request);
    QCoro::Task<std::shared_ptr<P2pRangeStream>> openRangeStream(QString pathToken, QString nodeId, QString sessionId);
    bool isConnectedToPeer(const QString& nodeId) const;
    QCoro::Task<void> dial(QString endpointAddrJson);
    // Emits peerFilesRequest, peerFileGrantRequest and peerConnected; none
    // without a peer service.
    P2pService* events() const { return p2p_.get(); }

private:
    std::shared_ptr<P2pService> p2p_;
};

// File accounts that are not borrowed from a peer, in registry order.
std::vector<SourceAccountRecord> sharedFilesAccounts(const std::vector<SourceAccountRecord>& records);
// Those of them none of whose servers is hidden: the ones members may borrow.
std::vector<SourceAccountRecord> lentFilesAccounts(const std::vector<SourceAccountRecord>& records);
bool hasHiddenServer(const SourceAccountRecord& record);
// The same storage set up on two devices gives the same key; none for local
// folders and accounts without a connection.
std::optional<QString> filesDedupeKey(const SourceAccountRecord& record);
// "local", "smb", "s3" or "webdav" by the account id's form.
QString peerFilesKind(const QString& accountId);

struct PeerFilesHostDeps {
    std::shared_ptr<P2pPeerFilesTransport> transport;
    std::shared_ptr<PeerSyncService> sync;
    std::shared_ptr<PeerFilesRevisions> revisions;
    // The source registry's accounts; empty while it has not loaded.
    std::function<std::vector<SourceAccountRecord>()> storedAccounts;
    std::function<std::shared_ptr<FileLibraryIndex>(const QString& accountId)> indexOf;
    // The backend of the account's owner-profile files source; none without one.
    std::function<std::shared_ptr<FileSystemBackend>(const QString& accountId)> backendOf;
};

class P2pPeerFilesHost final : public PeerFilesHost, public std::enable_shared_from_this<P2pPeerFilesHost> {
public:
    explicit P2pPeerFilesHost(PeerFilesHostDeps deps);
    ~P2pPeerFilesHost() override;

    void start() override;
    QCoro::Task<void> bumpRevision(QString accountId) override;
    QList<BridgeWireSharedAccount> manifestAccounts() const override;
    void dispose() override;

    // Sends the group's active members to the library unless they are the
    // list last sent; a push asked for while one runs makes it run again.
    QCoro::Task<void> pushMembers();
    // Each request is answered once, whatever happens.
    QCoro::Task<void> answerRequest(BridgeInboundPeerFilesRequest request);
    QCoro::Task<void> answerGrant(BridgePeerFileGrantRequest request);

private:
    BridgePeerFilesResponse respond(const BridgeInboundPeerFilesRequest& request) const;
    std::optional<SourceAccountRecord> lentAccount(const QString& accountId) const;
    // The account's index as lent at its current revision: kept while the
    // revision, the index and its files stay, so a pull of many pages sorts
    // the index once.
    std::shared_ptr<const LentIndex> lentIndex(const QString& accountId) const;
    QCoro::Task<void> pushOnce();

    struct KeptIndex {
        quint64 revision = 0;
        std::shared_ptr<FileLibraryIndex> index;
        std::shared_ptr<const LentIndex> lent;
    };

    PeerFilesHostDeps deps_;
    mutable QHash<QString, KeptIndex> kept_;
    bool started_ = false;
    QList<QMetaObject::Connection> subscriptions_;
    std::optional<QStringList> lastPushed_;
    CoalescedRunner push_;
};

// The host of the process over the peer service, the peer sync service, the
// revisions, the source registry, the file indexes and the file sources.
std::shared_ptr<PeerFilesHost> _buildPeerFilesHost(Ref ref);

}  // namespace tavro
