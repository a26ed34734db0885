/*
 * Stands in for the network, the device group, storage and the proxy, so that file sharing between
 * devices can be tested in one process. Peers made with the same net find each other in its map: a
 * request is emitted as a signal on the target, and the target's response completes the sender's
 * wait through the shared pending answers. The other doubles return what a test put in their
 * public fields or record the calls they get. Errors are set through those fields too, so a test
 * can make a single step fail.
 */
#pragma once

// Devices of one process for the file-sharing tests: a peer link whose
// requests reach the other device's handlers by node id, a group whose
// members, proofs and revocations are set by hand, storage backends with
// scripted answers, and a streaming proxy that records its targets.
#include "player/core/p2p/media_proxy.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/index/index_records.h"
#include "player/domain/source_account_record.h"
#include "tests/support/pending_answers.h"

#include <QMetaMethod>

#include <map>
#include <memory>
#include <set>
#include <variant>

namespace tavro::test {

inline const QString kSmbId = QStringLiteral("s0123456789abcdef");

// A file account with one owner profile and one server.
inline SourceAccountRecord filesAccount(const QString& id, const QString& name, const std::vector<QUrl>& connections = {},
                                        SourceLock lock = SourceLock::none) {
    // The server takes the account's id as its own, so the lock, which is keyed by server id, is
    // entered under the same text.
    const QString owner = QStringLiteral("owner");
    SourceServer server;
    server.id = id;
    server.accountId = id;
    server.profileId = owner;
    server.name = name;
    for (const QUrl& url : connections) server.connections.push_back(ServerConnection{url, true, false});
    SourceAccountRecord::LockMap locks;
    if (lock != SourceLock::none) locks[id] = lock;
    return SourceAccountRecord(ProviderAccount{id, SourceKind::files, name, id, owner, false}, 1,
                               {SourceProfile{owner, id, QStringLiteral("Owner"), true, false}}, {server}, std::nullopt,
                               locks);
}

// A video under the root "r1".
inline IndexedFile video(const QString& path, std::vector<QString> sidecars = {}) {
    // Size and times are fixed and the key comes from root and path, so equal arguments give equal
    // records.
    IndexedFile file;
    file.key = fileKeyOf(QStringLiteral("r1"), path);
    file.rootId = QStringLiteral("r1");
    file.path = path;
    file.size = 1000;
    file.modified = fileTimeFromMs(0);
    file.firstSeen = fileTimeFromMs(0);
    file.sidecars = std::move(sidecars);
    return file;
}

// Shared by the linked peers. The map holds plain pointers, which each peer enters on construction
// and takes out on destruction.
class LinkedFilesPeer;
struct FilesNet {
    std::map<QString, LinkedFilesPeer*> peers;
    PendingAnswers<BridgePeerFilesResponse> pending;
};

// A range answer that only has a status.
class StatusStream final : public P2pRangeStream {
public:
    explicit StatusStream(quint16 status) { header_.status = status; }
    const BridgeHlsResponseHeader& header() const override { return header_; }
    // Ends at once: the body is empty whatever the status.
    QCoro::Task<std::optional<QByteArray>> nextChunk() override { co_return std::nullopt; }
    void cancel() override { ++cancels; }
    int cancels = 0;

private:
    BridgeHlsResponseHeader header_;
};

class LinkedFilesPeer final : public P2pService {
public:
    // The map has one place per id, so a second live peer with the same id would replace the
    // first, and the destruction of either would clear the entry.
    LinkedFilesPeer(std::shared_ptr<FilesNet> net, QString id) : net_(std::move(net)), id_(std::move(id)) {
        net_->peers[id_] = this;
    }
    ~LinkedFilesPeer() override { net_->peers.erase(id_); }

