/*
 * Turns the loose keys of the single-server sign-in into an account record, moves stored data to
 * that account's source id, and deletes the keys later. The start-up step opens the boxes, runs
 * the migration and hands back the purge as a callable. Inside the migration the order is
 * credentials, account, data rewrite, then the note of the account id. That note steers the next
 * start and the purge alike, so an exception before it leaves the keys in place and the next start
 * goes through the whole path again.
 */
#include "player/core/migration/legacy_migration.h"

#include "player/core/downloads/download_database.h"
#include "player/core/logging/log_line.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

// The source id old data carries. The rewrite compares stored ids with it, including the one
// inside a cast session's JSON.
const QString kLegacyId = QStringLiteral("tavro");

// A merged field: the first value that is there.
QString firstOf(const QString& a, const QString& b) { return a.isEmpty() ? b : a; }

}  // namespace

// Built on the first call and then shared by reference. The migration reads nine of these keys;
// the others, such as "user_id", are deleted without being carried over. A key missing from this
// list would outlive the purge.
const QStringList& legacyTavroKeys() {
    static const QStringList keys{
        QStringLiteral("auth_token"),           QStringLiteral("server_url"),
        QStringLiteral("user_id"),              QStringLiteral("username"),
        QStringLiteral("pairing_server_url"),   QStringLiteral("pairing_device_id"),
        QStringLiteral("pairing_media_token"),  QStringLiteral("pairing_media_token_expiry"),
        QStringLiteral("pairing_access_token"), QStringLiteral("pairing_device_token"),
        QStringLiteral("pairing_direct_urls"),  QStringLiteral("pairing_cert_fingerprint"),
        QStringLiteral("pairing_instance_name"), QStringLiteral("server_public_key"),
        QStringLiteral("instance_id"),          QStringLiteral("server_node_addr"),
    };
    return keys;
}

// ---- reading the legacy sign-in ---------------------------------------------

namespace {
// Shared by the read-ahead, the credentials reader and the purge, which have to ask for the same
// key.
const QString kLegacyToken = QStringLiteral("auth_token");
const QString kLegacyServerUrl = QStringLiteral("server_url");
}  // namespace

// The reads are started but not awaited, and their values are dropped here. The two keys must stay
// the ones readLegacyTavroCredentials asks for, or the early start gains nothing.
void readLegacyTavroSignInAhead(NativeAuthStorage storage) {
    for (const QString& key : {kLegacyToken, kLegacyServerUrl})
        spawnGuarded(QStringLiteral("legacy sign-in read ahead"), storage.read(key));
}

QCoro::Task<std::optional<TavroCredentials>> readLegacyTavroCredentials(NativeAuthStorage storage) {
    const auto token = co_await storage.read(kLegacyToken);
    const auto url = co_await storage.read(kLegacyServerUrl);
    // Token and url are both required. With either missing there is no legacy sign-in, and the
    // remaining keys are not read.
    if (!token || !url) co_return std::nullopt;
    TavroCredentials c;
    c.accessToken = *token;
    // "p2p://" names a server reached only through the peer link.
    if (!url->startsWith(QStringLiteral("p2p://"))) {
        try {
            c.serverUrl = normalizeTavroUrl(*url);
        } catch (const TavroUrlFormatError&) {
            logLine(QStringLiteral("[Migration] Legacy server url is unreadable; skipping."));
            co_return std::nullopt;
        }
    }
    const auto expiry = co_await storage.read(QStringLiteral("pairing_media_token_expiry"));
    // An expiry that does not parse is dropped alone; the media token it belongs to is still read
    // below.
    if (expiry) {
        const QDateTime parsed = QDateTime::fromString(*expiry, Qt::ISODateWithMs);
        if (parsed.isValid()) c.mediaTokenExpiry = parsed;
    }
    // Here a missing id is an empty string rather than nullopt, and resolveLegacyAccount tests for
    // exactly that.
    c.instanceId = (co_await storage.read(QStringLiteral("instance_id"))).value_or(QString());
    c.instanceName = co_await storage.read(QStringLiteral("pairing_instance_name"));
    c.mediaToken = co_await storage.read(QStringLiteral("pairing_media_token"));
    c.deviceToken = co_await storage.read(QStringLiteral("pairing_device_token"));
    c.nodeAddr = co_await storage.read(QStringLiteral("server_node_addr"));
    c.username = co_await storage.read(QStringLiteral("username"));
    co_return c;
}

