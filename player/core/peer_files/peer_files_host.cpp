/*
 * Lends the stored files accounts to peers: it answers their requests for a manifest, for index
 * pages and for a grant to read one file. Signals from the P2P service reach the host, which
 * checks the request against the sync service and the lent accounts and replies through the
 * transport wrapper. The manifest gives each account's revision, an index page is served only for
 * the current revision, and a grant only for a path the lent index holds. Revisions and the kept
 * indexes are shared by these paths, so a change to an account must go through the revision bump.
 * The host also sends the list of active members to the transport whenever the sync state changes.
 */
#include "player/core/peer_files/peer_files_host.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_queries.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/source_registry.h"
#include "player/core/peer_files/peer_files_log.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

namespace tavro {

using peer_files::currentError;

namespace {

// Flattens the connections in server order. filesDedupeKey takes the front one as its fallback, so
// the order affects the key.
std::vector<ServerConnection> connectionsOf(const SourceAccountRecord& record) {
    std::vector<ServerConnection> all;
    for (const SourceServer& server : record.servers())
        all.insert(all.end(), server.connections.begin(), server.connections.end());
    return all;
}

}  // namespace

// Without a service the answer is dropped quietly, as there is no link to send it on.
void P2pPeerFilesTransport::respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response) {
    if (p2p_) p2p_->respondToPeerFiles(requestId, response);
}

void P2pPeerFilesTransport::respondPeerFileGrant(const QString& grantId, const BridgePeerFileGrantAnswer& answer) {
    if (p2p_) p2p_->respondPeerFileGrant(grantId, answer);
}

QCoro::Task<void> P2pPeerFilesTransport::invalidatePeerFileGrants(QString accountId) {
    // The pointer is copied into the coroutine frame before the await, so nothing after the
    // suspension reads this wrapper, which may be gone by then. The other coroutines of this class
    // do the same.
    auto p2p = p2p_;
    if (p2p) co_await p2p->invalidatePeerFileGrants(std::move(accountId));
}

QCoro::Task<void> P2pPeerFilesTransport::setPeerFilesMembers(QStringList nodeIds) {
    auto p2p = p2p_;
    if (p2p) co_await p2p->setPeerFilesMembers(std::move(nodeIds));
}

// Unlike the calls that return nothing to the caller, this one can't treat a missing service as
// done: there is no response to hand back, so it throws P2pConnectError.
QCoro::Task<BridgePeerFilesResponse> P2pPeerFilesTransport::sendPeerFiles(QString nodeId, BridgePeerFilesRequest request) {
    auto p2p = p2p_;
    if (!p2p) throw P2pConnectError(QStringLiteral("the peer link is not available"));
    co_return co_await p2p->sendPeerFiles(std::move(nodeId), std::move(request));
}

QCoro::Task<std::shared_ptr<P2pRangeStream>> P2pPeerFilesTransport::openRangeStream(QString pathToken, QString nodeId,
                                                                                    QString sessionId) {
    auto p2p = p2p_;
    if (!p2p) throw P2pConnectError(QStringLiteral("the peer link is not available"));
    co_return co_await p2p->openRangeStream(
        P2pRangeRequest{std::move(nodeId), std::move(sessionId), std::move(pathToken), 0, 0, std::nullopt});
}

bool P2pPeerFilesTransport::isConnectedToPeer(const QString& nodeId) const {
    return p2p_ && p2p_->isConnectedToPeer(nodeId);
}

// Throws when there is no service, so a caller can't take a dial that never started for a finished
// one.
QCoro::Task<void> P2pPeerFilesTransport::dial(QString endpointAddrJson) {
    auto p2p = p2p_;
    if (!p2p) throw P2pConnectError(QStringLiteral("the peer link is not available"));
    co_await p2p->dial(std::move(endpointAddrJson));
}

// Accounts for which isPeerFilesAccountId holds are left out, so they are not lent on to further
// peers.
std::vector<SourceAccountRecord> sharedFilesAccounts(const std::vector<SourceAccountRecord>& records) {
    std::vector<SourceAccountRecord> shared;
    for (const SourceAccountRecord& record : records)
        if (record.account().kind == SourceKind::files && !isPeerFilesAccountId(record.account().id))
            shared.push_back(record);
    return shared;
}

