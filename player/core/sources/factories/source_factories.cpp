/*
 * Turns a listed source into its media source object and releases that object when the source
 * leaves the list. _buildMediaSourceEntry asks the builder for the object, and
 * buildThirdPartySource passes the source to the factory of its kind, which wires the kit to a
 * cached secret, an address or connection, and a refusal callback. Later work starts from the
 * client: a refusal clears the secret and flags the account, and a Jellyfin or Plex connection can
 * run a rediscovery that fetches addresses and may write them to the record. Such work can outlast
 * its entry, so ref.mounted() is checked before the record is touched.
 */
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_kind_kits.h"

#include "player/core/logging/log_redaction.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace tavro {

namespace {

bool listHolds(const SourceList& sources, const SourceId& id) {
    return std::any_of(sources.begin(), sources.end(), [&id](const Source& s) { return s.id() == id; });
}

// Takes its arguments by value because they must live on in the coroutine while it waits. A
// failure ends here as a redacted log line, so a flag that could not be stored does not disturb
// the caller.
QCoro::Task<void> flagAccount(std::shared_ptr<SourceRecordsNotifier> registry, QString accountId) {
    try {
        co_await registry->markNeedsReauth(accountId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Sources] Could not flag the account for sign-in: ") +
                                    redactLogMessage(describeException(std::current_exception()));
    }
}

// Given to the Jellyfin, Plex and Stash clients: called when a request is
// refused as unauthorized.
std::function<void()> unauthorizedCallback(const Ref& ref, const Source& source,
                                           std::shared_ptr<_CachedSecret> secret) {
    // The secret is cleared even when the entry is already unmounted, so the next token call loads
    // again; only the flag depends on the ref.
    return [ref, source, secret] {
        secret->clear();
        _flagReauth(ref, source);
    };
}

std::function<QCoro::Task<ClientIdentity>()> identityGetter(ClientIdentityFuture identity) {
    return [identity] { return identity->get(); };
}

TokenGetter tokenGetter(std::shared_ptr<_CachedSecret> secret) {
    return [secret] { return secret->call(); };
}

// The kit answers a plain string, while the connection's probe type wants an optional, so this
// wraps the identity. An exception from the kit passes through.
QCoro::Task<std::optional<QString>> jellyfinProbe(std::shared_ptr<const JellyfinKit> kit,
                                                  std::shared_ptr<SourceHttp> http, QUrl address,
                                                  std::chrono::milliseconds limit) {
    QString id = co_await kit->identityProbe(http, address, limit);
    co_return std::optional<QString>(id);
}

// The same address written with or without a trailing "/".
bool sameAddress(const QUrl& a, const QUrl& b) {
    // StripTrailingSlash leaves a path that is just "/" alone, so a bare root is emptied by hand.
    // Without that step a host written with a final "/" would differ from the same host without
    // one. Scheme and port still count.
    const auto normal = [](const QUrl& url) {
        QUrl n = url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
        if (n.path() == QStringLiteral("/")) n.setPath(QString());
        return n;
    };
    return normal(a) == normal(b);
}

// Answering nullopt leaves the record as it is. The check uses the record handed in by the update,
// not the source's older copy, so a profile switch made while the fetch ran is noticed.
QCoro::Task<std::optional<SourceAccountRecord>> reconciledForProfile(SourceAccountRecord record, QString profileId,
                                                                     std::vector<PlexResource> resources) {
    if (record.account().activeProfileId != profileId) co_return std::nullopt;
    co_return record.copyWith({.servers = reconcilePlexServers(record.servers(), resources)});
}

// The shared fetch of one account profile; drops its own map entry when it ends.
QCoro::Task<PlexResources> fetchAndForget(Ref ref, Source source, PlexContext context, QString key,
                                          std::shared_ptr<const void*> self) {
    // Erases the entry only if it still holds this very fetch, so a different fetch stored under
    // the same key is left alone. It runs on success and on failure; an entry left behind would be
    // handed to later callers.
    auto forget = [&context, &key, &self] {
        auto& pending = context.rediscoveries->pending;
        const auto it = pending.find(key);
        if (it != pending.end() && it->second.get() == *self) pending.erase(it);
    };
    try {
        PlexResources resources = co_await _fetchPlexResources(ref, source, context);
        forget();
        co_return resources;
    } catch (...) {
        forget();
        throw;
    }
}

}  // namespace

