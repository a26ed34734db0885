/*
 * Adds, changes and removes file accounts and their library roots. Adding a remote account derives
 * an id from the address, looks for a stored record, writes the token and then saves the record
 * through _save, which also refreshes the media sources and signals the peer files revision. Roots
 * take a separate path through _addRoots, which writes them to the index and starts a scan in the
 * background. The registry, reached through the container, is the shared state: the methods read a
 * snapshot of it, and later steps may find that an account has gone in the meantime. The index,
 * cache and scan are reached through a set of hooks taken from a provider.
 */
#include "player/core/sources/files/files_accounts.h"

#include "player/core/queries/invalidator.h"
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_remote_backends.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"

#include <QDateTime>
#include <QDebug>

namespace tavro {

namespace {

// Profile, account and server records all refer to this one id, so the three must keep using the
// same value.
const QString kOwner = QStringLiteral("owner");

SourceProfile ownerOf(const QString& accountId) {
    return SourceProfile{kOwner, accountId, QStringLiteral("Owner"), true, false};
}

ProviderAccount newAccount(const QString& id, const QString& displayName) {
    // Asks for a new storage namespace, so this is for ids with no stored record; the add methods
    // copy the stored account otherwise.
    return ProviderAccount{id, SourceKind::files, displayName, SourceSecrets::newStorageNamespace(id), kOwner, false};
}

// Remote accounts pass their own id as the server id as well, while the local account uses "local"
// and has no connections.
SourceServer newServer(const QString& accountId, const QString& serverId, const QString& name,
                       std::vector<ServerConnection> connections, std::optional<QString> serviceName = std::nullopt) {
    SourceServer server;
    server.id = serverId;
    server.accountId = accountId;
    server.profileId = kOwner;
    server.name = name;
    server.serviceName = std::move(serviceName);
    server.owned = true;
    server.presence = true;
    server.gone = false;
    server.httpsRequired = false;
    server.connections = std::move(connections);
    return server;
}

SourceAccountRecord newRecord(const ProviderAccount& account, SourceServer server) {
    // The time is that of the first add, because later changes go through copyWith on the stored
    // record.
    return SourceAccountRecord(account, QDateTime::currentMSecsSinceEpoch(), {ownerOf(account.id)}, {std::move(server)});
}

// The registry's current snapshot, once loaded.
QCoro::Task<SourceSnapshot> snapshotOf(ProviderContainer* container) {
    // Waits for the future instead of reading the current value, so a call made during start-up
    // does not take an unloaded registry for an empty one.
    co_return co_await container->future(sourceRecordsProvider);
}

std::optional<Source> configuredSource(ProviderContainer* container, const SourceId& id) {
    for (const Source& source : container->read(sourcesProvider))
        if (source.id() == id) return source;
    return std::nullopt;
}

QString shareLabelOf(const QUrl& url) {
    // Gives the first segment decoded and with its case as typed, for display; the canonical URL
    // would show it in lower case.
    for (const QString& segment : url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts)) return segment;
    return QString();
}

}  // namespace

FilesLibraryHooks filesLibrary() {
    FilesLibraryHooks hooks;
    // The hooks capture nothing and receive the container at each call, so a copy of them holds no
    // reference to a container.
    hooks.putRoot = [](ProviderContainer& container, const QString& account, const LibraryRoot& root) {
        container.read(filesIndexProvider(account))->putRoot(root);
    };
    hooks.removeRoot = [](ProviderContainer& container, const QString& account, const QString& rootId) {
        container.read(filesIndexProvider(account))->removeRoot(rootId);
    };
    hooks.clearAccount = [](ProviderContainer& container, const QString& account) {
        container.read(filesIndexProvider(account))->clear();
        // The cache provider may yield null, in which case there are no cached entries to clear.
        if (auto cache = container.read(filesMediaInfoCacheProvider)) cache->clearAccount(account);
    };
    // The id is taken by value, because a coroutine keeps its own copy of such a parameter while
    // it is suspended. The container is a reference and must outlive the task.
    hooks.rescan = [](ProviderContainer& container, SourceId id) -> QCoro::Task<void> {
        co_await container.notifier(filesScanProvider(id))->rescan();
    };
    hooks.landedTargets = [](const SourceId& id) { return groupLandedTargets(id); };
    hooks.bumpPeerFiles = [](ProviderContainer& container, QString account) -> QCoro::Task<void> {
        // The local copy keeps the function object alive until the awaited task has ended.
        const PeerFilesRevisionBump bump = container.read(peerFilesRevisionBumpProvider);
        co_await bump(account);
    };
    return hooks;
}

