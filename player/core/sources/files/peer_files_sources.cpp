/*
 * Lent accounts flow one way through here: the client's list becomes the notifier's state, each
 * entry of that state becomes a Source, and the override feeds those sources to the registry. The
 * notifier listens to the client's signal and also works out which lenders have dropped out, so
 * that what is held for them can be released. Index lookup and refresh stand beside this path and
 * are keyed by the same local account id. The providers for the client, store, connections,
 * backend and release hook give inert defaults, so the code works without null checks on them.
 */
#include "player/core/sources/files/peer_files_sources.h"

#include "player/foundation/state/clock_providers.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>
#include <QSet>

namespace tavro {

// Judges by the form of the account id alone, so the answer does not depend on whether the lender
// is still in the published list.
bool isPeerFilesSource(const Source& source) {
    return isPeerFilesAccountId(source.account.id);
}

Source peerFilesSource(const PeerSharedAccount& shared) {
    const QString id = shared.localAccountId();
    // The lender calls its own folders "This device" in its own words; here
    // they are that device's folders, so they go by the device's name alone.
    const QString name = shared.account.accountId == kLocalFilesAccountId
                             ? shared.deviceName
                             : shared.deviceName + QStringLiteral(" \u00b7 ") + shared.account.name;
    // Used as the profile id in the profile and the server alike; the two must agree, as it is
    // also the middle part of the source id.
    const QString owner = QStringLiteral("owner");
    Source source;
    source.account = ProviderAccount{id, SourceKind::files, name, SourceSecrets::newStorageNamespace(id), owner, false};
    source.profile = SourceProfile{owner, id, QStringLiteral("Owner"), true, false};
    source.server.id = id;
    source.server.accountId = id;
    source.server.profileId = owner;
    source.server.name = name;
    source.server.machineIdentifier = shared.nodeId;
    source.server.owned = false;
    source.server.presence = true;
    source.server.gone = false;
    source.server.httpsRequired = false;
    return source;
}

PeerSharedAccounts PeerFilesAccountsNotifier::build() {
    // Comes before the store and client are touched, so on the web neither is created by this
    // notifier.
    if (ref().watch(isWebProvider)) return {};
    try {
        // The value is not used: the point is to find out whether the store can be built. If it
        // throws, the list is empty and a warning is logged, and no connection to the client is
        // made.
        ref().watch(peerFilesStoreProvider);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[PeerFiles] No copies of lent libraries: ") +
                                    QString::fromUtf8(error.what());
        return {};
    }
    const std::shared_ptr<PeerFilesClient> client = ref().watch(peerFilesClientProvider);
    // A rebuild must not leave the earlier connection in place, or one signal would call changed
    // twice. On the first build the handle is empty and this does nothing.
    QObject::disconnect(connection_);
    // The weak pointer keeps the connection from holding the notifier alive. The client is
    // captured strongly in a slot on itself, so disconnecting is also what lets go of that
    // reference.
    std::weak_ptr<PeerFilesAccountsNotifier> weak = shared<PeerFilesAccountsNotifier>();
    connection_ = QObject::connect(client.get(), &PeerFilesClient::accountsChanged, client.get(), [weak, client] {
        if (auto self = weak.lock(); self && self->mounted()) self->changed(client->accounts());
    });
    ref().onDispose([connection = connection_] { QObject::disconnect(connection); });
    return client->accounts();
}

void PeerFilesAccountsNotifier::changed(const PeerSharedAccounts& next) {
    QSet<QString> before, after;
    // Must be read before setState replaces the old list. Sets of node ids are compared, so a
    // lender with two accounts is released only when both are gone.
    for (const PeerSharedAccount& shared : state()) before.insert(shared.nodeId);
    for (const PeerSharedAccount& shared : next) after.insert(shared.nodeId);
    setState(next);
    // Runs after setState, so a release hook that reads the accounts sees the new list. Going from
    // nodes A and B to B alone releases A; publishing B again releases nothing.
    const auto release = ref().read(peerFilesReleaseHostProvider);
    for (const QString& nodeId : before)
        if (!after.contains(nodeId)) release(nodeId);
}

Override peerFilesSourcesOverride() {
    return peerFilesSourcesProvider.overrideWith([](Ref ref) { return ref.watch(lentFilesSourcesProvider); });
}

const ProviderFamily<Provider<std::shared_ptr<FileLibraryIndex>>, QString> peerFilesIndexProvider{
    "peerFilesIndexProvider", [](Ref ref, const QString& accountId) {
        const std::shared_ptr<PeerFilesStore> store = ref.watch(peerFilesStoreProvider);
        // The signal names no account, so a change to one copy makes each live index of this
        // family get looked up again.
        const auto connection =
            QObject::connect(store.get(), &PeerFilesStore::changed, store.get(), [ref] { ref.invalidateSelf(); });
        ref.onDispose([connection] { QObject::disconnect(connection); });
        return store->index(accountId);
    }};

// The ids are taken by value because a coroutine can outlive its caller's temporaries; the
// container is a reference and must stay alive until the task ends.
QCoro::Task<void> refreshPeerFilesSources(ProviderContainer& container, QList<SourceId> sourceIds) {
    QSet<QString> lent;
    for (const SourceId& id : sourceIds)
        if (isPeerFilesAccountId(id.accountId())) lent.insert(id.accountId());
    if (lent.isEmpty()) co_return;
    QStringList nodes;
    // Turns account ids into lenders. Two accounts lent by one node give a single refresh, and an
    // id no longer in the published list gives none.
    for (const PeerSharedAccount& shared : container.read(peerFilesAccountsProvider))
        if (lent.contains(shared.localAccountId()) && !nodes.contains(shared.nodeId)) nodes << shared.nodeId;
    if (nodes.isEmpty()) co_return;

    const std::shared_ptr<PeerFilesClient> client = container.read(peerFilesClientProvider);
    TimerFactory& timers = *container.read(timerFactoryProvider);
    // Takes its data as parameters and captures nothing: parameters are copied into the coroutine
    // frame, while captures would live in the lambda object and could be gone after a suspension.
    auto all = [](std::shared_ptr<PeerFilesClient> client, QStringList nodes) -> QCoro::Task<void> {
        // Every pull starts at once; then they are awaited together.
        std::vector<QCoro::Task<void>> pulls;
        for (const QString& node : nodes) pulls.push_back(client->refresh(node));
        for (auto& pull : pulls) co_await std::move(pull);
    };
    try {
        // The limit covers all pulls together, not each one. With one lender answering in 1 s and
        // another in 8 s, the caller goes on after 5 s. Only the timeout is swallowed here; other
        // errors are not caught.
        co_await withTimeout(all(client, nodes), std::chrono::seconds(5), timers);
    } catch (const TimeoutError&) {
        // The pulls go on in the background; the screen reloads with what it has.
    }
}

const Provider<std::shared_ptr<PeerFilesClient>> peerFilesClientProvider{
    "peerFilesClientProvider", [](Ref) { return std::make_shared<PeerFilesClient>(); }};

const Provider<std::shared_ptr<PeerFilesStore>> peerFilesStoreProvider{
    "peerFilesStoreProvider", [](Ref) { return std::make_shared<PeerFilesStore>(); }};

const Provider<std::shared_ptr<PeerConnections>> peerConnectedProvider{
    "peerConnectedProvider", [](Ref) { return std::make_shared<PeerConnections>(); }};

const Provider<PeerFilesBackendBuilder> peerFilesBackendBuilderProvider{
    "peerFilesBackendBuilderProvider", [](Ref) {
        // Yields a null backend by default, so whoever calls the builder has to handle null.
        return PeerFilesBackendBuilder([](Ref, const Source&) { return std::shared_ptr<FileSystemBackend>(); });
    }};

// A hook that does nothing, so changed can call it without testing for an empty function.
const Provider<std::function<void(const QString& nodeId)>> peerFilesReleaseHostProvider{
    "peerFilesReleaseHostProvider", [](Ref) { return std::function<void(const QString&)>([](const QString&) {}); }};

const NotifierProvider<PeerFilesAccountsNotifier> peerFilesAccountsProvider{"peerFilesAccountsProvider"};

const Provider<SourceList> lentFilesSourcesProvider{"lentFilesSourcesProvider", [](Ref ref) {
    SourceList sources;
    for (const PeerSharedAccount& shared : ref.watch(peerFilesAccountsProvider)) sources.push_back(peerFilesSource(shared));
    return sources;
}};

}  // namespace tavro