// An empty stored value counts as missing. The new id has 32 hex digits without dashes or braces,
// and it is returned only after the write has ended, so a failed write reaches the caller instead
// of an id that would not last.
QCoro::Task<QString> loadInstallationId(NativeAuthStorage storage, QString key) {
    const std::optional<QString> stored = co_await storage.read(key);
    if (stored && !stored->isEmpty()) co_return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::Id128);
    co_await storage.write(key, made);
    co_return made;
}

QString clientAppVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

std::shared_ptr<MediaSource> detail::kindMissing(const Source& source) {
    qWarning().noquote() << QStringLiteral("[Sources] No client for %1 in this build; %2 gets no media source")
                                .arg(logName(source.account.kind), source.id().value);
    return nullptr;
}

// ---- Entry -----------------------------------------------------------------

std::shared_ptr<MediaSource> _buildMediaSourceEntry(Ref ref, const SourceId& id) {
    // Watches only the yes or no of the id being listed. A rename or new addresses leave the
    // answer true, so the entry is not rebuilt and the object keeps its running state.
    const bool listed = ref.watch(sourcesProvider.select([id](const SourceList& s) { return listHolds(s, id); }));
    if (!listed) return nullptr;
    std::optional<Source> source;
    // Read, not watched, for the same reason: the source is a copy from the time of the build, and
    // later changes to the record do not reach it.
    for (const auto& candidate : ref.read(sourcesProvider)) {
        if (candidate.id() == id) {
            source = candidate;
            break;
        }
    }
    if (!source || !canBuildSource(ref, *source)) return nullptr;

    const auto builder = ref.read(mediaSourceBuilderProvider);
    std::shared_ptr<MediaSource> object = builder(ref, *source);
    if (!object) return nullptr;

    auto reconnector = ref.read(sourceReconnectorProvider);
    reconnector->attach(id, object);
    // Shared by the copies of release held by onDispose and by the listener. When an id leaves the
    // list, the listener releases the object first, then invalidateSelf leads to onDispose, and
    // the flag makes that second call do nothing.
    auto released = std::make_shared<bool>(false);
    auto release = [reconnector, object, id, released] {
        if (std::exchange(*released, true)) return;
        // Detach comes before dispose, so the reconnector no longer has the object attached when
        // it is disposed.
        reconnector->detach(id, object.get());
        object->dispose();
    };
    ref.onDispose(release);
    // An entry nobody watches is rebuilt only on its next read; its object
    // must not outlive the id's place in the list until then.
    ref.listen(sourcesProvider, [ref, id, release](const std::optional<SourceList>&, const SourceList& next) {
        if (listHolds(next, id)) return;
        release();
        if (ref.mounted()) ref.invalidateSelf();
    });
    return object;
}

// Only files sources can be held back here. With a kit and closed storage the entry stays empty
// without a log line; with no kit this answers true, so that buildThirdPartySource gets to log the
// missing client.
bool canBuildSource(Ref ref, const Source& source) {
    if (source.account.kind != SourceKind::files) return true;
    const auto kit = ref.read(filesKitProvider);
    return !kit || kit->storageOpen(ref);
}

std::shared_ptr<MediaSource> buildThirdPartySource(Ref ref, const Source& source) {
    switch (source.account.kind) {
    case SourceKind::tavro:
        return buildTavroSource(ref, source);
    case SourceKind::plex:
        return _plex(ref, source);
    case SourceKind::stash:
        return _stash(ref, source);
    case SourceKind::jellyfin:
        return _jellyfin(ref, source);
    case SourceKind::files: {
        const auto kit = ref.read(filesKitProvider);
        if (!kit) return detail::kindMissing(source);
        return kit->build(ref, source, [ref, source] { _flagReauth(ref, source); });
    }
    }
    return detail::kindMissing(source);
}

// An entry that was replaced or removed must not flag the account, so the ref is checked before
// the notifier is read from it. The callback that calls this cannot wait, hence the spawned task.
void _flagReauth(const Ref& ref, const Source& source) {
    if (!ref.mounted()) return;
    spawnGuarded(QStringLiteral("account sign-in flag"),
                 flagAccount(ref.notifier(sourceRecordsProvider), source.account.id));
}

// ---- Jellyfin --------------------------------------------------------------

std::vector<ServerConnection> jellyfinConnections(const QUrl& address, const std::optional<QString>& localAddress) {
    // The given address comes first in the list in every case, and its local mark is worked out
    // from its host, not taken from what was stored.
    std::vector<ServerConnection> connections{ServerConnection{address, isPrivateHost(address.host()), false}};
    if (!localAddress) return connections;
    const QUrl local(*localAddress, QUrl::StrictMode);
    const QString scheme = local.scheme().toLower();
    if (!local.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) return connections;
    // Adds the reported address only if it has a private host and differs from the given one. A
    // public address with a private second one gives two entries; the same address with an extra
    // "/" gives one.
    if (local.host().isEmpty() || !isPrivateHost(local.host()) || sameAddress(local, address)) return connections;
    connections.push_back(ServerConnection{local, true, false});
    return connections;
}

