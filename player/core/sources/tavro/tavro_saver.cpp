/*
 * Saves the credentials of a sign-in as an account record plus a stored secret, then makes the
 * resulting source the selected one. The instance id is settled first, from the credentials, the
 * server's answer or an address, and an already stored account of that server takes precedence
 * over it. Fresh values are then merged over the stored ones, and all identity checks come before
 * the first write. Saves are queued, because each reads a snapshot and later writes on the
 * strength of it.
 */
#include "player/core/sources/tavro/tavro_saver.h"

#include "graphql_documents.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

namespace {

// Only an unset value falls back to the stored one; an empty string that is set counts as fresh
// and replaces it.
std::optional<QString> firstSet(const std::optional<QString>& fresh, const std::optional<QString>& stored) {
    return fresh ? fresh : stored;
}

}  // namespace

TavroSaverDeps tavroSaverDeps(ProviderContainer& container) {
    TavroSaverDeps deps;
    // The callbacks keep this raw pointer, so the container must outlive the returned deps.
    // Secrets and clock are read once here, the rest when a callback runs.
    ProviderContainer* c = &container;
    deps.snapshot = [c]() -> QCoro::Task<SourceSnapshot> { co_return co_await c->future(sourceRecordsProvider); };
    deps.secrets = container.read(sourceSecretsProvider);
    deps.transportFor = [c](const TavroCredentials& credentials) -> std::shared_ptr<TavroGqlTransport> {
        // A node address wins over a server url when the credentials hold both.
        if (credentials.nodeAddr)
            return std::make_shared<P2pTavroTransport>(c->read(p2pServiceProvider), *credentials.nodeAddr);
        return std::make_shared<HttpTavroTransport>(c->read(sourceHttpProvider), credentials.serverUrl.value_or(QString()));
    };
    deps.putAccount = [c](SourceAccountRecord record) -> QCoro::Task<void> {
        co_await c->notifier(sourceRecordsProvider)->putAccount(std::move(record));
    };
    deps.invalidate = [c](const SourceId& id) { c->invalidate(mediaSourceProvider(id)); };
    deps.select = [c](const SourceId& id) { c->notifier(selectedSourceIdProvider)->select(id); };
    deps.clock = container.read(clockProvider);
    return deps;
}

QCoro::Task<SourceId> TavroSaver::save(TavroCredentials credentials, std::optional<QString> expectedAccountId) {
    auto operation = [this, credentials, expectedAccountId] { return saveNow(credentials, expectedAccountId); };
    co_return co_await chain_.run(std::move(operation));
}

QCoro::Task<std::optional<QString>> TavroSaver::askInstanceId(TavroCredentials credentials) {
    // With neither address there is no server to ask, and transportFor would build an HTTP
    // transport with an empty url.
    if (!credentials.nodeAddr && !credentials.serverUrl) co_return std::nullopt;
    std::shared_ptr<TavroGqlTransport> transport = deps_.transportFor(credentials);
    GqlOptions options;
    options.token = credentials.accessToken;
    QString text = gql::tavroInstanceIdentityDocument().text();
    Json none = Json::object();
    try {
        // Only a text instanceId inside an object is accepted; any other shape answers "unknown",
        // as does a SourceException, and saveNow then derives the id from an address.
        const Json data = co_await transport->send(text, none, options);
        const auto compat = data.find("serverCompatibility");
        if (compat == data.end() || !compat->is_object()) co_return std::nullopt;
        const auto id = compat->find("instanceId");
        if (id == compat->end() || !id->is_string()) co_return std::nullopt;
        co_return QString::fromStdString(id->get<std::string>());
    } catch (const SourceException&) {
        co_return std::nullopt;  // older servers do not know the field
    }
}