// One hidden server is enough to hold back the whole account. A server with no entry in
// serverLocks counts as not locked.
bool hasHiddenServer(const SourceAccountRecord& record) {
    for (const SourceServer& server : record.servers())
        if (record.serverLocks().value(server.id, SourceLock::none) == SourceLock::hidden) return true;
    return false;
}

// The single filter for what peers may see: the manifest, the index pages and the grants all go
// through it. The loop moves records out of the temporary vector of copies, so the caller's
// records stay intact.
std::vector<SourceAccountRecord> lentFilesAccounts(const std::vector<SourceAccountRecord>& records) {
    std::vector<SourceAccountRecord> lent;
    for (SourceAccountRecord& record : sharedFilesAccounts(records))
        if (!hasHiddenServer(record)) lent.push_back(std::move(record));
    return lent;
}

// Gives no key for the local account or for an account without connections, as neither has an
// address to compare.
std::optional<QString> filesDedupeKey(const SourceAccountRecord& record) {
    const QString& id = record.account().id;
    if (id == kLocalFilesAccountId) return std::nullopt;
    const std::vector<ServerConnection> connections = connectionsOf(record);
    if (connections.empty()) return std::nullopt;
    if (isSmbAccountId(id)) {
        // The first connection with a host name wins over earlier ones with an IP literal. With an
        // IP literal first and a named host second, the key comes from the second; with IP
        // literals alone, it comes from the first.
        for (const ServerConnection& connection : connections)
            if (!isIpLiteral(connection.uri.host())) return normalizeSmbUrl(connection.uri);
        return normalizeSmbUrl(connections.front().uri);
    }
    if (isS3AccountId(id)) return tryNormalizeS3Url(connections.front().uri);
    return normalizeWebDavUrl(connections.front().uri);
}

// Any id that is not local, SMB or S3 counts as WebDAV, so a new account type needs its own branch
// here and in filesDedupeKey.
QString peerFilesKind(const QString& accountId) {
    if (accountId == kLocalFilesAccountId) return QStringLiteral("local");
    if (isSmbAccountId(accountId)) return QStringLiteral("smb");
    if (isS3AccountId(accountId)) return QStringLiteral("s3");
    return QStringLiteral("webdav");
}

P2pPeerFilesHost::P2pPeerFilesHost(PeerFilesHostDeps deps)
    : deps_(std::move(deps)), push_([this] { return pushOnce(); }) {}

P2pPeerFilesHost::~P2pPeerFilesHost() { dispose(); }

// Kept apart from the constructor because weak_from_this gives a usable pointer only once a
// shared_ptr owns the host. A second call does nothing, and as dispose leaves started_ set, a
// disposed host can't be started again.
void P2pPeerFilesHost::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<P2pPeerFilesHost> weak = weak_from_this();
    // With no event source the host gets no inbound requests, but the member list below is still
    // pushed.
    if (P2pService* events = deps_.transport->events()) {
        // The slot holds a weak pointer, so the connection does not keep the host alive, and a
        // signal that comes after its end is ignored.
        subscriptions_ << QObject::connect(events, &P2pService::peerFilesRequest, events,
                                           [weak](const BridgeInboundPeerFilesRequest& request) {
                                               if (auto self = weak.lock())
                                                   spawnGuarded(QStringLiteral("peer files request"),
                                                                self->answerRequest(request));
                                           });
        subscriptions_ << QObject::connect(events, &P2pService::peerFileGrantRequest, events,
                                           [weak](const BridgePeerFileGrantRequest& request) {
                                               if (auto self = weak.lock())
                                                   spawnGuarded(QStringLiteral("peer file grant"),
                                                                self->answerGrant(request));
                                           });
    }
    subscriptions_ << QObject::connect(deps_.sync.get(), &PeerSyncService::stateChanged, deps_.sync.get(), [weak] {
        if (auto self = weak.lock()) spawnGuarded(QStringLiteral("peer files members"), self->pushMembers());
    });
    // The first push does not wait for a state change, so members known at startup are sent too.
    spawnGuarded(QStringLiteral("peer files members"), pushMembers());
}

