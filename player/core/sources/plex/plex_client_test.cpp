// The identity headers, the connection ranking, path resolution, and the
// account-service and media-server clients against the fakes.
#include "player/core/sources/plex/plex_server_client.h"
#include "player/core/sources/plex/plex_tv_client.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/core/sources/plex/plex_test_support.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;

using test::failureOf;
using test::kWho;
using test::ServerRig;

// The comparison covers order as well as content, so moving a header in the list fails the test.
TEST(PlexIdentityTest, HeadersInOrderAndIdentifierMadeOnce) {
    const QueryItems headers = PlexIdentity::of(kWho).headers();
    const QueryItems expected{{QStringLiteral("X-Plex-Product"), QStringLiteral("Tavro Player")},
                              {QStringLiteral("X-Plex-Version"), QStringLiteral("2.1.0")},
                              {QStringLiteral("X-Plex-Client-Identifier"), kWho.clientId},
                              {QStringLiteral("X-Plex-Platform"), QStringLiteral("Linux")},
                              {QStringLiteral("X-Plex-Device-Name"), QStringLiteral("Tavro Player")},
                              {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    EXPECT_EQ(headers, expected);

    auto platform = std::make_shared<InMemorySecureStorage>();
    // A stored empty identifier counts as none.
    runTask(platform->write(QStringLiteral("plex/client_identifier"), QString()));
    const QString made = runTask(PlexIdentity::loadClientIdentifier(NativeAuthStorage(platform)));
    // The identifier is 32 lowercase hexadecimal digits, the length of 16 bytes in hex.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(made).hasMatch()) << made.toStdString();
    EXPECT_EQ(platform->values().at(QStringLiteral("plex/client_identifier")), made);
    // A new storage wrapper over the same platform storage must yield the same identifier, which
    // shows that the value was saved and is not made afresh on each load.
    EXPECT_EQ(runTask(PlexIdentity::loadClientIdentifier(NativeAuthStorage(platform))), made);
}

TEST(PlexServerClientTest, ResolvesOnlyPathsOfTheServer) {
    // The base has a path and a query of its own so that the rows can show both being dropped;
    // only scheme, host and port carry over.
    const QUrl base(QStringLiteral("https://10.0.0.5:32400/ignored?x=1"));
    struct Row {
        const char* path;
        QueryItems query;
        const char* expected;  // nullptr: refused
    };
    // A query item replaces one of the same name in the path and keeps its place: "/a?x=1&y=2"
    // with x=9 gives x=9&y=2. Reserved characters in a value are escaped, so "a&b=c" stays one
    // value and does not split into two parameters. A path must start with exactly one slash: an
    // absolute URL, a "//host" form and a relative path are refused.
    const std::vector<Row> rows{
        {"/library/sections", {}, "https://10.0.0.5:32400/library/sections"},
        {"/a?x=1&y=2", {{QStringLiteral("x"), QStringLiteral("9")}}, "https://10.0.0.5:32400/a?x=9&y=2"},
        {"/a", {{QStringLiteral("q"), QStringLiteral("a&b=c")}}, "https://10.0.0.5:32400/a?q=a%26b%3Dc"},
        // Keys from the server that point elsewhere never get the token.
        {"https://other.example/library/parts/1", {}, nullptr},
        {"//other.example/library/parts/1", {}, nullptr},
        {"library/parts/1", {}, nullptr},
    };
    for (const auto& row : rows) {
        if (!row.expected) {
            try {
                plexResolve(base, QString::fromUtf8(row.path), row.query);
                // Reaching this line means that no exception came. ADD_FAILURE records it and lets
                // the remaining rows run.
                ADD_FAILURE() << row.path;
            } catch (const SourceException& e) {
                EXPECT_EQ(e.fault(), SourceFault::plexUnreadable) << row.path;
            }
            continue;
        }
        // The fully encoded form is compared so that the escapes themselves are checked, not a
        // decoded rendering of them.
        EXPECT_EQ(plexResolve(base, QString::fromUtf8(row.path), row.query).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(row.expected))
            << row.path;
    }
}

// Usable connections are ordered local first, then remote, then relay, with https before http at
// the same local address. The second argument allows plain http, and even then only for a
// connection that is marked local, is not a relay and has a private address.
TEST(PlexServerClientTest, RanksConnections) {
    const auto c = [](const char* uri, bool local, bool relay) { return ServerConnection{QUrl(QString::fromUtf8(uri)), local, relay}; };
    const std::vector<ServerConnection> all{
        c("https://relay.example:8443", false, true),  c("http://203.0.113.9:32400", true, false),
        c("https://remote.example:32400", false, false), c("http://192.168.1.4:32400", true, false),
        c("https://192.168.1.4:32400", true, false),    c("http://10.1.1.1:32400", true, true),
        c("http://10.2.2.2:32400", false, false)};
    const auto hosts = [](const std::vector<ServerConnection>& list) {
        std::vector<QString> out;
        for (const auto& x : list) out.push_back(x.uri.toString());
        return out;
    };
    EXPECT_EQ(hosts(rankPlexConnections(all, true)),
              (std::vector<QString>{QStringLiteral("https://192.168.1.4:32400"), QStringLiteral("http://192.168.1.4:32400"),
                                    QStringLiteral("https://remote.example:32400"), QStringLiteral("https://relay.example:8443")}));
    // Without plain http the local http entry goes too, and the order of the rest does not change.
    EXPECT_EQ(hosts(rankPlexConnections(all, false)),
              (std::vector<QString>{QStringLiteral("https://192.168.1.4:32400"), QStringLiteral("https://remote.example:32400"),
                                    QStringLiteral("https://relay.example:8443")}));
}

// The service is declared first, so it outlives the client that talks to it.
struct AccountRig {
    test::FakePlexAccountService service;
    std::shared_ptr<SourceHttp> http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    std::shared_ptr<PlexTvClient> client;
    AccountRig() {
        // The service has to be started before its URL is asked for, because the client is built
        // with that address.
        service.start();
        client = std::make_shared<PlexTvClient>(http, PlexIdentity::of(kWho), service.url(QStringLiteral("/")));
        service.users[QStringLiteral("tok")] = J{{"username", "ann"}, {"title", "Ann A"}};
    }
};

// Of eight entries only s1 and s2 survive. "provides" is split at commas and must contain exactly
// "server", so "client, server" with its space does not count. Identifiers with a dot or a colon,
// a numeric identifier and an entry that is not an object are skipped without failing the whole
// list.
TEST(PlexTvClientTest, ServersKeepOnlyUsableMediaServers) {
    AccountRig rig;
    rig.service.resources[QStringLiteral("tok")] = J::array({
        J{{"name", "Den"}, {"clientIdentifier", "s1"}, {"provides", "server"}, {"owned", true}, {"presence", true},
          {"accessToken", "st1"}, {"httpsRequired", true},
          {"connections", J::array({J{{"uri", "https://a.plex.direct:32400"}, {"local", true}}, J{{"protocol", "http"}},
                                    J{{"uri", "https://relay:8443"}, {"relay", true}}})}},
        J{{"clientIdentifier", "s2"}, {"provides", "client,player,server"}},
        J{{"name", "Phone"}, {"clientIdentifier", "p1"}, {"provides", "client,player"}},
        J{{"name", "Blank"}, {"clientIdentifier", "p2"}, {"provides", "client, server"}},
        J{{"name", "Dotted"}, {"clientIdentifier", "a.b"}, {"provides", "server"}},
        J{{"name", "Colon"}, {"clientIdentifier", "a:b"}, {"provides", "server"}},
        J{{"name", "Numeric"}, {"clientIdentifier", 7}, {"provides", "server"}},
        J("not an object"),
    });
    const auto servers = runTask(rig.client->servers(QStringLiteral("tok")));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].clientIdentifier, QStringLiteral("s1"));
    EXPECT_TRUE(servers[0].owned && servers[0].presence && servers[0].httpsRequired);
    EXPECT_EQ(servers[0].accessToken, QStringLiteral("st1"));
    // Three connections were sent and the one without a uri is left out, so the relay moves to
    // index 1.
    ASSERT_EQ(servers[0].connections.size(), 2u);
    EXPECT_TRUE(servers[0].connections[0].local);
    EXPECT_TRUE(servers[0].connections[1].relay);
    // A server with no name gets a general one, and missing connections read as an empty list
    // instead of an error.
    EXPECT_EQ(servers[1].name, QStringLiteral("Plex server"));
    EXPECT_TRUE(servers[1].connections.empty());

    const auto sent = rig.service.http().requests("/api/v2/resources").back();
    EXPECT_EQ(sent.query, QByteArray("includeHttps=1&includeRelay=1&includeIPv6=1"));
    EXPECT_EQ(sent.headers.valueOr("X-Plex-Token"), QByteArray("tok"));
    EXPECT_EQ(sent.headers.valueOr("X-Plex-Platform"), QByteArray("Linux"));

    // A bad entry is skipped, but an answer that is not a list at all is an error; otherwise it
    // would look like an account without servers.
    rig.service.resources[QStringLiteral("tok")] = J{{"not", "a list"}};
    EXPECT_EQ(failureOf(rig.client->servers(QStringLiteral("tok"))).fault(), SourceFault::plexTvUnexpected);
}