QCoro::Task<SourceId> TavroSaver::saveNow(TavroCredentials credentials, std::optional<QString> expectedAccountId) {
    QString instanceId = credentials.instanceId;
    if (instanceId.isEmpty()) {
        const std::optional<QString> asked = co_await askInstanceId(credentials);
        const std::optional<QString> nodeId = credentials.nodeId();
        // An empty answer counts as none. The order matters: the server's own id first, then one
        // made from the node id, then one made from the url.
        if (asked && !asked->isEmpty()) {
            instanceId = *asked;
        } else if (nodeId) {
            instanceId = nodeInstanceId(*nodeId);
        } else if (credentials.serverUrl) {
            instanceId = urlInstanceId(*credentials.serverUrl);
        } else {
            throw SourceException::ofFault(SourceFault::tavroNoServerId);
        }
    }
    const SourceSnapshot snapshot = co_await deps_.snapshot();
    const std::optional<ProviderAccount> matched = co_await findMatchingTavroAccount(
        snapshot, deps_.secrets, instanceId, credentials.nodeId(), credentials.serverUrl);
    // A matched account keeps its id, whatever was resolved above. The leading letter is cut here
    // and put back below: "mi1" gives "i1", then "mi1" again.
    if (matched) instanceId = matched->id.mid(1);
    if (!isValidSourceIdComponent(instanceId)) throw SourceException::ofFault(SourceFault::tavroBadServerId);
    const QString accountId = u'm' + instanceId;
    // When the caller expects a certain account, a sign-in to another server stops here, before
    // anything is written.
    if (expectedAccountId && *expectedAccountId != accountId)
        throw SourceException::ofFault(SourceFault::tavroWrongServerCode);

    std::optional<SourceAccountRecord> existing;
    std::optional<TavroCredentials> stored;
    if (matched) {
        for (const SourceAccountRecord& record : snapshot.records)
            if (record.account().id == matched->id) existing = record;
        stored = co_await readTavroCredentials(deps_.secrets, *matched);
    }
    const TavroCredentials old = stored.value_or(TavroCredentials{});
    // The access token is always the fresh one. The optional fields keep their stored value when
    // this sign-in did not bring one, so signing in by url does not lose a known node address.
    TavroCredentials merged;
    merged.instanceId = instanceId;
    merged.accessToken = credentials.accessToken;
    merged.instanceName = firstSet(credentials.instanceName, old.instanceName);
    merged.mediaToken = firstSet(credentials.mediaToken, old.mediaToken);
    merged.mediaTokenExpiry = credentials.mediaTokenExpiry ? credentials.mediaTokenExpiry : old.mediaTokenExpiry;
    merged.deviceToken = firstSet(credentials.deviceToken, old.deviceToken);
    merged.serverUrl = firstSet(credentials.serverUrl, old.serverUrl);
    merged.nodeAddr = firstSet(credentials.nodeAddr, old.nodeAddr);
    merged.username = firstSet(credentials.username, old.username);

    // An account that is updated keeps its original date; only a new one gets the current time.
    const QDateTime addedAt =
        existing ? QDateTime::fromMSecsSinceEpoch(existing->addedAtMs(), Qt::UTC) : deps_.clock->now();
    SourceAccountRecord record = buildTavroAccountRecord(merged, instanceId, addedAt);
    // The rebuilt record is made from credentials, id and date, so the stored choice of servers
    // has to be carried over separately.
    if (existing && existing->chosenServerIds()) {
        SourceAccountRecord::Changes keep;
        keep.chosenServerIds = existing->chosenServerIds();
        record = record.copyWith(keep);
    }
    // The secret is written before the record, so whoever reacts to the new record finds its
    // credentials in place.
    co_await writeTavroCredentials(deps_.secrets, record.account(), merged);
    co_await deps_.putAccount(record);
    const std::vector<Source> sources = record.sources();
    if (sources.empty()) throw std::logic_error("an own-server record without its source");
    const SourceId id = sources.front().id();
    // The source is rebuilt before it is selected, so the selection does not land on an object
    // made with the old credentials.
    deps_.invalidate(id);
    deps_.select(id);
    co_return id;
}

QCoro::Task<SourceId> saveTavroServer(ProviderContainer& container, TavroCredentials credentials,
                                      std::optional<QString> expectedAccountId) {
    // Each call makes its own saver, whose inner chain orders only that saver's saves. This static
    // chain is what queues separate calls, even those for different containers.
    static std::shared_ptr<SerialChain> chain = std::make_shared<SerialChain>();
    auto saver = std::make_shared<TavroSaver>(tavroSaverDeps(container));
    // The closure shares ownership of the saver, because the save may run only after earlier ones
    // in the queue have ended.
    auto operation = [saver, credentials, expectedAccountId] { return saver->save(credentials, expectedAccountId); };
    co_return co_await chain->run(std::move(operation));
}

}  // namespace tavro
