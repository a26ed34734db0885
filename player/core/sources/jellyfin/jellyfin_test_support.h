/*
 * Builds a media source on a client, the client on a racing connection, and the connection on one
 * address of a fake server that accepts tok-a. The client's callbacks lead back into the rig, so a
 * test can change the token or the identity between requests and read how often the token was
 * fetched or refused. Those callbacks hold the rig's address, so it must not be copied or moved
 * and must outlive the client's use.
 */
#pragma once

// A client over a racing connection to a fake Jellyfin server, for the
// tests of this module.
#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/jellyfin/jellyfin_source.h"
#include "tests/fakes/fake_jellyfin_server.h"

#include <QCoro/QCoroTask>

namespace tavro::test {

inline const QString kDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const ClientIdentity kClientIdentity{kDeviceId, QStringLiteral("1.4.0"), QStringLiteral("Tavro Player")};

struct JellyfinRig {
    FakeJellyfinServer server{QStringLiteral("srv1")};
    std::shared_ptr<SourceHttp> http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    std::optional<QString> token = QStringLiteral("tok-a");
    int tokenReads = 0;
    int refused = 0;
    std::shared_ptr<RacingConnection> connection;
    std::shared_ptr<RestJellyfinClient> client;
    std::shared_ptr<RestJellyfinMediaSource> source;

    // A static coroutine with a pointer parameter keeps that pointer in its own frame. The lambda
    // that starts it may then be gone when it resumes.
    static QCoro::Task<std::optional<QString>> readToken(JellyfinRig* rig) {
        ++rig->tokenReads;
        // A copy: QCoro's co_return moves from a non-const lvalue.
        const std::optional<QString> token = rig->token;
        co_return token;
    }
    // The installation's identity the client signs with.
    ClientIdentity who = kClientIdentity;
    static QCoro::Task<ClientIdentity> identity(JellyfinRig* rig) {
        const ClientIdentity who = rig->who;
        co_return who;
    }

    explicit JellyfinRig(const QHostAddress& address = QHostAddress::LocalHost) {
        // The server starts first because its URL is needed for the connection below.
        server.start(address);
        server.tokens.insert(QStringLiteral("tok-a"));
        // The probe shares ownership of the HTTP object through this local, so it does not depend
        // on the rig itself.
        auto http = this->http;
        RacingConnection::Probe probe = [http](QUrl base, std::chrono::milliseconds limit) -> QCoro::Task<std::optional<QString>> {
            return probeId(http, base, limit);
        };
        connection = RacingConnection::create({ServerConnection{server.url(QStringLiteral("/")), true, false}},
                                              QStringLiteral("srv1"), probe, &rankJellyfinConnections);
        client = std::make_shared<RestJellyfinClient>(
            connection, http, [this] { return identity(this); }, [this] { return readToken(this); }, [this] { ++refused; },
            QStringLiteral("user1"));
        // The ids repeat those given to the connection and the client: srv1 and user1. The server
        // entry gets no connections, as the client already has its own.
        Source s;
        s.account = ProviderAccount{QStringLiteral("acc"), SourceKind::jellyfin, QStringLiteral("Ann"),
                                    QStringLiteral("source/acc"), QStringLiteral("user1"), false};
        s.profile = SourceProfile{QStringLiteral("user1"), QStringLiteral("acc"), QStringLiteral("Ann"), false, false};
        s.server.id = QStringLiteral("srv1");
        s.server.accountId = QStringLiteral("acc");
        s.server.profileId = QStringLiteral("user1");
        source = std::make_shared<RestJellyfinMediaSource>(s, client);
    }
    // Disposal is explicit because tests may still hold shared pointers to the connection.
    ~JellyfinRig() { connection->dispose(); }

    // Adapts the identity probe to the optional result that the connection expects. It never
    // returns an empty optional itself: a failing probe shows as an exception passing through.
    static QCoro::Task<std::optional<QString>> probeId(std::shared_ptr<SourceHttp> http, QUrl base,
                                                       std::chrono::milliseconds limit) {
        const QString id = co_await jellyfinIdentityProbe(http, base, limit);
        co_return std::optional<QString>(id);
    }
};

}  // namespace tavro::test