TEST(PlexTvClientTest, PinsUserAndHome) {
    AccountRig rig;
    const PlexPin pin = runTask(rig.client->createPin());
    EXPECT_EQ(pin.code, QStringLiteral("C%1").arg(pin.id));
    // A PIN is created before anyone has signed in, so the request must carry no token header.
    EXPECT_FALSE(rig.service.http().requests("/api/v2/pins").back().headers.contains("X-Plex-Token"));
    EXPECT_EQ(runTask(rig.client->checkPin(pin.id)), std::nullopt);
    // A PIN linked to an empty token still reads as not linked, so a caller that polls keeps
    // waiting and does not take an unusable token.
    rig.service.link(pin.id, QString());
    EXPECT_EQ(runTask(rig.client->checkPin(pin.id)), std::nullopt);
    rig.service.link(pin.id, QStringLiteral("tok"));
    EXPECT_EQ(runTask(rig.client->checkPin(pin.id)), QStringLiteral("tok"));

    EXPECT_EQ(runTask(rig.client->user(QStringLiteral("tok"))), (PlexUser{QStringLiteral("ann"), QStringLiteral("Ann A")}));

    // No Home: 404 reads as no users.
    EXPECT_TRUE(runTask(rig.client->homeUsers(QStringLiteral("tok"))).empty());
    // Three of the five users are kept. An empty uuid is accepted only for the admin, whose
    // profile id becomes "owner"; "Nobody" has neither uuid nor admin flag, and "bad id" contains
    // a space. A missing title falls back to the username, then to "Plex user".
    const J users = J::array({J{{"uuid", ""}, {"title", "Ann"}, {"admin", true}}, J{{"uuid", "kid1"}, {"username", "kid"}, {"protected", true}},
                              J{{"uuid", ""}, {"title", "Nobody"}}, J{{"uuid", "bad id"}, {"title", "Bad"}}, J{{"uuid", "g1"}}});
    // The list may arrive bare or under a "users" key, and both shapes must give the same result.
    for (const J& answer : {users, J{{"users", users}}}) {
        rig.service.homeUsers = answer;
        const auto home = runTask(rig.client->homeUsers(QStringLiteral("tok")));
        ASSERT_EQ(home.size(), 3u) << answer.dump();
        EXPECT_TRUE(home[0].admin);
        EXPECT_EQ(home[0].profileId(), QStringLiteral("owner"));
        EXPECT_EQ(home[1], (PlexHomeUser{QStringLiteral("kid1"), QStringLiteral("kid"), false, true}));
        EXPECT_EQ(home[2].title, QStringLiteral("Plex user"));
    }
    // An object without "users" is an unexpected answer and must not pass for a Home with no
    // users.
    rig.service.homeUsers = J{{"people", J::array()}};
    EXPECT_EQ(failureOf(rig.client->homeUsers(QStringLiteral("tok"))).fault(), SourceFault::plexTvUnexpected);
}