// Runs from the provider's dispose callback and again from the destructor. The second run finds
// both containers empty and does nothing.
void P2pPeerFilesHost::dispose() {
    for (const QMetaObject::Connection& connection : subscriptions_) QObject::disconnect(connection);
    subscriptions_.clear();
    kept_.clear();
}

// The kept index goes first, before any suspension, so a page asked for meanwhile is built afresh.
// The dependencies are copied to locals because the host may be destroyed while a call is awaited.
QCoro::Task<void> P2pPeerFilesHost::bumpRevision(QString accountId) {
    kept_.remove(accountId);
    auto revisions = deps_.revisions;
    auto transport = deps_.transport;
    auto sync = deps_.sync;
    try {
        // The revision moves before the grants are dropped. If the bump throws, the invalidation
        // is skipped, but members are still nudged below.
        co_await revisions->bump(accountId);
        co_await transport->invalidatePeerFileGrants(accountId);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] Revision bump for ") + accountId + QStringLiteral(" failed: ") +
                currentError());
    }
    // Members run a sync soon, and with it a refresh of their copies.
    try {
        sync->notifyLocalMutation();
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] Nudging members failed: ") + currentError());
    }
}

// Built from the stored accounts on each call, so a newly hidden or removed account is missing
// from the next manifest.
QList<BridgeWireSharedAccount> P2pPeerFilesHost::manifestAccounts() const {
    QList<BridgeWireSharedAccount> accounts;
    for (const SourceAccountRecord& record : lentFilesAccounts(deps_.storedAccounts())) {
        const QString& id = record.account().id;
        accounts << BridgeWireSharedAccount{id, peerFilesKind(id), record.account().displayName, filesDedupeKey(record),
                                            deps_.revisions->revision(id)};
    }
    return accounts;
}

std::optional<SourceAccountRecord> P2pPeerFilesHost::lentAccount(const QString& accountId) const {
    for (SourceAccountRecord& record : lentFilesAccounts(deps_.storedAccounts()))
        if (record.account().id == accountId) return std::move(record);
    return std::nullopt;
}

// Does not catch: a throw, such as lentIndex finding no index, ends in answerRequest, which then
// sends its preset answer.
BridgePeerFilesResponse P2pPeerFilesHost::respond(const BridgeInboundPeerFilesRequest& request) const {
    const QString& sender = request.peerId;
    // Checked before the proof, so a revoked member is told Revoked rather than NotAuthorized.
    if (const std::optional<PeerMember> member = deps_.sync->knownMember(sender); member && member->revoked)
        return BridgePeerFilesResponse::Revoked{};
    if (const auto* manifest = request.request.as<BridgePeerFilesRequest::Manifest>()) {
        if (!deps_.sync->authorizes(sender, manifest->authProof)) return BridgePeerFilesResponse::NotAuthorized{};
        return BridgePeerFilesResponse::Manifest{manifestAccounts()};
    }
    // Whatever is not a manifest request is taken as an index page and dereferenced unchecked. A
    // third request kind needs its own branch above this line.
    const auto& page = *request.request.as<BridgePeerFilesRequest::IndexPage>();
    if (!deps_.sync->authorizes(sender, page.authProof)) return BridgePeerFilesResponse::NotAuthorized{};
    // An account that is no longer lent gets the same answer as an outdated revision, and this is
    // settled before any index is built for it.
    if (!lentAccount(page.accountId)) return BridgePeerFilesResponse::StaleRevision{};
    if (page.revision != deps_.revisions->revision(page.accountId)) return BridgePeerFilesResponse::StaleRevision{};
    // No cursor means the start, and "20" gives 20. An empty string or "abc" fails the pattern and
    // leaves ok false; twenty nines pass the pattern but overflow 64 bits, so the conversion
    // clears ok. Each of these is answered with StaleRevision.
    quint64 cursor = 0;
    if (page.cursor) {
        static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
        bool ok = false;
        if (decimal.match(*page.cursor).hasMatch()) cursor = page.cursor->toULongLong(&ok);
        if (!ok) return BridgePeerFilesResponse::StaleRevision{};
    }
    PeerFilesIndexPage out = lentIndex(page.accountId)->page(cursor);
    return BridgePeerFilesResponse::IndexPage{std::move(out.page), std::move(out.nextCursor)};
}

