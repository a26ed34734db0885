#pragma once

// A server client and media source over a racing connection to a fake Plex
// server, for the tests of this module.
#include "player/core/sources/plex/plex_server_client.h"
#include "player/core/sources/plex/plex_source.h"
#include "tests/fakes/fake_plex_server.h"
#include "tests/support/run_task.h"
#include "tests/support/source_failure.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro::test {

inline const ClientIdentity kWho{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("2.1.0"),
                                 QStringLiteral("Tavro Player")};

struct ServerRig {
    test::FakePlexServer server{QStringLiteral("m1")};
    std::shared_ptr<SourceHttp> http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    std::optional<QString> token = QStringLiteral("st");
    int refused = 0;
    std::shared_ptr<RacingConnection> connection;
    std::shared_ptr<RestPlexServerClient> client;
    std::shared_ptr<RestPlexMediaSource> source;

    static QCoro::Task<ClientIdentity> identity() { co_return kWho; }
    static QCoro::Task<std::optional<QString>> readToken(ServerRig* rig) {
        const std::optional<QString> token = rig->token;
        co_return token;
    }
    ServerRig() {
        server.start();
        server.tokens.insert(QStringLiteral("st"));
        auto http = this->http;
        RacingConnection::Probe probe = [http](QUrl base, std::chrono::milliseconds limit) {
            return plexIdentityProbe(http, std::move(base), limit);
        };
        RacingConnection::Rank rank = [](const std::vector<ServerConnection>& list) { return rankPlexConnections(list, true); };
        connection = RacingConnection::create({ServerConnection{server.url(QStringLiteral("/")), true, false}},
                                              QStringLiteral("m1"), probe, rank);
        client = std::make_shared<RestPlexServerClient>(connection, http, &identity, [this] { return readToken(this); },
                                                        [this] { ++refused; });
        Source s;
        s.account = ProviderAccount{QStringLiteral("acc"), SourceKind::plex, QStringLiteral("ann"),
                                    QStringLiteral("source/acc"), QStringLiteral("owner"), false};
        s.profile = SourceProfile{QStringLiteral("owner"), QStringLiteral("acc"), QStringLiteral("Ann"), true, false};
        s.server.id = QStringLiteral("m1");
        s.server.accountId = QStringLiteral("acc");
        s.server.profileId = QStringLiteral("owner");
        source = std::make_shared<RestPlexMediaSource>(s, client);
    }
    ~ServerRig() { connection->dispose(); }
};

}  // namespace tavro::test
