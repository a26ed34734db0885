/*
 * Keeps local copies of accounts that paired devices lend and publishes those worth showing.
 * Triggers such as a peer connecting or a group change set pending flags and call kick, which lets
 * a single drain coroutine work them off. A refresh round drops what is revoked or left over, then
 * fetches a manifest per member, applies it to the copies and pulls the index pages of revisions
 * not yet stored. publish derives the visible list from the copies, the store and the group's
 * members. The object can die during a co_await, so coroutines that go on using members hold a
 * QPointer and test it first.
 */
#include "player/core/peer_files/peer_files_client.h"

#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/peer_files/peer_files_log.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace tavro {

using peer_files::currentError;

namespace {

// The names stand in the order of the response variant's alternatives, because index() picks one;
// reordering the alternatives would mislabel the log.
QString answerName(const BridgePeerFilesResponse& response) {
    static const char* const names[] = {"Manifest", "IndexPage", "StaleRevision", "NotAuthorized", "Revoked"};
    return QLatin1String(names[response.value.index()]);
}

// Tells whether a share could be storage this device also has set up itself: a network kind that
// carries a dedupe key. Callers rely on true meaning that dedupeKey has a value.
bool dedupable(const BridgeWireSharedAccount& account) {
    static const QSet<QString> kinds{QStringLiteral("smb"), QStringLiteral("webdav"), QStringLiteral("s3")};
    return account.accountId != QLatin1String("flocal") && kinds.contains(account.kind) && account.dedupeKey;
}

// A lender's account id enters local ids, box keys and paths.
bool usableAccountId(const QString& id) {
    // An id such as "../up" fails on its dots and slash, while "flocal" passes.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return rule.match(id).hasMatch();
}

// Counts the record payloads of one page; pull adds them up against kMaxPullBytes.
qint64 pageBytes(const BridgeWireIndexPage& page) {
    qint64 total = 0;
    for (const QList<QByteArray>* section : {&page.roots, &page.files, &page.groups, &page.movies, &page.shows})
        for (const QByteArray& record : *section) total += record.size();
    return total;
}

}  // namespace

P2pPeerFilesClient::P2pPeerFilesClient(PeerFilesClientDeps deps) : deps_(std::move(deps)) {}

P2pPeerFilesClient::~P2pPeerFilesClient() { dispose(); }

void P2pPeerFilesClient::start() { spawnGuarded(QStringLiteral("peer files client"), run()); }

QCoro::Task<void> P2pPeerFilesClient::run() {
    // started_ is set before the first suspension, so a second call returns at once instead of
    // subscribing twice.
    if (started_ || disposed_) co_return;
    started_ = true;
    QPointer<P2pPeerFilesClient> self(this);
    try {
        // Leftovers go before the stored accounts are read back. If the sweep fails, the start
        // goes on with what is stored.
        co_await deps_.store->sweep();
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesClient] Sweeping leftovers failed: ") + currentError());
    }
    if (!self || disposed_) co_return;
    for (const StoredPeerFilesAccount& stored : deps_.store->storedAccounts()) {
        const std::optional<PeerMember> member = deps_.sync->knownMember(stored.nodeId);
        // A member known to be revoked loses its copy here. A node the group does not know keeps
        // it, though publish hides it until the member is known.
        if (member && member->revoked) {
            try {
                // The local shared_ptr keeps the store alive if this client is destroyed during
                // the await.
                auto store = deps_.store;
                co_await store->remove(stored.localId);
                if (!self) co_return;
                if (deps_.mediaInfo) deps_.mediaInfo->clearAccount(stored.localId);
            } catch (...) {
                logLine(QStringLiteral("[PeerFilesClient] Removing a revoked copy failed: ") + currentError());
            }
            if (!self || disposed_) co_return;
            continue;
        }
        copies_[stored.localId] = Copy{stored.nodeId, stored.account};
    }
    // Shows the stored copies at once, before a lender has been asked.
    publish();

    // Connected after the restore, so refreshes set off by these signals find copies_ filled.
    PeerSyncService* sync = deps_.sync.get();
    subscriptions_ << connect(sync, &PeerSyncService::stateChanged, this,
                              [this] { spawnGuarded(QStringLiteral("peer files refresh"), refresh(std::nullopt)); });
    subscriptions_ << connect(sync, &PeerSyncService::leftGroup, this, [this] {
        leavePending_ = true;
        spawnGuarded(QStringLiteral("peer files leave"), kick());
    });
    if (P2pService* events = deps_.transport->events())
        subscriptions_ << connect(events, &P2pService::peerConnected, this, [this](const QString& node) {
            spawnGuarded(QStringLiteral("peer files refresh"), refresh(node));
        });

    try {
        // The wait is capped at 30 seconds. If the accounts are still unknown by then, the refresh
        // goes ahead and holds back shares that may duplicate local storage.
        co_await withTimeout(deps_.recordsLoaded(), std::chrono::seconds(30), *deps_.timers);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesClient] Local accounts not loaded: ") + currentError());
    }
    if (!self || disposed_) co_return;
    co_await refresh(std::nullopt);
}