TEST(PlexTvClientTest, SwitchUserOutcomes) {
    AccountRig rig;
    // Only kid1 is given a PIN, so g1 can be switched to without one.
    rig.service.homePins[QStringLiteral("kid1")] = QStringLiteral("1234");
    EXPECT_EQ(runTask(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("g1"), std::nullopt)),
              QStringLiteral("user-g1"));
    // With no PIN the parameter is left out altogether, not sent empty.
    EXPECT_TRUE(rig.service.http().requests().back().query.isEmpty());
    EXPECT_EQ(runTask(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("kid1"), QStringLiteral("1234"))),
              QStringLiteral("user-kid1"));
    EXPECT_EQ(rig.service.http().requests().back().query, QByteArray("pin=1234"));
    // A missing PIN and a wrong PIN give different error kinds, so a caller can tell "ask for the
    // PIN" from "ask again".
    EXPECT_EQ(failureOf(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("kid1"), std::nullopt)).kind(),
              SourceErrorKind::unauthorized);
    EXPECT_EQ(failureOf(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("kid1"), QStringLiteral("9999"))).kind(),
              SourceErrorKind::wrongPin);
    // Scripted answers replace the fake's own for this user: a reply that is not JSON, then JSON
    // with an empty token. Both must fail as unexpected, because an empty token returned as a
    // success would only break later requests.
    rig.service.http().on("POST", "/api/v2/home/users/odd/switch", test::FakeResponse::text("<html>"));
    EXPECT_EQ(failureOf(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("odd"), std::nullopt)).fault(),
              SourceFault::plexTvUnexpected);
    rig.service.http().on("POST", "/api/v2/home/users/odd/switch", test::FakeResponse::json(J{{"authToken", ""}}));
    EXPECT_EQ(failureOf(rig.client->switchUser(QStringLiteral("tok"), QStringLiteral("odd"), std::nullopt)).fault(),
              SourceFault::plexTvUnexpected);
}