// Finds the account the sign-in belongs to. A match among the known accounts wins; otherwise the
// id is "m" plus the first usable of instance id, node id and url id. Instance id "srv1" gives
// "msrv1"; with "bad id!" and node "n1" the result is "mnn1".
QCoro::Task<std::optional<LegacyAccount>> resolveLegacyAccount(TavroCredentials credentials, SourceSnapshot snapshot,
                                                                std::shared_ptr<SourceSecrets> secrets) {
    const auto nodeId = credentials.nodeId();
    const auto match =
        co_await findMatchingTavroAccount(snapshot, secrets, credentials.instanceId, nodeId, credentials.serverUrl);
    if (match) co_return LegacyAccount{match->id, *match};

    QString instanceId = credentials.instanceId;
    // An empty id and a malformed one are treated alike. The node comes before the url, so a
    // server that has both is named by its node.
    if (instanceId.isEmpty() || !isValidSourceIdComponent(instanceId)) {
        if (nodeId) {
            instanceId = nodeInstanceId(*nodeId);
        } else if (credentials.serverUrl) {
            instanceId = urlInstanceId(*credentials.serverUrl);
        } else {
            logLine(QStringLiteral("[Migration] Legacy sign-in names no server; skipping."));
            co_return std::nullopt;
        }
    }
    // The fallback ids are derived from stored data as well and have not passed this check yet.
    if (!isValidSourceIdComponent(instanceId)) {
        logLine(QStringLiteral("[Migration] Legacy server id is unusable; skipping."));
        co_return std::nullopt;
    }
    // The empty second field tells migrateLegacyTavro to create a record instead of merging into
    // one.
    co_return LegacyAccount{u'm' + instanceId, std::nullopt};
}

// ---- the migration ------------------------------------------------------------

QCoro::Task<std::optional<QString>> migrateLegacyTavro(LegacyTavroMigrationDeps deps) {
    // One snapshot serves both the matching and the lookup by id. recordOf returns pointers into
    // it, so it has to live as long as they are used.
    const SourceSnapshot snapshot = co_await deps.store->load();
    const auto recordOf = [&snapshot](const QString& accountId) -> const SourceAccountRecord* {
        for (const auto& record : snapshot.records) {
            if (record.account().id == accountId) return &record;
        }
        return nullptr;
    };

    // A noted id means the sign-in was taken over at an earlier start, so the keys are not read
    // again.
    if (const auto migrated = co_await deps.store->legacyInstanceId()) {
        // Legacy data that appeared since is moved too.
        if (const auto* record = recordOf(*migrated)) {
            if (const auto id = tavroSourceIdOf(*record)) co_await deps.rewriter->rewrite(*id);
        }
        // If the account was removed since, nothing is rewritten, yet the noted id is still the
        // answer.
        co_return migrated;
    }

    const auto legacy = co_await readLegacyTavroCredentials(deps.storage);
    // Nothing is noted on this path or the next, so a later start tries again.
    if (!legacy) co_return std::nullopt;
    const auto account = co_await resolveLegacyAccount(*legacy, snapshot, deps.secrets);
    if (!account) co_return std::nullopt;

    std::optional<SourceAccountRecord> record;
    if (!account->existing) {
        TavroCredentials credentials = *legacy;
        // Drops the leading "m": "msrv1" gives back "srv1".
        credentials.instanceId = account->accountId.mid(1);
        record = buildTavroAccountRecord(credentials, credentials.instanceId, deps.clock->now());
        // The secrets are written before the record. If that write throws, no account without
        // credentials ends up in the store.
        co_await writeTavroCredentials(deps.secrets, record->account(), credentials);
        co_await deps.store->putAccount(*record);
    } else {
        const auto* existing = recordOf(account->accountId);
        // The match was taken from this same snapshot, so a miss means the two lookups disagree.
        // Throwing here comes before any write.
        if (!existing) throw std::logic_error("the matching account is not in the snapshot");
        record = *existing;
        // An account with no stored credentials merges as if every stored field were empty.
        const auto stored = (co_await readTavroCredentials(deps.secrets, existing->account())).value_or(TavroCredentials{});
        TavroCredentials merged;
        merged.instanceId = firstOf(stored.instanceId, account->accountId.mid(1));
        // The legacy sign-in supplies the access token and is preferred for the media and device
        // tokens. The stored account is preferred for the addresses and supplies the names. Stored
        // "old" and "Home server" with legacy "new" and "Legacy name" give "new" and "Home
        // server".
        merged.accessToken = legacy->accessToken;
        merged.instanceName = stored.instanceName;
        merged.mediaToken = legacy->mediaToken ? legacy->mediaToken : stored.mediaToken;
        merged.mediaTokenExpiry = legacy->mediaTokenExpiry ? legacy->mediaTokenExpiry : stored.mediaTokenExpiry;
        merged.deviceToken = legacy->deviceToken ? legacy->deviceToken : stored.deviceToken;
        merged.serverUrl = stored.serverUrl ? stored.serverUrl : legacy->serverUrl;
        merged.nodeAddr = stored.nodeAddr ? stored.nodeAddr : legacy->nodeAddr;
        merged.username = stored.username;
        co_await writeTavroCredentials(deps.secrets, existing->account(), merged);
    }

    // A record without an owner-profile source stands for no source: its
    // data stays where it is and start-up goes on.
    if (const auto id = tavroSourceIdOf(*record)) {
        co_await deps.rewriter->rewrite(*id);
    } else {
        logLine(QStringLiteral("[Migration] Account ") + account->accountId +
                QStringLiteral(" has no own-server source; legacy data left as is."));
    }
    // Comes last because the note makes later starts skip the sign-in and allows the purge to
    // delete its keys. Credentials and data have to be in place by then.
    co_await deps.store->setLegacyInstanceId(account->accountId);
    co_return account->accountId;
}