// Coroutines under way are not cancelled; they end at their next test of disposed_. A second call,
// as from the destructor, finds no connections left to cut.
void P2pPeerFilesClient::dispose() {
    disposed_ = true;
    for (const QMetaObject::Connection& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
}

void P2pPeerFilesClient::localAccountsChanged() {
    if (disposed_) return;
    // Published first, since the local keys alone can hide or show a copy. Members are asked again
    // if the key set differs from that of the last refresh. While lastLocalKeys_ is none, a loaded
    // set counts as different even when it is empty.
    publish();
    const std::optional<QSet<QString>> keys = localKeys();
    if (keys && keys != lastLocalKeys_) spawnGuarded(QStringLiteral("peer files refresh"), refresh(std::nullopt));
}

// Records the request and hands back kick's task. Requests add up while a drain is running: named
// nodes join one set, and a full refresh covers them. Lower case makes "LENDER" and "lender" the
// same request.
QCoro::Task<void> P2pPeerFilesClient::refresh(std::optional<QString> nodeId) {
    if (nodeId)
        pendingNodes_.insert(nodeId->toLower());
    else
        fullPending_ = true;
    return kick();
}

QCoro::Task<void> P2pPeerFilesClient::kick() {
    if (disposed_) co_return;
    if (drain_) {
        // Copied, because drain resets drain_ before it completes the completer.
        const Completer running = *drain_;
        co_await running.future();
        co_return;
    }
    const Completer done;
    // Set before the spawn: the drain may run to its end inside it and reset drain_ again.
    drain_ = done;
    spawnGuarded(QStringLiteral("peer files drain"), drain(done));
    co_await done.future();
}

QCoro::Task<void> P2pPeerFilesClient::drain(Completer done) {
    QPointer<P2pPeerFilesClient> self(this);
    // Loops because a request can arrive while a round is suspended. A leave goes before a
    // refresh, so copies of the old group are gone before members are asked.
    while (self && !disposed_ && (leavePending_ || fullPending_ || !pendingNodes_.isEmpty())) {
        try {
            if (leavePending_) {
                leavePending_ = false;
                std::vector<QString> ids;
                // The ids are collected first, because drop erases from copies_ and would break an
                // iteration over it.
                for (const auto& [localId, copy] : copies_) ids.push_back(localId);
                for (const QString& id : ids) {
                    co_await drop(id);
                    if (!self) break;
                }
                if (self) publish();
            } else {
                // Cleared before the awaits, so a request that comes in meanwhile sets the flags
                // again and gets its own round. It also keeps a failing round from repeating
                // without end.
                const bool full = std::exchange(fullPending_, false);
                const QSet<QString> nodes = std::exchange(pendingNodes_, {});
                co_await refreshOnce(full ? std::nullopt : std::optional<QSet<QString>>(nodes));
            }
        } catch (...) {
            logLine(QStringLiteral("[PeerFilesClient] Refresh failed: ") + currentError());
        }
    }
    // Reset before the waiters wake, so that one calling kick again starts a new drain. done is
    // completed even when the client is gone, or they would wait for ever.
    if (self) drain_.reset();
    done.complete();
}

QCoro::Task<void> P2pPeerFilesClient::refreshOnce(std::optional<QSet<QString>> nodes) {
    QPointer<P2pPeerFilesClient> self(this);
    // Copies whose removal failed earlier are still in dropping_ and are tried again first. The
    // list is a snapshot, since drop changes the set.
    for (const QString& id : QList<QString>(dropping_.begin(), dropping_.end())) {
        co_await drop(id);
        if (!self) co_return;
    }
    std::vector<QString> revoked;
    for (const auto& [localId, copy] : copies_) {
        const std::optional<PeerMember> member = deps_.sync->knownMember(copy.nodeId);
        if (member && member->revoked) revoked.push_back(localId);
    }
    for (const QString& id : revoked) {
        co_await drop(id);
        if (!self) co_return;
    }
    publish();
    // Remembered as the keys this round works with; localAccountsChanged compares against them.
    const std::optional<QSet<QString>> keys = localKeys();
    if (keys) lastLocalKeys_ = keys;

    // A QCoro task starts when it is created, so the members are asked side by side and the second
    // loop just waits for them.
    std::vector<QCoro::Task<void>> members;
    for (const QString& node : deps_.sync->activeMemberIds())
        if (!nodes || nodes->contains(node.toLower())) members.push_back(refreshMember(node, keys));
    for (auto& member : members) co_await std::move(member);
    if (!self) co_return;
    publish();
}

// A lender can change an account between its manifest and its pages. The pull is then stale, and
// the next attempt fetches a manifest with the new revision. After the third stale attempt the old
// copy stays until a later refresh.
QCoro::Task<void> P2pPeerFilesClient::refreshMember(QString node, std::optional<QSet<QString>> localKeys) {
    QPointer<P2pPeerFilesClient> self(this);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // Read anew per attempt, since the group can be left in between; without a proof the work
        // ends.
        const std::optional<QString> proof = deps_.proof();
        if (!proof || disposed_) co_return;
        const Manifest announced = co_await manifest(node, *proof);
        if (!self || disposed_) co_return;
        if (announced.revoked) {
            co_await dropNode(node);
            co_return;
        }
        if (announced.accounts.isEmpty()) co_return;
        const bool again = co_await apply(node, *proof, announced.accounts, localKeys);
        if (!self || !again) co_return;
    }
}