// Stored servers are matched to the fresh list by identifier. s1 is in both, so it takes the new
// name and connections and is no longer gone, while its stored owned flag outlives the false in
// the resource. s2 is missing from the fresh list, so it is kept and marked gone. s3 was not
// stored and is not added.
TEST(PlexTvClientTest, ReconcilesStoredServers) {
    SourceServer kept{QStringLiteral("s1"), QStringLiteral("acc"), QStringLiteral("owner"), QStringLiteral("Old")};
    kept.owned = true;
    kept.gone = true;
    SourceServer lost{QStringLiteral("s2"), QStringLiteral("acc"), QStringLiteral("owner"), QStringLiteral("Attic")};
    PlexResource back{QStringLiteral("s1"), QStringLiteral("Den"), true,
                      {ServerConnection{QUrl(QStringLiteral("https://new:1")), false, false}}};
    back.owned = false;
    PlexResource added{QStringLiteral("s3"), QStringLiteral("New"), true, {}};
    const auto servers = reconcilePlexServers({kept, lost}, {back, added});
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, QStringLiteral("Den"));
    EXPECT_FALSE(servers[0].gone);
    EXPECT_TRUE(servers[0].owned);
    EXPECT_EQ(servers[0].connections.size(), 1u);
    EXPECT_TRUE(servers[1].gone);
    EXPECT_EQ(servers[1].name, QStringLiteral("Attic"));
}

TEST(PlexServerClientTest, ContainerRequestsAndAnswers) {
    ServerRig rig;
    rig.server.sections = {J{{"key", "1"}}};
    // The path brings a query of its own, and the extra item must be appended to it:
    // x=1&includeGuids=0.
    const J answer = runTask(rig.client->container(QStringLiteral("/library/sections?x=1"), {{QStringLiteral("includeGuids"), QStringLiteral("0")}}));
    // The answer is the content of "MediaContainer", so "Directory" sits at its top level.
    EXPECT_EQ(answer["Directory"].size(), 1u);
    const auto sent = rig.server.http().requests("/library/sections").back();
    EXPECT_EQ(sent.query, QByteArray("x=1&includeGuids=0"));
    EXPECT_EQ(sent.headers.valueOr("X-Plex-Token"), QByteArray("st"));
    EXPECT_EQ(sent.headers.valueOr("X-Plex-Client-Identifier"), kWho.clientId.toUtf8());

    // A missing container and one of the wrong type both read as an empty object, so callers can
    // look up keys without checking first. Text that is not JSON is an error.
    rig.server.http().on("GET", "/empty", test::FakeResponse::json(J::object()));
    rig.server.http().on("GET", "/array", test::FakeResponse::json(J{{"MediaContainer", J::array()}}));
    rig.server.http().on("GET", "/html", test::FakeResponse::text("<html>"));
    EXPECT_EQ(runTask(rig.client->container(QStringLiteral("/empty"))), J::object());
    EXPECT_EQ(runTask(rig.client->container(QStringLiteral("/array"))), J::object());
    EXPECT_EQ(failureOf(rig.client->container(QStringLiteral("/html"))).fault(), SourceFault::plexUnreadable);

    // An empty token sends no token header at all; the refusal is reported.
    rig.token = QString();
    EXPECT_EQ(failureOf(rig.client->container(QStringLiteral("/library/sections"))).kind(), SourceErrorKind::unauthorized);
    EXPECT_FALSE(rig.server.http().requests("/library/sections").back().headers.contains("X-Plex-Token"));
    // One refused request must be reported exactly once.
    EXPECT_EQ(rig.refused, 1);

    const QUrl url = runTask(rig.client->url(QStringLiteral("/library/parts/1/f.mkv")));
    EXPECT_EQ(url.toString(), rig.server.url(QStringLiteral("/library/parts/1/f.mkv")).toString());
    // With an empty token the URL carries no query, not even an empty token parameter.
    EXPECT_FALSE(url.hasQuery());
}

}  // namespace
}  // namespace tavro