    std::optional<QString> nodeId() const override { return id_; }
    bool isConnectedToPeer(const QString&) const override { return connected; }
    QCoro::Task<void> dial(QString address) override {
        dialled << address;
        co_return;
    }
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>, std::optional<QString>) override {
        // The co_return after the throw makes this a coroutine, so the error arrives when the task
        // is awaited and not at the call itself.
        throw P2pConnectError(QStringLiteral("not here"));
        co_return Json();
    }
    QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString peer, BridgePeerFilesRequest request) override {
        // A local copy keeps the net alive should this peer be destroyed while it waits for the
        // answer.
        auto net = net_;
        // Counts every attempt, including those answered by the script and those that find no
        // target.
        ++sent;
        if (script) {
            if (auto answer = script(request)) co_return *answer;
        }
        // A target with no handler on its signal counts as unreachable; otherwise nobody would
        // answer and the wait below would not end.
        const auto target = net->peers.find(peer);
        if (target == net->peers.end() ||
            !target->second->isSignalConnected(QMetaMethod::fromSignal(&P2pService::peerFilesRequest)))
            throw P2pConnectError(QStringLiteral("unreachable: ") + peer);
        // Opened before the signal goes out, because a directly connected handler may respond
        // while the emit is still running.
        const QString requestId = net->pending.open();
        // The target sees this peer's id as the sender, together with the request id it must pass
        // back when it responds.
        Q_EMIT target->second->peerFilesRequest(BridgeInboundPeerFilesRequest{id_, requestId, request});
        co_return co_await net->pending.wait(requestId);
    }
    void respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response) override {
        // Recorded on the peer that responds, not on the one that asked.
        answers << response;
        net_->pending.answer(requestId, response);
    }
    void respondPeerFileGrant(const QString& grantId, const BridgePeerFileGrantAnswer& answer) override {
        grants[grantId] = answer;
    }
    QCoro::Task<void> setPeerFilesMembers(QStringList ids) override {
        // A failed push is counted as well, but leaves `members` at the last list that was
        // accepted.
        ++memberPushes;
        if (failMembers) throw std::runtime_error("host gone");
        members = ids;
        co_return;
    }
    QCoro::Task<void> invalidatePeerFileGrants(QString accountId) override {
        invalidated << accountId;
        co_return;
    }
    QCoro::Task<std::shared_ptr<P2pRangeStream>> openRangeStream(P2pRangeRequest request) override {
        // Recorded before the route is tested, so `reads` also holds requests that failed.
        reads.push_back(request);
        if (!readStatus) throw P2pConnectError(QStringLiteral("no route"));
        auto stream = std::make_shared<StatusStream>(*readStatus);
        // Kept after the caller lets go of it, so a test can still read how often the stream was
        // cancelled.
        lastStream = stream;
        co_return stream;
    }

    // The answer of this peer's own requests, before they reach the net;
    // none passes the request on.
    std::function<std::optional<BridgePeerFilesResponse>(const BridgePeerFilesRequest&)> script;
    bool connected = true;
    bool failMembers = false;
    // None makes opening a range stream throw; a value opens one with that status, error statuses
    // included.
    std::optional<quint16> readStatus;
    int sent = 0;
    int memberPushes = 0;
    QStringList members;
    QStringList invalidated;
    QStringList dialled;
    QList<BridgePeerFilesResponse> answers;
    std::map<QString, BridgePeerFileGrantAnswer> grants;
    std::vector<P2pRangeRequest> reads;
    std::shared_ptr<StatusStream> lastStream;

private:
    std::shared_ptr<FilesNet> net_;
    QString id_;
};

// The group as set by hand; a proof is good when it is "proof:" + the sender.
class HandGroup final : public PeerSyncService {
public:
    // Ids come out in the map's sorted order, not in the order they were added.
    QStringList activeMemberIds() const override {
        QStringList ids;
        for (const auto& [id, member] : known)
            if (!member.revoked && id != self) ids << id;
        return ids;
    }
    // For "n1" just "proof:n1" passes, and only while "n1" is known and not revoked.
    bool authorizes(const QString& nodeId, const QString& proof) const override {
        const auto member = knownMember(nodeId);
        return member && !member->revoked && proof == QStringLiteral("proof:") + nodeId;
    }
    // Revoked members are returned too, with their flag set, so that callers can tell revoked from
    // unknown.
    std::optional<PeerMember> knownMember(const QString& nodeId) const override {
        const auto found = known.find(nodeId);
        if (found == known.end()) return std::nullopt;
        return found->second;
    }
    void notifyLocalMutation() override { ++nudges; }

    // Adding a known id again overwrites it, which is how a test revokes a member or restores one.
    // No signal is sent until the test calls changed().
    void add(const QString& id, bool revoked = false) {
        known[id] = PeerMember{id, QStringLiteral("Device ") + id, QStringLiteral("linux"), std::nullopt, 1, revoked};
    }
    void changed() { Q_EMIT stateChanged(); }
    void left() { Q_EMIT leftGroup(); }

    QString self;
    std::map<QString, PeerMember> known;
    int nudges = 0;
};

// Answers each path as scripted: a file to play, or a failure.
class ScriptedBackend final : public FileSystemBackend {
public:
    QCoro::Task<QList<FileEntry>> list(QString) override { co_return {}; }
    QCoro::Task<std::optional<FileEntry>> stat(QString) override { co_return std::nullopt; }
    QCoro::Task<void> probe() override { co_return; }
    QCoro::Task<PlayableFile> playable(QString path) override {
        // Looked up by exact path on each call, so a test may add or clear a failure between two
        // calls.
        if (auto failure = failures.find(path); failure != failures.end()) throw failure->second;
        // The path is appended as it stands, without percent-encoding, and each file gets the same
        // headers.
        co_return PlayableFile{QStringLiteral("https://store.test/") + path, headers};
    }
    std::map<QString, BackendFailure> failures;
    QMap<QString, QString> headers;
};

// Holds targets per owner and says which it started and stopped.
class RecordingProxy final : public MediaProxy {
public:
    QCoro::Task<void> start(ProxyOwner owner, QString target, QString peer, std::optional<QString>) override {
        // Thrown before anything is recorded, so `started` lists just the starts that succeeded.
        if (failStart) throw std::runtime_error("no port");
        started.push_back({owner, target, peer});
        co_return;
    }
    void stop(ProxyOwner owner, const QString& target) override { stopped.push_back({owner, target}); }
    QCoro::Task<void> release(ProxyOwner) override { co_return; }
    // Depends on the target alone, so it gives a URL even for a target that was not started.
    QString targetBaseUrl(const QString& target) const override {
        return QStringLiteral("http://127.0.0.1:4000/t/") + target;
    }
    struct Start {
        ProxyOwner owner;
        QString target;
        QString peer;
    };
    bool failStart = false;
    std::vector<Start> started;
    std::vector<std::pair<ProxyOwner, QString>> stopped;
};

}  // namespace tavro::test
