#pragma once

// The peer sync over the peer link. Each exchange with a member sends what
// landed here since the member's watermark and takes back what landed there
// since the member's clock at the last answer; the store decides every
// conflict. Pairing hands the group secret, the roster and every record to a
// device that shows the right code within five minutes.
#include "player/core/backup/backup_pairing_hooks.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/peer_sync/peer_group_secret.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider_container.h"
#include "player/native_client/generated/bridge_types.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class P2pService;
class RelayApiClient;

// The peer-sync facet of the peer service; every operation goes to it as is.
// Without a peer service, initialize fails and so does every request.
class P2pPeerSyncTransport {
public:
    explicit P2pPeerSyncTransport(std::shared_ptr<P2pService> p2p) : p2p_(std::move(p2p)) {}

    QCoro::Task<void> initialize();
    // This node's id as far as it is known (P2pService::ownNodeId).
    std::optional<QString> nodeId() const;
    // The host's address now, else the last one it reported.
    QCoro::Task<std::optional<QString>> nodeAddr();
    QCoro::Task<void> addAddressHint(QString endpointAddrJson);
    QCoro::Task<void> dial(QString endpointAddrJson);
    QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString nodeId, BridgePeerSyncRequest request);
    void respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response);
    // Emits peerSyncRequest and peerConnected; none without a peer service.
    P2pService* events() const { return p2p_.get(); }

private:
    std::shared_ptr<P2pService> p2p_;
};

// Applies what an exchange changed to the live file sources: (changed watch
// keys, changed pin keys).
using PeerRemoteChanges = std::function<QCoro::Task<void>(QSet<QString> watchKeys, QSet<QString> pinKeys)>;

struct PeerSyncServiceDeps {
    std::shared_ptr<PeerSyncStore> store;
    NativeAuthStorage storage;
    std::shared_ptr<P2pPeerSyncTransport> transport;
    std::shared_ptr<RelayApiClient> relay;
    std::shared_ptr<BackupPairingHooks> hooks;
    PeerRemoteChanges remoteChanges;
    std::function<QString()> deviceName;  // none: the name stays "Tavro Player"
    Clock* clock = &Clock::system();
    TimerFactory* timers = &TimerFactory::system();
};

class P2pPeerSyncService final : public PeerSyncService {
    Q_OBJECT
public:
    static constexpr auto kSecretKey = "peer_group/secret";
    static constexpr qint64 kCooldownMs = 60'000;
    static constexpr qint64 kOfferLifetimeMs = 300'000;

    explicit P2pPeerSyncService(PeerSyncServiceDeps deps);
    ~P2pPeerSyncService() override;

    QCoro::Task<void> start() override;
    void dispose() override;
    QCoro::Task<void> syncAll(std::optional<QString> exceptPeer = std::nullopt, bool ignoreCooldown = false) override;
    void notifyLocalMutation() override;
    bool isPaired() const override;
    QStringList activeMemberIds() const override;
    bool authorizes(const QString& nodeId, const QString& proof) const override;
    std::optional<PeerMember> knownMember(const QString& nodeId) const override;
    QCoro::Task<void> leaveGroup() override;
    QCoro::Task<void> revokePeer(QString nodeId) override;

    std::optional<ActivePairingOffer> activeOffer() const override { return offer_; }
    QCoro::Task<ActivePairingOffer> startPairingOffer() override;
    QCoro::Task<void> cancelPairingOffer() override;
    bool pairingCodesAvailable() const override;
    QCoro::Task<void> pairWithCode(QString code) override;
    QCoro::Task<void> pairWithQr(QString qrText) override;

    QString deviceName() const override { return deviceName_; }
    std::optional<PeerGroupSecret> groupSecret() const { return secret_; }

    // Six characters from the 31 that cannot be mistaken for one another.
    static QString generateCode();
    // Without white space and hyphens, upper case.
    static QString normalizeCode(const QString& code);

private:
    QString selfId() const;
    qint64 now() const { return deps_.clock->nowMs(); }
    std::vector<PeerMember> roster() const;
    QCoro::Task<void> syncWithPeer(PeerMember member);
    // State changed, merged keys to the file sources, then a pass to the others.
    QCoro::Task<void> afterExchange(QString peer, PeerMergeResult merged, bool rosterChanged);
    void onInbound(const BridgeInboundPeerSyncRequest& request);
    using Reply = std::function<void(const BridgePeerSyncResponse&)>;
    QCoro::Task<void> handleSyncRequest(QString peer, Reply reply, BridgePeerSyncRequest::Sync sync);
    QCoro::Task<void> handlePairRequest(QString peer, QString source, Reply reply, BridgePeerSyncRequest::Pair pair);
    QCoro::Task<void> completePairHandshake(QString code, QString hostAddr, QString hostNodeId);
    QCoro::Task<PeerGroupSecret> ensureSecret();
    // Forgets the offer and deletes its claim at the relay.
    void withdrawOffer(bool announce);
    void putCooldown(const QString& nodeId) { cooldown_[nodeId.toLower()] = now(); }

    PeerSyncServiceDeps deps_;
    QString deviceName_ = QStringLiteral("Tavro Player");
    std::optional<PeerGroupSecret> secret_;
    std::optional<ActivePairingOffer> offer_;
    std::unique_ptr<Timer> offerTimer_;
    // Wrong codes for the shown offer, by sender node id in lower case and by
    // the address the request came from (node keys cost nothing to make): a
    // node or an address is shut out after its fifth, and the offer goes
    // once five addresses have missed, so one stranger, with as many keys as
    // it likes, cannot end it for the one it is meant for.
    struct WrongCodes {
        QHash<QString, int> byNode;
        QHash<QString, int> bySource;
        void clear() {
            byNode.clear();
            bySource.clear();
        }
    };
    WrongCodes wrongCodes_;
    std::unique_ptr<Timer> mutationTimer_;
    QHash<QString, qint64> cooldown_;  // by node id in lower case
    int generation_ = 0;
    bool leaving_ = false;
    bool disposed_ = false;
    QList<QMetaObject::Connection> subscriptions_;
};

// Brings merged changes to the given file sources: pins to the sources that
// are this device's own, and fresh reads of the watch state to all of them.
class FilesMediaSource;
QCoro::Task<void> applyRemoteFilesChanges(QSet<QString> changedPinKeys, QSet<QString> changedWatchKeys,
                                          std::vector<std::shared_ptr<FilesMediaSource>> sources,
                                          std::shared_ptr<PeerSyncStore> store);

// The service of the process over the peer service, the persistent store and
// the live file sources.
std::shared_ptr<PeerSyncService> _buildPeerSyncService(Ref ref);
// That service, and local changes of the file sources noted to it.
std::vector<Override> peerSyncOverrides();

}  // namespace tavro