// An error or an unexpected answer is logged and not thrown. The result then keeps revoked at
// false, so a lender out of reach is not taken for one that revoked this device.
QCoro::Task<P2pPeerFilesClient::Manifest> P2pPeerFilesClient::manifest(QString node, QString proof) {
    QPointer<P2pPeerFilesClient> self(this);
    Manifest result;
    try {
        auto transport = deps_.transport;
        const BridgePeerFilesResponse answer =
            co_await transport->sendPeerFiles(node, BridgePeerFilesRequest::Manifest{proof});
        if (const auto* manifest = answer.as<BridgePeerFilesResponse::Manifest>()) {
            result.accounts = manifest->accounts;
            if (self) Q_EMIT self->lenderAnswered(node);
        } else if (answer.is<BridgePeerFilesResponse::Revoked>()) {
            logLine(QStringLiteral("[PeerFilesClient] ") + node + QStringLiteral(" revoked this device"));
            result.revoked = true;
        } else {
            logLine(QStringLiteral("[PeerFilesClient] ") + node + QStringLiteral(" answered a manifest with ") +
                    answerName(answer));
        }
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesClient] Manifest from ") + node + QStringLiteral(" failed: ") + currentError());
    }
    co_return result;
}

// Sorts the announced accounts into those to keep and those to pull, drops this node's other
// copies, then saves and pulls one account after another. Returns true if a pull met a stale
// revision.
QCoro::Task<bool> P2pPeerFilesClient::apply(QString node, QString proof, QList<BridgeWireSharedAccount> announced,
                                            std::optional<QSet<QString>> localKeys) {
    QPointer<P2pPeerFilesClient> self(this);
    QSet<QString> kept;
    QList<std::pair<QString, BridgeWireSharedAccount>> toPull;
    for (const BridgeWireSharedAccount& account : announced) {
        if (!usableAccountId(account.accountId)) {
            logLine(QStringLiteral("[PeerFilesClient] ") + node + QStringLiteral(" lends an account of an unusable id"));
            continue;
        }
        const QString localId = peerFilesAccountId(node, account.accountId);
        if (dedupable(account)) {
            // With the local keys unknown the share is undecided: a copy already here is kept, but
            // nothing is pulled.
            if (!localKeys) {
                kept.insert(localId);
                continue;
            }
            // The same storage is set up on this device. The id stays out of kept, so an earlier
            // copy lands in gone.
            if (localKeys->contains(*account.dedupeKey)) continue;
        }
        kept.insert(localId);
        toPull.append({localId, account});
    }
    std::vector<QString> gone;
    for (const auto& [localId, copy] : copies_)
        if (copy.nodeId.compare(node, Qt::CaseInsensitive) == 0 && !kept.contains(localId)) gone.push_back(localId);
    for (const QString& id : gone) {
        co_await drop(id);
        if (!self) co_return false;
    }

    bool again = false;
    for (const auto& [localId, account] : toPull) {
        if (disposed_) co_return false;
        // A removal is still pending. Saving now would write back an entry that the next try
        // deletes again.
        if (dropping_.contains(localId)) continue;
        auto store = deps_.store;
        // Runs even when the revision is unchanged, so a new name or dedupe key is taken over
        // without a pull.
        co_await store->saveAccount(localId, node, account);
        if (!self || disposed_) co_return false;
        copies_[localId] = Copy{node, account};
        if (store->pulledRevision(localId) == account.revision) continue;
        const Pull pulled = co_await pull(node, proof, localId, account);
        if (!self) co_return false;
        if (pulled == Pull::stale) again = true;
        // Revocation concerns the whole node: dropNode also removes accounts handled earlier in
        // this loop.
        if (pulled == Pull::revoked) {
            co_await dropNode(node);
            co_return false;
        }
    }
    co_return again;
}