// Picks the hosts by which two SMB accounts may be recognised as the same. The first host counts
// whatever its form, later ones only when they are names, so two accounts that share just a later
// IP address stay apart. Hosts given as a name, an IP literal and a second name yield the two
// names. Empty hosts and duplicates are dropped.
QStringList _identifyingHosts(const QStringList& hosts) {
    QStringList out;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QString host = normalizeSmbHost(hosts[i]);
        if (host.isEmpty() || out.contains(host)) continue;
        // The index is that of the input list, so when the first host is empty no later IP literal
        // takes over its privilege.
        if (i == 0 || !isIpLiteral(host)) out << host;
    }
    return out;
}

QCoro::Task<std::optional<SourceAccountRecord>> FilesAccounts::_stored(QString accountId) {
    const SourceSnapshot snapshot = co_await snapshotOf(container_);
    for (const SourceAccountRecord& record : snapshot.records)
        if (record.account().id == accountId) co_return SourceAccountRecord(record);
    co_return std::nullopt;
}

QCoro::Task<void> FilesAccounts::_bumpPeerFiles(QString accountId) {
    // Kept in a local so that the hook lives until its task has finished.
    const FilesLibraryHooks hooks = container_->read(filesLibraryHooksProvider);
    co_await hooks.bumpPeerFiles(*container_, accountId);
}

QCoro::Task<void> FilesAccounts::_writeToken(ProviderAccount account, QString token) {
    auto secrets = container_->read(sourceSecretsProvider);
    co_await secrets->writeAccountToken(std::move(account), std::move(token));
}

// Common last step of the methods that store a record; returns the id of the account's first
// source. With replaceOnly set, the registry refuses a record whose account has been removed,
// which _saveOrRollBack relies on.
QCoro::Task<SourceId> FilesAccounts::_save(SourceAccountRecord record, bool replaceOnly) {
    ProviderContainer* container = container_;
    const std::vector<Source> sources = record.sources();
    const QString accountId = record.account().id;
    co_await container->notifier(sourceRecordsProvider)->putAccount(record, replaceOnly);
    // Comes after the write, so that sources built anew start from the new record and not from the
    // old one.
    for (const Source& source : sources) container->invalidate(mediaSourceProvider(source.id()));
    co_await _bumpPeerFiles(accountId);
    // front() on an empty vector is undefined, hence the check before it.
    if (sources.empty()) throw FilesAccountStateError(QStringLiteral("Account ") + accountId + QStringLiteral(" has no source"));
    co_return sources.front().id();
}

// Saves a record whose token has just been written. For an update it takes the token back when the
// account was removed between the lookup and the save, since the token would otherwise be left
// without an account.
QCoro::Task<SourceId> FilesAccounts::_saveOrRollBack(SourceAccountRecord record, bool update) {
    if (!update) co_return co_await _save(std::move(record));
    // Copied first, because the record is moved into _save and the account is still needed for the
    // clean-up.
    const ProviderAccount account = record.account();
    std::optional<SourceId> saved;
    std::exception_ptr removed;
    try {
        saved = co_await _save(std::move(record), true);
    } catch (const std::logic_error&) {
        // co_await is not allowed inside a catch block, so the exception is kept here and the
        // clean-up runs after the block. Other kinds of exception pass straight through and leave
        // the token in place.
        removed = std::current_exception();
    }
    if (removed) {
        // The registry found the account gone: the token written for it goes too.
        co_await container_->read(sourceSecretsProvider)->deleteAccountToken(account);
        std::rethrow_exception(removed);
    }
    // Set whenever this point is reached, as the other ways out of the try block throw.
    co_return *saved;
}

// The display name matters for the first folder alone; later ones join the stored local account
// under the name it has.
QCoro::Task<SourceId> FilesAccounts::addLocalRoot(QString displayName, FilesLibraryKind kind, QString path) {
    std::optional<SourceAccountRecord> stored = co_await _stored(kLocalFilesAccountId);
    SourceAccountRecord record =
        stored ? stored->copyWith({.account = stored->account().copyWith(false)})
               : newRecord(newAccount(kLocalFilesAccountId, displayName),
                           newServer(kLocalFilesAccountId, QStringLiteral("local"), displayName, {}));
    // The record is saved before the roots are added, because _addRoots needs the source id that
    // this returns.
    const SourceId id = co_await _save(std::move(record));
    co_await _addRoots(id, kLocalFilesAccountId, {{path, kind}}, false);
    co_return id;
}