std::shared_ptr<MediaSource> _jellyfin(Ref ref, const Source& source) {
    const auto kit = ref.read(jellyfinKitProvider);
    if (!kit) return detail::kindMissing(source);
    const auto http = ref.read(sourceHttpProvider);
    const auto secrets = ref.read(sourceSecretsProvider);
    const auto identity = ref.read(jellyfinIdentityProvider);
    TimerFactory* timers = ref.read(timerFactoryProvider);

    const ProviderAccount account = source.account;
    auto secret = std::make_shared<_CachedSecret>([secrets, account] { return secrets->accountToken(account); });

    // The rediscovery reads the address adopted by the very connection it is
    // handed to, which exists only once the connection is made.
    auto connectionSlot = std::make_shared<std::weak_ptr<RacingConnection>>();
    // The connection holds the rediscovery, which holds this function, so a shared pointer in the
    // slot would be a cycle that keeps the connection alive for good. The weak pointer avoids
    // that, and a connection that is gone or has adopted nothing answers nullopt.
    std::function<std::optional<QUrl>()> adopted = [connectionSlot]() -> std::optional<QUrl> {
        const auto connection = connectionSlot->lock();
        if (!connection || !connection->adopted()) return std::nullopt;
        return connection->adopted()->uri;
    };
    RacingConnection::Probe probe = [kit, http](QUrl address, std::chrono::milliseconds limit) {
        return jellyfinProbe(kit, http, address, limit);
    };
    RacingConnection::Rediscover rediscover = [ref, source, kit, http, adopted] {
        return _rediscoverJellyfin(ref, source, kit, http, adopted);
    };
    auto connection = RacingConnection::create(source.server.connections, source.server.id, probe,
                                               kit->rankConnections, rediscover, *timers);
    *connectionSlot = connection;

    return kit->makeSource(JellyfinParts{source, connection, http, identityGetter(identity), tokenGetter(secret),
                                         source.profile.id, unauthorizedCallback(ref, source, secret)});
}

// The parameters are copies because the coroutine waits on the network while the entry may be
// rebuilt. The list it answers goes to the connection even when nothing is written.
QCoro::Task<std::vector<ServerConnection>> _rediscoverJellyfin(Ref ref, Source source,
                                                               std::shared_ptr<const JellyfinKit> kit,
                                                               std::shared_ptr<SourceHttp> http,
                                                               std::function<std::optional<QUrl>()> adopted) {
    const std::vector<ServerConnection> stored = source.server.connections;
    if (stored.empty()) co_return stored;
    const QUrl first = stored.front().uri;
    // adopted may be an empty function, which is treated like an address not yet adopted: the
    // first stored one is asked.
    const std::optional<QUrl> current = adopted ? adopted() : std::nullopt;

    const JellyfinServerInfo info =
        co_await kit->publicInfo(http, current.value_or(first), std::chrono::seconds(15));
    // Another server now answers at this address, so its local address says nothing about this
    // source and the stored list stays.
    if (info.id != source.server.id) co_return stored;

    // Starts from the first stored address even when another one was asked, so the front of the
    // list keeps its place.
    std::vector<ServerConnection> fresh = jellyfinConnections(first, info.localAddress);
    if (ref.mounted() && fresh != stored) {
        auto registry = ref.notifier(sourceRecordsProvider);
        const QString serverId = source.server.id;
        SourceRecordsNotifier::ServersTransform replace = [serverId, fresh](const std::vector<SourceServer>& servers) {
            auto updated = servers;
            // Changes only the server with this id; the other servers of the account are handed
            // back as they came.
            for (auto& server : updated) {
                if (server.id == serverId) server.connections = fresh;
            }
            return updated;
        };
        co_await registry->updateServers(source.account.id, replace);
    }
    co_return fresh;
}

// ---- Plex ------------------------------------------------------------------

std::vector<SourceServer> reconcilePlexServers(const std::vector<SourceServer>& servers,
                                               const std::vector<PlexResource>& resources) {
    // The result has the same servers in the same order as the input. A resource without a stored
    // server is ignored. With s1 and s2 stored and only s1 listed, s1 takes the new name, presence
    // and addresses, and s2 keeps its old ones but is marked gone; if it is listed again later,
    // the mark comes off.
    std::vector<SourceServer> out;
    out.reserve(servers.size());
    for (auto server : servers) {
        const auto match = std::find_if(resources.begin(), resources.end(), [&server](const PlexResource& r) {
            return r.clientIdentifier == server.id;
        });
        if (match == resources.end()) {
            server.gone = true;
        } else {
            server.name = match->name;
            server.presence = match->presence;
            server.connections = match->connections;
            server.gone = false;
        }
        out.push_back(std::move(server));
    }
    return out;
}