// ---- the rewrite -------------------------------------------------------------

PersistentLegacyDataRewriter::PersistentLegacyDataRewriter(std::shared_ptr<DownloadDatabase> downloads,
                                                           std::shared_ptr<Box> progressBox,
                                                           std::shared_ptr<SourceStore> store,
                                                           std::shared_ptr<SourceCache> cache,
                                                           std::shared_ptr<Box> castSessionBox)
    : downloads_(std::move(downloads)),
      progressBox_(std::move(progressBox)),
      store_(std::move(store)),
      cache_(std::move(cache)),
      castSessionBox_(std::move(castSessionBox)) {}

// Can be run again: entries are picked by the legacy id, so those already moved are passed over. A
// null download database, box or cache skips its own step; the source store is required.
QCoro::Task<void> PersistentLegacyDataRewriter::rewrite(SourceId newId) {
    // Downloads may carry no id at all, which counts as legacy too.
    const auto isLegacy = [](const std::optional<QString>& id) { return !id || *id == kLegacyId; };

    // Downloads.
    if (downloads_ && downloads_->isOpen()) {
        for (const DownloadTask& task : downloads_->getAllTasks()) {
            if (!isLegacy(task.sourceId)) continue;
            DownloadTask moved = task;
            moved.sourceId = newId.value;
            co_await downloads_->saveTask(moved);
        }
        for (const DownloadedMedia& media : downloads_->getAllMedia()) {
            if (!isLegacy(media.sourceId)) continue;
            DownloadedMedia moved = media;
            moved.sourceId = newId.value;
            co_await downloads_->saveMedia(moved);
        }
    }

    // Progress: saved under its new key, then the old entry goes.
    if (progressBox_) {
        // Works on the same box that the removals below go to directly.
        PersistentPlaybackProgressStore progress(progressBox_);
        for (const LocalPlaybackProgress& record : progress.all()) {
            if (record.sourceId != kLegacyId) continue;
            LocalPlaybackProgress moved = record;
            moved.sourceId = newId.value;
            progress.save(moved);
            // An old entry may lie under its bare media id, such as "42", or under its full key,
            // so both are removed.
            progressBox_->remove(record.mediaId);
            // The comparison keeps the entry just saved from being deleted when the key did not
            // change.
            if (record.key() != moved.key()) progressBox_->remove(record.key());
        }
    }

    // Source choices.
    const SourceSnapshot snapshot = co_await store_->load();
    const SourceId legacyId = SourceId::legacyTavro();
    // Without a legacy choice the list is not written at all.
    if (std::any_of(snapshot.allServers.begin(), snapshot.allServers.end(),
                    [&](const auto& choice) { return choice.first == legacyId; })) {
        AllServersChoices choices = snapshot.allServers;
        for (auto& choice : choices) {
            // Replaced in place, so the order and the on/off value of the choice stay as they
            // were.
            if (choice.first == legacyId) choice.first = newId;
        }
        co_await store_->setAllServers(choices);
    }
    if (snapshot.active == legacyId) co_await store_->setActive(newId);

    // Cached queries of the legacy id.
    if (cache_) co_await cache_->deletePrefix(QStringLiteral("tavro/"));

    // A cast session of a source item of the legacy id.
    if (castSessionBox_) {
        try {
            const auto session = castSessionBox_->get<Json>(QStringLiteral("session"));
            // A missing key yields null, which equals neither string, so an incomplete session is
            // left alone.
            if (session && session->is_object() && session->value("contentKind", Json()) == "source" &&
                session->value("sourceId", Json()) == kLegacyId.toStdString()) {
                Json moved = *session;
                moved["sourceId"] = newId.value.toStdString();
                castSessionBox_->put(QStringLiteral("session"), moved);
            }
        } catch (...) {
            // The failure ends here, which lets the migration go on to note the account.
            logLine(QStringLiteral("[Migration] Cast session left as is: ") +
                    describeException(std::current_exception()));
        }
    }
}