// Collects the pages in memory and hands them to the store in one call, so a failure on a late
// page leaves the old copy in place.
QCoro::Task<P2pPeerFilesClient::Pull> P2pPeerFilesClient::pull(QString node, QString proof, QString localId,
                                                                BridgeWireSharedAccount account) {
    QPointer<P2pPeerFilesClient> self(this);
    auto transport = deps_.transport;
    auto store = deps_.store;
    try {
        QList<BridgeWireIndexPage> pages;
        std::optional<QString> cursor;
        quint64 lastCursor = 0;
        qint64 bytes = 0;
        while (true) {
            // The request names the announced revision, and the lender answers StaleRevision once
            // it has moved on, so pages of two revisions do not mix.
            const BridgePeerFilesResponse answer = co_await transport->sendPeerFiles(
                node, BridgePeerFilesRequest::IndexPage{proof, account.accountId, account.revision, cursor});
            if (!self) co_return Pull::failed;
            if (answer.is<BridgePeerFilesResponse::Revoked>()) co_return Pull::revoked;
            if (answer.is<BridgePeerFilesResponse::StaleRevision>()) co_return Pull::stale;
            const auto* page = answer.as<BridgePeerFilesResponse::IndexPage>();
            if (!page) {
                logLine(QStringLiteral("[PeerFilesClient] ") + node + QStringLiteral(" answered a page of ") +
                        account.accountId + QStringLiteral(" with ") + answerName(answer));
                co_return Pull::failed;
            }
            bytes += pageBytes(page->page);
            // The limit is 256 * 1024 * 1024 = 268435456 bytes; a total of exactly that much still
            // passes.
            if (bytes > kMaxPullBytes) throw std::runtime_error("the index is larger than 256 MiB");
            pages.append(page->page);
            if (!page->nextCursor) break;
            // A cursor that does not move forward would pull for ever.
            bool ok = false;
            // lastCursor starts at 0, so a first cursor of "0" is refused, and so is "next", which
            // is not a number.
            const quint64 next = page->nextCursor->toULongLong(&ok);
            if (!ok || next <= lastCursor) throw std::runtime_error("the next cursor does not move forward");
            lastCursor = next;
            cursor = page->nextCursor;
        }
        // The copy may have been dropped while the pages came in; replacing it now would bring it
        // back.
        if (disposed_ || !copies_.contains(localId) || dropping_.contains(localId)) co_return Pull::failed;
        co_await store->replace(localId, account.revision, std::move(pages));
        co_return Pull::done;
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesClient] Fetching ") + account.accountId + QStringLiteral(" from ") + node +
                QStringLiteral(" failed: ") + currentError());
        co_return Pull::failed;
    }
}