std::shared_ptr<MediaSource> _plex(Ref ref, const Source& source) {
    const auto kit = ref.read(plexKitProvider);
    if (!kit) return detail::kindMissing(source);
    // Reads what the rediscovery needs while the entry is being built. The fetch runs later,
    // perhaps after the entry has ended, and then has these at hand without going through the ref.
    PlexContext context{kit,
                        ref.read(sourceHttpProvider),
                        ref.read(sourceSecretsProvider),
                        ref.read(plexIdentityProvider),
                        ref.read(_plexRediscoveriesProvider),
                        ref.read(plexAccountServiceProvider)};
    TimerFactory* timers = ref.read(timerFactoryProvider);

    const auto secrets = context.secrets;
    // Loads the token of this server. The token for the account service is a different one, read
    // separately in _fetchPlexResources.
    auto secret = std::make_shared<_CachedSecret>([secrets, source] { return secrets->serverToken(source); });

    const auto http = context.http;
    RacingConnection::Probe probe = [kit, http](QUrl address, std::chrono::milliseconds limit) {
        return kit->identityProbe(http, address, limit);
    };
    const bool insecureLocalAllowed = !source.server.httpsRequired;
    RacingConnection::Rank rank = [kit, insecureLocalAllowed](const std::vector<ServerConnection>& connections) {
        return kit->rankConnections(connections, insecureLocalAllowed);
    };
    RacingConnection::Rediscover rediscover = [ref, source, context] { return _rediscoverPlex(ref, source, context); };
    // The race expects the machine identifier where one is stored and the server id otherwise. A
    // host that reports anything else is not taken.
    auto connection = RacingConnection::create(source.server.connections,
                                               source.server.machineIdentifier.value_or(source.server.id), probe,
                                               rank, rediscover, *timers);

    return kit->makeSource(PlexParts{source, connection, http, identityGetter(context.identity), tokenGetter(secret),
                                     unauthorizedCallback(ref, source, secret)});
}

QCoro::Task<std::vector<ServerConnection>> _rediscoverPlex(Ref ref, Source source, PlexContext context) {
    // Sources of one profile share a fetch, since one answer lists the servers for all of them.
    // Profiles are kept apart because the user token is looked up by profile. Profile "owner" of
    // account "p" has the key "p/owner".
    const QString key = source.account.id + u'/' + source.profile.id;
    auto& pending = context.rediscoveries->pending;
    std::shared_ptr<SingleFlight<PlexResources>> fetch;
    if (const auto it = pending.find(key); it != pending.end()) {
        fetch = it->second;
    } else {
        // Lets the fetch recognise its own map entry. It holds a plain address, because a shared
        // pointer to the fetch inside the fetch's own function would keep it alive forever. It is
        // filled in right after the fetch is made, before anything can run.
        auto self = std::make_shared<const void*>(nullptr);
        fetch = std::make_shared<SingleFlight<PlexResources>>(
            [ref, source, context, key, self] { return fetchAndForget(ref, source, context, key, self); });
        *self = fetch.get();
        // Stored before run is called, so the fetch finds its entry even if it ends without
        // waiting. The local pointer keeps the fetch alive once that entry is erased.
        pending[key] = fetch;
    }
    const PlexResources resources = co_await fetch->run();
    // Without an answer, or with one that does not list this server, the caller gets the addresses
    // the source was built with. A failed fetch throws from the wait above and does not reach this
    // point.
    if (resources) {
        for (const auto& resource : *resources) {
            if (resource.clientIdentifier == source.server.id)
                co_return std::vector<ServerConnection>(resource.connections);
        }
    }
    co_return std::vector<ServerConnection>(source.server.connections);
}