QCoro::Task<SourceId> FilesAccounts::addS3Account(S3Credentials credentials, S3Location location, bool update) {
    // Going through the URI and back makes the id, the name and the stored connection agree on one
    // canonical form.
    const auto canonical = S3Location::fromConnectionUri(location.toConnectionUri());
    if (!canonical) throw NotAnS3Connection(location.endpoint.scheme());
    const QUrl uri = canonical->toConnectionUri();
    const QString id = s3AccountId(uri);
    QString name = canonical->bucket;
    // Cuts the closing "/" of the prefix: bucket "b" with prefix "x/" is named "b/x".
    if (!canonical->prefix.isEmpty()) name += u'/' + canonical->prefix.chopped(1);

    std::optional<SourceAccountRecord> stored = co_await _stored(id);
    // Refused before the token is written, so a removed account gets no new token.
    if (update && !stored) throw FilesAccountStateError(QStringLiteral("S3 account ") + id + QStringLiteral(" was removed"));
    const ProviderAccount account = stored ? stored->account().copyWith(false) : newAccount(id, name);
    // The token precedes the record, so sources rebuilt by the save can already read the new
    // credentials.
    co_await _writeToken(account, credentials.toJson());
    SourceAccountRecord record =
        stored ? stored->copyWith({.account = account})
               : newRecord(account, newServer(id, id, name,
                                              {ServerConnection{uri, isPrivateHost(canonical->endpoint.host()), false}}));
    co_return co_await _saveOrRollBack(std::move(record), update);
}

