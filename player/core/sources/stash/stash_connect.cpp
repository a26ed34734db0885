/*
 * Connects a Stash server and stores it as an account. The typed address and key are first turned
 * into a usable target, then a temporary client asks the server for its status, and only a ready
 * server gets its key and record saved and its source selected. An exception on the way is
 * translated into the problem to show by a separate function, so the steps themselves simply
 * throw.
 */
#include "player/core/sources/stash/stash_connect.h"

#include "player/core/sources/connection/parse_server_url.h"
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/stash/stash_client.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/foundation/state/clock_providers.h"

#include <QUuid>

namespace tavro {

namespace {

// A coroutine with its own copy of the key, so the value lives in the frame and does not depend on
// the lambda that calls it.
QCoro::Task<std::optional<QString>> givenKey(QString key) {
    if (key.isEmpty()) co_return std::nullopt;
    co_return key;
}

}  // namespace

std::variant<QUrl, SignInProblem> stashConnectTarget(const QString& typedAddress, const QString& key) {
    const auto parsed = parseServerUrl(typedAddress);
    if (!parsed) return SignInProblem::of(SignInIssue::stashAddressInvalid);
    // A key never crosses the internet in the clear; without one plain http
    // is accepted anywhere.
    if (parsed->scheme == u"http" && !key.trimmed().isEmpty() && !isPrivateHost(parsed->host))
        return SignInProblem::of(SignInIssue::stashHttpsRequired);
    return parsed->toUrl();
}

// Waits for the stored records first, so that an existing account is found even when they are
// still loading. An `accountId` without a record leads to a new account.
QCoro::Task<SourceAccountRecord> saveStashSource(ProviderContainer* container, QString key,
                                                 std::optional<QString> accountId, QUrl server) {
    const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
    const std::optional<SourceAccountRecord> existing = snapshot.recordOf(accountId);
    ProviderAccount account;
    if (existing) {
        // Copying the old account keeps its id and storage namespace, so the key is written where
        // the earlier one was.
        account = existing->account();
        account.needsReauth = false;
    } else {
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        account = ProviderAccount{id, SourceKind::stash, server.host(), SourceSecrets::newStorageNamespace(id),
                                  QStringLiteral("owner"), false};
    }
    // The key is stored before the record, so a failure here leaves the registry unchanged, and a
    // source built from the new record finds its key.
    const auto secrets = container->read(sourceSecretsProvider);
    if (!key.isEmpty())
        co_await secrets->writeAccountToken(account, key);
    else
        co_await secrets->deleteAccountToken(account);

    const SourceProfile owner{QStringLiteral("owner"), account.id, QStringLiteral("Owner"), true, false};
    SourceServer main;
    // The fixed id gives a reconnected account the same source id as before, even at a new
    // address.
    main.id = QStringLiteral("main");
    main.accountId = account.id;
    main.profileId = QStringLiteral("owner");
    main.name = server.host();
    main.owned = true;
    main.presence = true;
    main.gone = false;
    main.httpsRequired = false;
    main.connections = {ServerConnection{server, isPrivateHost(server.host()), false}};
    const qint64 addedAt = existing ? existing->addedAtMs() : container->read(clockProvider)->nowMs();
    const SourceAccountRecord record(account, addedAt, {owner}, {main});
    co_await container->notifier(sourceRecordsProvider)->putAccount(record);
    const std::vector<Source> sources = record.sources();
    // Since that source id can be unchanged, a media source already built for it would keep the
    // old address or key; invalidating comes after the put so that a rebuild sees the new record.
    for (const auto& source : sources) container->invalidate(mediaSourceProvider(source.id()));
    if (!sources.empty()) container->notifier(selectedSourceIdProvider)->select(sources.front().id());
    co_return record;
}

QCoro::Task<SourceAccountRecord> connectStash(ProviderContainer* container, QUrl server, QString key,
                                              std::optional<QString> accountId) {
    const auto http = container->read(sourceHttpProvider);
    // Lets base() succeed at once, so the status query itself is the one real test of the server.
    SingleConnection::Check answers = [](QUrl) -> QCoro::Task<bool> { co_return true; };
    auto connection = SingleConnection::create(ServerConnection{server, false, false}, answers);
    TokenGetter apiKey = [key] { return givenKey(key); };
    // The unauthorized callback is left empty: a refused key reaches the caller as an exception.
    auto client = std::make_shared<RestStashClient>(connection, http, apiKey, std::function<void()>());
    try {
        co_await client->checkStatus();
        SourceAccountRecord record = co_await saveStashSource(container, key, accountId, server);
        connection->dispose();
        co_return record;
    } catch (...) {
        // An unreachable server makes the client start a background check; disposing on this path
        // as well discards its result.
        connection->dispose();
        throw;
    }
}

// `failure` must hold an exception, as rethrowing a null pointer is undefined. A refused key gets
// its own message, other source failures keep theirs, and everything else counts as a failed save.
SignInProblem stashConnectProblem(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SourceException& e) {
        if (e.kind() == SourceErrorKind::unauthorized) return SignInProblem::of(SignInIssue::stashKeyRejected);
        return SignInProblem::of(e);
    } catch (...) {
        return SignInProblem::of(SignInIssue::saveServerFailed);
    }
}

}  // namespace tavro