QCoro::Task<void> P2pPeerFilesHost::answerRequest(BridgeInboundPeerFilesRequest request) {
    // Preset so that a peer still gets an answer when respond throws.
    BridgePeerFilesResponse answer = BridgePeerFilesResponse::StaleRevision{};
    try {
        answer = respond(request);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] ") + request.requestId + QStringLiteral(" failed: ") + currentError());
    }
    try {
        deps_.transport->respondToPeerFiles(request.requestId, answer);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] Answering ") + request.requestId + QStringLiteral(" failed: ") +
                currentError());
    }
    // There is no await in the body; this statement is what makes the function a coroutine. It
    // therefore runs to its end while the signal handler still holds the host.
    co_return;
}

// Returns a shared pointer, so a caller can go on using its index after the kept entry is replaced
// or removed.
std::shared_ptr<const LentIndex> P2pPeerFilesHost::lentIndex(const QString& accountId) const {
    std::shared_ptr<FileLibraryIndex> index = deps_.indexOf(accountId);
    if (!index) throw std::runtime_error("no index of " + accountId.toStdString());
    const quint64 revision = deps_.revisions->revision(accountId);
    KeptIndex& kept = kept_[accountId];
    // Rebuilds when the revision moved, the index object was replaced, or its files() changed
    // without a bump. The entry owns the index it was built from, so a new index can't get the old
    // one's address and pass for it.
    if (!kept.lent || kept.revision != revision || kept.index != index || kept.lent->files() != index->files()) {
        // Built before the entry is assigned, so if this throws the entry stays as it was and the
        // next call tries again.
        auto lent = std::make_shared<const LentIndex>(*index);
        kept = KeptIndex{revision, std::move(index), std::move(lent)};
    }
    return kept.lent;
}

// After the await only the frame's own data is used: the held transport, the backend, and
// accountId, which refers to the request copied into the frame. Keep member access before that
// point.
QCoro::Task<void> P2pPeerFilesHost::answerGrant(BridgePeerFileGrantRequest request) {
    auto transport = deps_.transport;
    BridgePeerFileGrantAnswer answer = BridgePeerFileGrantAnswer::Failed{};
    const QString& accountId = request.accountId;
    try {
        std::shared_ptr<FileSystemBackend> backend;
        // The order matters: lentIndex is reached only for a lent account, so no index is built
        // for others. NotShared means the file is not on offer, while Failed means it is but could
        // not be resolved.
        if (deps_.sync->activeMemberIds().isEmpty() || !lentAccount(accountId) || !lentIndex(accountId)->lends(request.path))
            answer = BridgePeerFileGrantAnswer::NotShared{};
        else if (!(backend = deps_.backendOf(accountId)))
            answer = BridgePeerFileGrantAnswer::Failed{};
        else {
            const PlayableFile playable = co_await backend->playable(request.path);
            BridgePeerFileGrant grant{playable.url, {}};
            for (auto it = playable.headers.cbegin(); it != playable.headers.cend(); ++it)
                grant.headers.append({it.key(), it.value()});
            answer = BridgePeerFileGrantAnswer::Granted{std::move(grant)};
        }
    } catch (const BackendFailure& failure) {
        if (failure.is(BackendFailureKind::notFound)) {
            logLine(QStringLiteral("[PeerFilesHost] A read in ") + accountId + QStringLiteral(" names a gone file: ") +
                    failure.toString());
            answer = BridgePeerFileGrantAnswer::NotShared{};
        } else {
            // Logs just the kind of failure here, not its full text as for a gone file.
            logLine(QStringLiteral("[PeerFilesHost] No grant for a read in ") + accountId + QStringLiteral(": ") +
                    BackendFailure::kindName(failure.kind()));
            answer = BridgePeerFileGrantAnswer::Failed{};
        }
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] Grant ") + request.requestId + QStringLiteral(" failed: ") +
                currentError());
        answer = BridgePeerFileGrantAnswer::Failed{};
    }
    // The transport is held here, so the answer goes out even when the host
    // went while the backend resolved the read.
    try {
        transport->respondPeerFileGrant(request.requestId, answer);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesHost] Answering grant ") + request.requestId + QStringLiteral(" failed: ") +
                currentError());
    }
}