// ---- the purge ------------------------------------------------------------------

QCoro::Task<void> purgeLegacyTavroStorage(std::function<void(const QString&)> deleteBox, NativeAuthStorage storage,
                                          std::shared_ptr<SourceStore> store) {
    // Writes to degraded storage may not have been persisted, so the old keys may be the lasting
    // copy of the sign-in.
    if (storage.degraded()) {
        logLine(QStringLiteral("[LegacyPurge] storage is degraded, keeping legacy data"));
        co_return;
    }
    try {
        // With a noted id the keys may go even if the token is still there. Without one, a
        // readable token means the sign-in is still waiting and everything stays; no token means a
        // fresh install, and the purge runs.
        const auto migrated = co_await store->legacyInstanceId();
        // Until the migration has taken the sign-in over, its keys stay.
        if (!migrated && (co_await storage.read(kLegacyToken))) co_return;
    } catch (...) {
        logLine(QStringLiteral("[LegacyPurge] could not decide, keeping legacy data: ") +
                describeException(std::current_exception()));
        co_return;
    }
    // Asked for at once, the deletions run back to back, ahead of the
    // secure-storage reads the first page asks for meanwhile.
    co_await storage.removeEach(legacyTavroKeys());
    // By now the keys are gone, so a failure to delete the box is logged and not passed on.
    try {
        deleteBox(QStringLiteral("graphqlClientStore"));
    } catch (...) {
        logLine(QStringLiteral("[LegacyPurge] could not delete graphqlClientStore: ") +
                describeException(std::current_exception()));
    }
}

QCoro::Task<std::function<QCoro::Task<void>()>> _migrateLegacyTavro(std::shared_ptr<SourceCache> cache,
                                                                    std::shared_ptr<DownloadDatabase> downloads) {
    // Awaited first, because appBoxStore() is used right after it.
    co_await initAppStore();
    BoxStore& boxes = appBoxStore();
    auto store = std::make_shared<PersistentSourceStore>(boxes.open(QLatin1String(PersistentSourceStore::boxName)));
    auto progress = boxes.open(QLatin1String(PersistentPlaybackProgressStore::boxName));
    auto cast = boxes.open(QStringLiteral("cast_session"));
    NativeAuthStorage storage = getAuthStorage();
    LegacyTavroMigrationDeps deps{storage, store, std::make_shared<SourceSecrets>(storage),
                                  std::make_shared<PersistentLegacyDataRewriter>(downloads, progress, store, cache, cast)};
    // If this throws, the caller gets no purge and the keys remain.
    co_await migrateLegacyTavro(deps);
    // The lambda passes on the purge's task, which holds its own storage and store, so the
    // function object need not outlive the run. The box store is captured by reference and must
    // still exist then.
    co_return [&boxes, storage, store]() -> QCoro::Task<void> {
        // Named: a lambda converted in the call would be a temporary
        // argument, which g++ 12 destroys twice.
        std::function<void(const QString&)> deleteBox = [&boxes](const QString& name) { boxes.deleteFromDisk(name); };
        return purgeLegacyTavroStorage(std::move(deleteBox), storage, store);
    };
}

}  // namespace tavro