// Finds the stored account for the same share on the same server. The share must agree apart from
// case and one address must have the port; after that the service name decides if both sides have
// one, and otherwise a common identifying host. The first match in registry order wins.
QCoro::Task<std::optional<QString>> FilesAccounts::findSmbAccount(QStringList hosts, int port,
                                                                  std::optional<QString> serviceName, QString share) {
    const QStringList wanted = _identifyingHosts(hosts);
    const SourceSnapshot snapshot = co_await snapshotOf(container_);
    for (const SourceAccountRecord& record : snapshot.records) {
        if (!isSmbAccountId(record.account().id)) continue;
        for (const SourceServer& server : record.servers()) {
            // The first connection speaks for the share of the server, so a server without
            // connections cannot be compared.
            if (server.connections.empty()) continue;
            const std::vector<SmbTarget> targets = smbTargetsOf(server.connections);
            if (targets.front().share.toLower() != share.toLower()) continue;
            if (std::none_of(targets.begin(), targets.end(), [port](const SmbTarget& t) { return t.port == port; })) continue;
            // When both names are known the hosts are not consulted: a different name rules the
            // server out even if an address is the same, as happens when an address passes to
            // another machine.
            if (serviceName && server.serviceName) {
                if (*serviceName == *server.serviceName) co_return record.account().id;
                continue;
            }
            QStringList theirs;
            for (const SmbTarget& t : targets) theirs << t.host;
            for (const QString& host : _identifyingHosts(theirs))
                if (wanted.contains(host)) co_return record.account().id;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QString> FilesAccounts::_unusedSmbAccountId(QUrl shareUrl) {
    const SourceSnapshot snapshot = co_await snapshotOf(container_);
    for (int attempt = 0;; ++attempt) {
        const QString id = smbAccountId(shareUrl, attempt);
        const bool used = std::any_of(snapshot.records.begin(), snapshot.records.end(),
                                      [&id](const SourceAccountRecord& r) { return r.account().id == id; });
        if (!used) co_return id;
    }
}

QCoro::Task<SourceId> FilesAccounts::addSmbAccount(std::optional<QString> accountId, QStringList alternatives,
                                                   SmbCredentials credentials, std::optional<QString> serviceName,
                                                   bool update, QUrl shareUrl, std::optional<QString> displayName) {
    // Reduces the address to host, port and share, so a deeper path in the typed URL does not
    // reach the connections.
    const QUrl canonical(normalizeSmbUrl(shareUrl), QUrl::TolerantMode);
    const SmbTarget target = smbTargetOf(canonical);
    // Checked before anything is written, so a bad address leaves no trace.
    if (!isUsableSmbHost(target.host)) throw FilesAccountStateError(QStringLiteral("Not an SMB address"));
    // The address in the URL goes first; the code below treats the front of the resulting list as
    // the current address and the rest as learnt ones.
    const QStringList hosts = QStringList{target.host} + alternatives;
    const std::vector<ServerConnection> addresses = smbConnections(hosts, target.port, target.share);

    QString id;
    // An id given by the caller wins, then a matching stored account, and a new id is made last.
    if (accountId) {
        id = *accountId;
    } else if (auto found = co_await findSmbAccount(hosts, target.port, serviceName, target.share)) {
        id = *found;
    } else {
        id = co_await _unusedSmbAccountId(shareUrl);
    }
    // The label comes from the typed URL, so "Media" keeps its capital while the canonical share
    // is "media". A stored account does not take this name over.
    const QString name = displayName.value_or(normalizeSmbHost(target.host) + u'/' + shareLabelOf(shareUrl));

    std::optional<SourceAccountRecord> stored = co_await _stored(id);
    if (update && !stored) throw FilesAccountStateError(QStringLiteral("SMB account ") + id + QStringLiteral(" was removed"));
    const ProviderAccount account = stored ? stored->account().copyWith(false) : newAccount(id, name);
    co_await _writeToken(account, credentials.toJson());

    std::optional<SourceAccountRecord> record;
    if (!stored) {
        record = newRecord(account, newServer(id, id, name, addresses, serviceName));
    } else {
        std::vector<SourceServer> servers = stored->servers();
        // The offset is 0 for an empty list, since begin() + 1 would then point past the end.
        const std::vector<ServerConnection> learnt(addresses.begin() + (addresses.empty() ? 0 : 1), addresses.end());
        for (SourceServer& server : servers) {
            // The stored connections go into the promotion too, so what the account already knew
            // is available when the new list is made.
            if (!addresses.empty()) server.connections = promoteSmbConnection(server.connections, addresses.front(), learnt);
            // Without a service name the stored one stays, whereas setSmbAddress overwrites it
            // even with none.
            if (serviceName) server.serviceName = serviceName;
        }
        record = stored->copyWith({.account = account, .servers = servers});
    }
    co_return co_await _saveOrRollBack(std::move(*record), update);
}

QCoro::Task<SourceId> FilesAccounts::addWebDavAccount(QString password, QUrl serverUrl, QString user) {
    // The user name has no part in the id, so adding the same server with another user replaces
    // the token of that account and makes no second one.
    const QString id = webDavAccountId(serverUrl);
    const QUrl base = webDavBase(serverUrl);
    std::optional<SourceAccountRecord> stored = co_await _stored(id);
    const ProviderAccount account = stored ? stored->account().copyWith(false) : newAccount(id, base.host());
    // This method takes the password before the user, the credentials take them the other way
    // round; both are strings, so the compiler would not notice a swap.
    co_await _writeToken(account, WebDavCredentials{user, password}.toJson());
    SourceAccountRecord record =
        stored ? stored->copyWith({.account = account})
               : newRecord(account, newServer(id, id, base.host(), {ServerConnection{base, isPrivateHost(base.host()), false}}));
    co_return co_await _save(std::move(record));
}

QCoro::Task<void> FilesAccounts::_addRemoteRoot(SourceId sourceId, FilesLibraryKind kind, QString path, bool exact) {
    co_await _addRemoteRoots(std::move(sourceId), {{std::move(path), kind}}, exact);
}

QCoro::Task<void> FilesAccounts::_addRemoteRoots(SourceId sourceId, PickedRoots roots, bool exact) {
    const auto source = configuredSource(container_, sourceId);
    // An unknown source is an error when adding, while removeRoot simply returns.
    if (!source) throw FilesAccountStateError(QStringLiteral("No files source ") + sourceId.value);
    co_await _addRoots(sourceId, source->account.id, std::move(roots), exact);
}

// One scan for all the roots: a scan per root would read the first ones again
// in the scan queued behind the first.
QCoro::Task<void> FilesAccounts::_addRoots(SourceId sourceId, QString accountId, PickedRoots roots, bool exact) {
    ProviderContainer* container = container_;
    const FilesLibraryHooks hooks = container->read(filesLibraryHooksProvider);
    for (const auto& [path, kind] : roots) {
        // An exact path is stored untouched, except that an empty one becomes "/". Otherwise it is
        // trimmed, and the id is made from the trimmed text, so "/media/films///" and
        // "/media/films" are one root.
        const QString stored = exact ? (path.isEmpty() ? QStringLiteral("/") : path) : trimRootPath(path);
        hooks.putRoot(*container, accountId, LibraryRoot{filesRootId(stored), stored, kind, filesRootTitle(stored)});
    }
    // The signal and the invalidation follow the index writes, so whoever reads again because of
    // them finds the new roots.
    co_await _bumpPeerFiles(accountId);
    co_await container->read(invalidatorProvider)->invalidate(hooks.landedTargets(sourceId));
    // Captures copies and the container pointer, not this object, because the scan goes on after
    // the call has returned; the container has to outlive it.
    auto scan = [container, sourceId, rescan = hooks.rescan]() -> QCoro::Task<void> {
        try {
            co_await rescan(*container, sourceId);
        } catch (...) {
            // A failed scan is logged and goes no further; the roots have been added by then.
            qWarning().noquote() << QStringLiteral("[FilesAccounts] Scan after adding a folder failed: ") +
                                        describeException(std::current_exception());
        }
    };
    // Hands over the lambda and not a started task: a coroutine lambda keeps its captures in the
    // lambda object, which has to live as long as the scan runs.
    spawnGuarded(QStringLiteral("scan after adding a folder"), std::move(scan));
}

QCoro::Task<void> FilesAccounts::removeRoot(SourceId sourceId, QString rootId) {
    ProviderContainer* container = container_;
    const auto source = configuredSource(container, sourceId);
    if (!source) co_return;
    const FilesLibraryHooks hooks = container->read(filesLibraryHooksProvider);
    // Removing from the index is enough here, so unlike _addRoots this starts no scan.
    hooks.removeRoot(*container, source->account.id, rootId);
    co_await _bumpPeerFiles(source->account.id);
    co_await container->read(invalidatorProvider)->invalidate(hooks.landedTargets(sourceId));
}

QCoro::Task<void> FilesAccounts::setSmbAddress(QString accountId, QStringList alternatives, QString host, int port,
                                               std::optional<QString> serviceName) {
    std::optional<SourceAccountRecord> stored = co_await _stored(accountId);
    if (!stored) throw FilesAccountStateError(QStringLiteral("SMB account ") + accountId + QStringLiteral(" was removed"));
    std::vector<SourceServer> servers = stored->servers();
    for (SourceServer& server : servers) {
        // The share is read from the old first connection before the list is replaced, because the
        // caller passes a new host and port but no share.
        const QString share = server.connections.empty() ? QString() : smbTargetOf(server.connections.front().uri).share;
        server.connections = smbConnections(QStringList{host} + alternatives, port, share);
        server.serviceName = serviceName;
    }
    SourceAccountRecord record = stored->copyWith({.account = stored->account().copyWith(false), .servers = servers});
    // Replace only, so an account removed since the lookup is not brought back.
    co_await _save(std::move(record), true);
    // Closing follows the save, so that a connection opened afterwards is made from the new
    // address.
    co_await container_->read(smbNativeProvider)->closeAccount(accountId);
}

QCoro::Task<void> FilesAccounts::promoteSmbAddress(QString accountId, SmbTarget reached, std::vector<SmbTarget> learnt) {
    co_await promoteSmbAddressIn(*container_, std::move(accountId), std::move(reached), std::move(learnt));
}

QCoro::Task<void> FilesAccounts::removeFilesAccount(QString accountId) {
    ProviderContainer* container = container_;
    // The account leaves the registry before its index and cached media info are cleared.
    co_await container->notifier(sourceRecordsProvider)->removeAccount(accountId);
    container->read(filesLibraryHooksProvider).clearAccount(*container, accountId);
}

const Provider<FilesLibraryHooks> filesLibraryHooksProvider{"filesLibraryHooksProvider",
                                                           [](Ref) { return filesLibrary(); }};

// The service holds a bare pointer to its container and must not be used after the container is
// gone.
const Provider<std::shared_ptr<FilesAccounts>> filesAccountsProvider{
    "filesAccountsProvider", [](Ref ref) { return std::make_shared<FilesAccounts>(ref.container()); }};

const Provider<S3Connector> s3ConnectorProvider{"s3ConnectorProvider", [](Ref) -> S3Connector {
    return [](S3Location location, S3Credentials credentials, std::shared_ptr<HttpClient> client) {
        // The backend takes its arguments in another order than the connector, with the two key
        // strings apart at either end.
        return std::make_shared<S3Backend>(credentials.accessKeyId, std::move(client), std::move(location),
                                           credentials.secretAccessKey);
    };
}};

const Provider<WebDavConnector> webDavConnectorProvider{"webDavConnectorProvider", [](Ref) -> WebDavConnector {
    return [](QUrl base, QString user, QString password, std::shared_ptr<HttpClient> client) {
        // The backend expects the password before the user, the reverse of the connector; as both
        // are strings, a swap would still compile.
        return std::make_shared<WebDavBackend>(std::move(base), std::move(client), std::move(password), std::move(user));
    };
}};

}  // namespace tavro