QCoro::Task<void> P2pPeerFilesHost::pushMembers() { return push_.trigger(); }

// Takes the ids when it runs, so the list sent is the one current at that time. The weak pointer
// tells after the await whether the members may still be touched.
QCoro::Task<void> P2pPeerFilesHost::pushOnce() {
    std::weak_ptr<P2pPeerFilesHost> weak = weak_from_this();
    const QStringList ids = deps_.sync->activeMemberIds();
    // An empty lastPushed_ differs from an empty list, so the first push goes out even when there
    // are no members.
    if (lastPushed_ && *lastPushed_ == ids) co_return;
    auto transport = deps_.transport;
    try {
        co_await transport->setPeerFilesMembers(ids);
        if (weak.expired()) co_return;
        lastPushed_ = ids;
    } catch (...) {
        if (weak.expired()) co_return;
        // After a failure it is unknown which list the transport holds. Say [a, b] was pushed and
        // then [a] failed: without the reset, a return to [a, b] would look already sent and be
        // skipped.
        lastPushed_.reset();
        logLine(QStringLiteral("[PeerFilesHost] Pushing the member allowlist failed: ") + currentError());
    }
}

// The callbacks read the container at each call, so the host sees current accounts, indexes and
// backends. They hold it by raw pointer, so it must outlive their use. The host is returned
// without being started.
std::shared_ptr<PeerFilesHost> _buildPeerFilesHost(Ref ref) {
    ProviderContainer* container = &ref.container();
    PeerFilesHostDeps deps{
        .transport = std::make_shared<P2pPeerFilesTransport>(ref.read(p2pServiceProvider)),
        .sync = ref.read(peerSyncServiceProvider),
        .revisions = ref.read(peerFilesRevisionsProvider),
        .storedAccounts =
            [container] {
                const AsyncValue<SourceSnapshot> records = container->read(sourceRecordsProvider);
                const SourceSnapshot* snapshot = records.valueOrNull();
                // While the records have no value the list is empty, so nothing is lent.
                return snapshot ? snapshot->records : std::vector<SourceAccountRecord>{};
            },
        .indexOf = [container](const QString& accountId) { return container->read(filesIndexProvider(accountId)); },
        .backendOf = [container](const QString& accountId) -> std::shared_ptr<FileSystemBackend> {
            const AsyncValue<SourceSnapshot> records = container->read(sourceRecordsProvider);
            const SourceSnapshot* snapshot = records.valueOrNull();
            if (!snapshot) return nullptr;
            const std::optional<SourceAccountRecord> record = snapshot->recordOf(accountId);
            if (!record) return nullptr;
            for (const Source& source : record->sources()) {
                // The first owner source decides: if its media source is not a FilesMediaSource,
                // the result is null and later sources are not tried. answerGrant turns null into
                // Failed.
                if (!source.profile.isOwner) continue;
                auto files = std::dynamic_pointer_cast<FilesMediaSource>(container->read(mediaSourceProvider(source.id())));
                return files ? files->backend() : nullptr;
            }
            return nullptr;
        }};
    auto host = std::make_shared<P2pPeerFilesHost>(std::move(deps));
    std::weak_ptr<P2pPeerFilesHost> weak = host;
    // The callback holds the host weakly, so registering it does not prolong the host's life.
    ref.onDispose([weak] {
        if (auto h = weak.lock()) h->dispose();
    });
    return host;
}

}  // namespace tavro