QCoro::Task<PlexResources> _fetchPlexResources(Ref ref, Source source, PlexContext context) {
    const std::optional<QString> userToken = co_await context.secrets->userToken(source.account, source.profile.id);
    // No user token means nothing to ask with; the account service is not called and the callers
    // keep their lists.
    if (!userToken) co_return std::nullopt;
    const ClientIdentity identity = co_await context.identity->get();
    std::vector<PlexResource> resources;
    try {
        resources = co_await context.kit->accountServers(context.http, identity, context.accountService, *userToken);
    } catch (const SourceException& error) {
        // Only a refusal flags the account; an unreachable service says nothing about the token.
        // The error is passed on in both cases.
        if (error.kind() == SourceErrorKind::unauthorized) _flagReauth(ref, source);
        throw;
    }
    // The entry may have ended during the network call, and the notifier must not be read from its
    // ref then. The answer is dropped and the callers keep their lists.
    if (!ref.mounted()) co_return std::nullopt;
    const QString profileId = source.profile.id;
    SourceRecordsNotifier::RecordTransform reconcile = [profileId, resources](SourceAccountRecord record) {
        return reconciledForProfile(std::move(record), profileId, resources);
    };
    auto registry = ref.notifier(sourceRecordsProvider);
    // Waits for the write, so the record is up to date before the callers see the new addresses.
    // The list is answered even when the profile check left the record as it was.
    co_await registry->updateRecord(source.account.id, reconcile);
    co_return PlexResources(resources);
}

// ---- Stash -----------------------------------------------------------------

std::shared_ptr<MediaSource> _stash(Ref ref, const Source& source) {
    const auto kit = ref.read(stashKitProvider);
    if (!kit) return detail::kindMissing(source);
    // There is no race and no rediscovery for Stash: the first address is the one used, so an
    // empty list cannot be made good later.
    if (source.server.connections.empty()) {
        qWarning().noquote() << QStringLiteral("[Sources] %1 has no stored address; it gets no media source")
                                    .arg(source.id().value);
        return nullptr;
    }
    const auto http = ref.read(sourceHttpProvider);
    const auto secrets = ref.read(sourceSecretsProvider);
    const ProviderAccount account = source.account;
    auto secret = std::make_shared<_CachedSecret>([secrets, account] { return secrets->accountToken(account); });
    // Drawn anew for each build, from 0 to 2147483647, so it also fits a signed 32-bit integer.
    const quint32 seed = QRandomGenerator::global()->bounded(quint32(1) << 31);
    return kit->makeSource(StashParts{source, source.server.connections.front(), http, tokenGetter(secret),
                                      unauthorizedCallback(ref, source, secret), seed});
}

// The entry gets its builder through this provider, so a test can put fake objects behind the same
// lifetime rules.
const Provider<MediaSourceBuilder> mediaSourceBuilderProvider{
    "mediaSourceBuilderProvider", [](Ref) { return MediaSourceBuilder(&buildThirdPartySource); }};

const ProviderFamily<Provider<std::shared_ptr<MediaSource>>, SourceId> mediaSourceProvider{
    "mediaSourceProvider", &_buildMediaSourceEntry};

// One map for the whole container; the sharing of fetches depends on the Plex entries reading the
// same one.
const Provider<std::shared_ptr<PlexRediscoveries>> _plexRediscoveriesProvider{
    "_plexRediscoveriesProvider", [](Ref) { return std::make_shared<PlexRediscoveries>(); }};

const Provider<ClientIdentityFuture> jellyfinIdentityProvider{
    "jellyfinIdentityProvider", [](Ref) { return detail::missingIdentity(); }};

const Provider<ClientIdentityFuture> plexIdentityProvider{"plexIdentityProvider",
                                                          [](Ref) { return detail::missingIdentity(); }};

const Provider<QUrl> plexAccountServiceProvider{
    "plexAccountServiceProvider",
    [](Ref) { return QUrl(QStringLiteral("https://") + QString::fromLatin1(kPlexAccountServiceHost)); }};

const Provider<std::shared_ptr<const TavroKit>> tavroKitProvider{
    "tavroKitProvider", [](Ref) { return std::shared_ptr<const TavroKit>(); }};

// Null until overridden, in which case _plex logs the missing client and gives no object. The
// Stash, Jellyfin and files kits start out the same way.
const Provider<std::shared_ptr<const PlexKit>> plexKitProvider{
    "plexKitProvider", [](Ref) { return std::shared_ptr<const PlexKit>(); }};

const Provider<std::shared_ptr<const StashKit>> stashKitProvider{
    "stashKitProvider", [](Ref) { return std::shared_ptr<const StashKit>(); }};

const Provider<std::shared_ptr<const JellyfinKit>> jellyfinKitProvider{
    "jellyfinKitProvider", [](Ref) { return std::shared_ptr<const JellyfinKit>(); }};

const Provider<std::shared_ptr<const FilesKit>> filesKitProvider{
    "filesKitProvider", [](Ref) { return std::shared_ptr<const FilesKit>(); }};

}  // namespace tavro