// The id enters dropping_ before the await, so publish hides the account from then on. If the
// removal throws, the id and the copy both stay, and the next refreshOnce tries again.
QCoro::Task<void> P2pPeerFilesClient::drop(QString localId) {
    QPointer<P2pPeerFilesClient> self(this);
    dropping_.insert(localId);
    auto store = deps_.store;
    auto mediaInfo = deps_.mediaInfo;
    try {
        co_await store->remove(localId);
        if (mediaInfo) mediaInfo->clearAccount(localId);
    } catch (...) {
        logLine(QStringLiteral("[PeerFilesClient] Removing ") + localId + QStringLiteral(" failed: ") + currentError());
        co_return;
    }
    if (!self) co_return;
    dropping_.remove(localId);
    copies_.erase(localId);
}

QCoro::Task<void> P2pPeerFilesClient::dropNode(QString node) {
    QPointer<P2pPeerFilesClient> self(this);
    std::vector<QString> ids;
    for (const auto& [localId, copy] : copies_)
        if (copy.nodeId.compare(node, Qt::CaseInsensitive) == 0) ids.push_back(localId);
    for (const QString& id : ids) {
        co_await drop(id);
        if (!self) co_return;
    }
    publish();
}

// None means that the local accounts have not loaded; an empty set means they have and hold no
// shared storage. The difference matters: with none a dedupable share is held back, with an empty
// set it is pulled and shown.
std::optional<QSet<QString>> P2pPeerFilesClient::localKeys() const {
    const std::optional<std::vector<SourceAccountRecord>> records = deps_.storedRecords();
    if (!records) return std::nullopt;
    QSet<QString> keys;
    for (const SourceAccountRecord& record : sharedFilesAccounts(*records))
        if (const std::optional<QString> key = filesDedupeKey(record)) keys.insert(*key);
    return keys;
}

void P2pPeerFilesClient::publish() {
    if (disposed_) return;
    const std::optional<QSet<QString>> keys = localKeys();
    PeerSharedAccounts next;
    for (const auto& [localId, copy] : copies_) {
        // An account is saved before its index arrives, so a stored revision is the sign that
        // there is something to show.
        if (!deps_.store->pulledRevision(localId) || dropping_.contains(localId)) continue;
        const std::optional<PeerMember> member = deps_.sync->knownMember(copy.nodeId);
        if (!member || member->revoked) continue;
        if (dedupable(copy.account) && (!keys || keys->contains(*copy.account.dedupeKey))) continue;
        next << PeerSharedAccount{copy.nodeId, member->deviceName, copy.account};
    }
    // std::sort does not keep the order of equal elements. The local id as last key fixes the
    // order, so the comparison with published_ sees real changes alone.
    std::sort(next.begin(), next.end(), [](const PeerSharedAccount& a, const PeerSharedAccount& b) {
        if (a.deviceName != b.deviceName) return a.deviceName < b.deviceName;
        if (a.account.name != b.account.name) return a.account.name < b.account.name;
        return a.localAccountId() < b.localAccountId();
    });
    if (next == published_) return;
    published_ = std::move(next);
    Q_EMIT accountsChanged();
}

}  // namespace tavro
