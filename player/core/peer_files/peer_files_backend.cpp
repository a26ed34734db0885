/*
 * Plays files of a lent account by pointing a local streaming proxy at the lender's node. playable
 * carries the work: it dials the lender if no link is up, opens a short-lived range stream to
 * learn which status the lender gives, turns a bad status into a BackendFailure, then starts the
 * proxy and builds the URL on its base. Proxy targets are named by node and not by account, so
 * backends of one lender share a target and the owner token kept for it in a process-wide map.
 * releaseHost takes that token out and stops the target. list and stat refuse outright, and probe
 * looks at the link without dialling.
 */
#include "player/core/peer_files/peer_files_backend.h"

#include "player/core/p2p/media_routes.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/peer_files/peer_files_log.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/json/json.h"

#include <QDebug>
#include <QHash>

namespace tavro {

using peer_files::currentError;

namespace {

// One owner token per lender's proxy target, for the life of the process: all
// backends of one lender hold the target together.
QHash<QString, std::shared_ptr<int>>& owners() {
    static QHash<QString, std::shared_ptr<int>> map;
    return map;
}

// Creates the token on first use and hands out its raw pointer as the owner's identity; the int's
// value has no meaning. The map keeps the pointer valid until releaseHost takes the entry, and a
// later start makes a fresh token.
ProxyOwner ownerOf(const QString& target) {
    std::shared_ptr<int>& token = owners()[target];
    if (!token) token = std::make_shared<int>(0);
    return token.get();
}

}  // namespace

// An id shorter than 12 characters goes in whole: "short" gives "peer_short".
QString PeerFilesBackend::proxyTarget(const QString& nodeId) { return QStringLiteral("peer_") + nodeId.left(12); }

void PeerFilesBackend::releaseHost(const QString& nodeId, MediaProxy& proxy) {
    const QString target = proxyTarget(nodeId);
    // take removes the entry before the stop, so a second release finds no token and returns. The
    // local shared_ptr keeps the pointer valid while stop uses it.
    const std::shared_ptr<int> token = owners().take(target);
    if (!token) return;
    try {
        proxy.stop(token.get(), target);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesBackend] Releasing ") + target + QStringLiteral(" failed: ") + currentError());
    }
}

QCoro::Task<QList<FileEntry>> PeerFilesBackend::list(QString) {
    throw BackendFailure::unreachable(QStringLiteral("read-only peer library"));
    // Not reached, but it makes the function a coroutine, so the failure arrives when the task is
    // awaited and not at the call.
    co_return {};
}

QCoro::Task<std::optional<FileEntry>> PeerFilesBackend::stat(QString) {
    throw BackendFailure::unreachable(QStringLiteral("read-only peer library"));
    co_return std::nullopt;
}

// Judges the link as it stands. The empty id is tested first, so the transport is not asked about
// a node without a name.
QCoro::Task<void> PeerFilesBackend::probe() {
    if (deps_.nodeId.isEmpty() || !deps_.transport->isConnectedToPeer(deps_.nodeId))
        throw BackendFailure::unreachable(QStringLiteral("peer not connected"));
    co_return;
}

QCoro::Task<PlayableFile> PeerFilesBackend::playable(QString path) {
    // Copies: the caller keeps the backend alive only for the call.
    const PeerFilesBackendDeps deps = deps_;
    if (deps.nodeId.isEmpty()) throw BackendFailure::unreachable(QStringLiteral("no peer node id"));
    if (!deps.transport->isConnectedToPeer(deps.nodeId)) {
        const QString address = deps.endpointAddress ? deps.endpointAddress(deps.nodeId).value_or(QString()) : QString();
        // Without a stored address the dial gets the bare node id and an empty address list, for
        // example {"id":"abcdef0123456789","addrs":[]}.
        const QString dialled =
            !address.isEmpty() ? address
                               : QString::fromStdString(dumpJson(Json{{"id", jsonString(deps.nodeId)}, {"addrs", Json::array()}}));
        // A failed dial is logged and no more: the check read below decides whether the lender can
        // be reached.
        try {
            co_await deps.transport->dial(dialled);
        } catch (...) {
            logLine(QStringLiteral("[PeerFilesBackend] Dialing ") + deps.nodeId + QStringLiteral(" failed: ") +
                    currentError());
        }
    }
    const QString token = MediaRoutes::peerFileToken(path);
    int status = 0;
    try {
        // Opened for its header alone, so that a missing or refused file is reported before a URL
        // is handed out. The stream is cancelled as soon as the status is known.
        std::shared_ptr<P2pRangeStream> stream = co_await deps.transport->openRangeStream(
            token, deps.nodeId, QStringLiteral("peerfile:") + deps.accountId);
        status = stream->header().status;
        stream->cancel();
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesBackend] Could not reach ") + deps.nodeId + QStringLiteral(": ") +
                currentError());
        throw BackendFailure::unreachable(QStringLiteral("peer did not answer"));
    }
    if (status == 404) throw BackendFailure::notFound(QStringLiteral("not on the peer"));
    if (status == 403) throw BackendFailure::unauthorized(QStringLiteral("peer refused the read"));
    // 416 counts as playable: the lender answered for the file and merely could not serve the
    // asked range. 404 and 403 are dealt with above, so what is left, such as 502, becomes
    // unreachable with the status kept in the failure.
    if (!((status >= 200 && status <= 299) || status == 416))
        throw BackendFailure(BackendFailureKind::unreachable, QStringLiteral("peer answered %1").arg(status),
                             std::nullopt, std::nullopt, status);
    const QString target = proxyTarget(deps.nodeId);
    try {
        // This throw lands in the catch below, so a missing proxy and a failed start reach the
        // caller as the same unreachable failure.
        if (!deps.proxy) throw std::runtime_error("no streaming proxy in this build");
        co_await deps.proxy->start(ownerOf(target), target, deps.nodeId, std::nullopt);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesBackend] Local proxy did not start: ") + currentError());
        throw BackendFailure::unreachable(QStringLiteral("local proxy did not start"));
    }
    co_return PlayableFile{MediaRoutes::peerFile(deps.proxy->targetBaseUrl(target), deps.accountId, path), {}};
}

std::shared_ptr<FileSystemBackend> _buildPeerFilesBackend(Ref ref, const Source& source) {
    std::shared_ptr<PeerSyncStore> store = ref.read(peerSyncStoreProvider);
    // A source without a machine identifier gives an empty nodeId, which probe and playable turn
    // into an unreachable failure.
    return std::make_shared<PeerFilesBackend>(PeerFilesBackendDeps{
        .nodeId = source.server.machineIdentifier.value_or(QString()),
        .accountId = peerFilesHostAccountId(source.account.id),
        .proxy = ref.read(mediaProxyProvider),
        .transport = std::make_shared<P2pPeerFilesTransport>(ref.read(p2pServiceProvider)),
        .endpointAddress = [store](const QString& nodeId) -> std::optional<QString> {
            // The lambda holds the store itself, so a later playable call can still look up an
            // address. An unknown member and a member without a stored address both give none.
            const std::optional<PeerMember> member = store->member(nodeId);
            return member ? member->endpointAddrJson : std::nullopt;
        }});
}

}  // namespace tavro
