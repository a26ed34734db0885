/*
 * Builds the real client and media source on top of a fake server, so tests exercise actual
 * requests and mapping. The constructor starts the server first because the connection needs its
 * URL; the client is then made over that connection, and the source over the client.
 */
#pragma once

// A client over the single connection to a fake Stash server, and the media
// source over it, for the tests of Stash and of what plays from it.
#include "player/core/sources/stash/stash_client.h"
#include "player/core/sources/stash/stash_source.h"
#include "tests/fakes/fake_stash_server.h"

#include <QCoro/QCoroTask>

namespace tavro::test {

// The key getter and the callbacks hold a pointer to the rig, so it must stay where it was built
// and not be copied or moved.
struct StashRig {
    FakeStashServer server;
    std::shared_ptr<SourceHttp> http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    std::optional<QString> key;
    // How often the client has called the callback it was given at construction.
    int refused = 0;
    std::shared_ptr<SingleConnection> connection;
    std::shared_ptr<RestStashClient> client;
    std::shared_ptr<RestStashMediaSource> source;
    std::vector<SourceConnectionStatus> statuses;

    // Reads the key when called, so a test may set or change it after the rig is built.
    static QCoro::Task<std::optional<QString>> readKey(StashRig* rig) {
        const std::optional<QString> key = rig->key;
        co_return key;
    }
    explicit StashRig(const QString& basePath = QStringLiteral("/"), StashSchema schema = StashSchema::newer) {
        server.schema = schema;
        server.start();
        // A local copy, so that the check holds the shared pointer itself and not the rig.
        auto http = this->http;
        TokenGetter apiKey = [this] { return readKey(this); };
        SingleConnection::Check check = [http, apiKey](QUrl base) { return stashProbe(http, std::move(base), apiKey); };
        connection = SingleConnection::create(ServerConnection{server.url(basePath), true, false}, check);
        QObject::connect(connection->status(), &SourceStatusNotifier::changed,
                         [this](SourceConnectionStatus s) { statuses.push_back(s); });
        client = std::make_shared<RestStashClient>(connection, http, apiKey, [this] { ++refused; });
        Source s;
        s.account = ProviderAccount{QStringLiteral("acc"), SourceKind::stash, QStringLiteral("127.0.0.1"),
                                    QStringLiteral("source/acc"), QStringLiteral("owner"), false};
        s.profile = SourceProfile{QStringLiteral("owner"), QStringLiteral("acc"), QStringLiteral("Owner"), true, false};
        s.server.id = QStringLiteral("main");
        s.server.accountId = QStringLiteral("acc");
        s.server.profileId = QStringLiteral("owner");
        // With this seed the source sends its random sort as "random_77".
        source = std::make_shared<RestStashMediaSource>(s, client, 77);
    }
    QCoro::Task<Json> query(QString document) { return client->query(std::move(document), Json::object()); }
};

}  // namespace tavro::test
