// The client and sign-in requests against the fake server: what goes on the
// wire, and how failures come back.
#include "player/core/logging/log_redaction.h"
#include "player/core/sources/jellyfin/jellyfin_auth.h"
#include "player/core/sources/jellyfin/jellyfin_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeJellyfinServer;
using test::FakeResponse;
using test::JellyfinRig;
using test::runTask;

// Runs the call and hands back its SourceException for inspection. Other exception types are not
// caught and fail the test by themselves. When nothing is thrown, the failure is recorded and a
// placeholder of kind server is returned, because a function with a result cannot use the fatal
// assertions.
SourceException sourceFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const SourceException& e) {
        return e;
    }
    ADD_FAILURE() << "no SourceException";
    return SourceException(SourceErrorKind::server);
}

TEST(JellyfinClientTest, SignsEveryRequestWithTheInstallationAndToken) {
    JellyfinRig rig;
    runTask(rig.client->get(QStringLiteral("/UserViews"), {{QStringLiteral("userId"), QStringLiteral("user1")}}));
    const auto requests = rig.server.http().requests("/UserViews");
    ASSERT_EQ(requests.size(), 1);
    // The whole header is compared, so order, quoting and encoding all count: spaces in the values
    // travel as %20, and the token comes last.
    EXPECT_EQ(requests[0].headers.valueOr("Authorization"),
              QByteArray(R"(MediaBrowser Client="Tavro%20Player", Device="Tavro%20Player%20on%20Linux", )"
                         R"(DeviceId="0123456789abcdef0123456789abcdef", Version="1.4.0", Token="tok-a")"));
    EXPECT_EQ(requests[0].headers.valueOr("Accept"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].query, QByteArray("userId=user1"));

    const QueryItems receiver = runTask(rig.client->receiverQuery());
    EXPECT_EQ(receiver, (QueryItems{{QStringLiteral("api_key"), QStringLiteral("tok-a")}}));
    // A receiver URL in a log line keeps its token out.
    const QUrl forReceiver = runTask(rig.client->url(QStringLiteral("/Videos/i/stream"), receiver));
    // The URL does carry api_key=tok-a from the query above, so this checks the redaction and not
    // merely a missing token.
    EXPECT_FALSE(redactLogMessage(forReceiver.toString()).contains(QStringLiteral("tok-a")));
    // The token is present but empty here, which is a different case from no token at all. Neither
    // the query nor the header may then mention one.
    rig.token = QString();
    EXPECT_TRUE(runTask(rig.client->receiverQuery()).empty());
    EXPECT_FALSE(runTask(rig.client->headers()).value(QStringLiteral("Authorization")).contains(QStringLiteral("Token")));
}

// The server URL-decodes each value: a version with a plus or a percent
// sign, and a token with either, reach it as they were.
TEST(JellyfinClientTest, AuthorizationValuesReachTheServerUnchanged) {
    JellyfinRig rig;
    rig.who.version = QStringLiteral("1.2+g1 100%");
    // A comma and double quotes would be read as part of the header's own syntax. The expected
    // values show the comma arriving intact and the quotes as apostrophes, also in the device
    // name, which is derived from the product.
    rig.who.product = QStringLiteral("Tavro, \"Player\"");
    // Sent without encoding, the %2F would be decoded to a slash by the server, and the token
    // would no longer match.
    rig.token = QStringLiteral("a+b%2Fc");
    // The fake server has to know the new token, or it would refuse the request like the stale one
    // in the failure test below.
    rig.server.tokens.insert(*rig.token);
    runTask(rig.client->get(QStringLiteral("/UserViews"), {}));
    const auto requests = rig.server.http().requests("/UserViews");
    ASSERT_EQ(requests.size(), 1);
    const auto seen = test::FakeJellyfinServer::authorizationOf(requests[0].headers);
    EXPECT_EQ(seen, (std::map<QString, QString>{{QStringLiteral("Client"), QStringLiteral("Tavro, 'Player'")},
                                                {QStringLiteral("Device"), QStringLiteral("Tavro, 'Player' on Linux")},
                                                {QStringLiteral("DeviceId"), test::kDeviceId},
                                                {QStringLiteral("Version"), QStringLiteral("1.2+g1 100%")},
                                                {QStringLiteral("Token"), QStringLiteral("a+b%2Fc")}}));
}

TEST(JellyfinClientTest, AnswersThatAreNotObjects) {
    JellyfinRig rig;
    // Each path stands for one kind of answer: no body, an array, broken JSON, and an object where
    // the list request expects an array.
    rig.server.http().on("GET", "/Empty", FakeResponse::text("", 204));
    rig.server.http().on("GET", "/List", FakeResponse::json(nlohmann::ordered_json::array({1, 2})));
    rig.server.http().on("GET", "/Broken", FakeResponse::text("{not json"));
    rig.server.http().on("GET", "/Items/Latest", FakeResponse::json({{"Items", 1}}));
    EXPECT_EQ(runTask(rig.client->get(QStringLiteral("/Empty"))), Json::object());
    // The same empty answer reads differently by entry point: get turns it into {}, while send
    // keeps the null, so its callers can tell "no body" from "empty object".
    EXPECT_TRUE(runTask(rig.client->send("GET", QStringLiteral("/Empty"))).is_null());
    EXPECT_EQ(runTask(rig.client->get(QStringLiteral("/List"))), Json::object());
    EXPECT_TRUE(runTask(rig.client->getList({})).empty());
    // Text that is no JSON must surface as a failure; flattening it to {} would make a broken
    // server look like one with nothing to show.
    const auto unreadable = sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/Broken"))); });
    EXPECT_EQ(unreadable.fault(), SourceFault::jellyfinUnreadable);
    EXPECT_EQ(unreadable.kind(), SourceErrorKind::server);
}

TEST(JellyfinClientTest, FailuresReachTheConnectionAndTheOwner) {
    JellyfinRig rig;
    // Neither status is a refused token, so these requests must fail without telling the owner to
    // sign in again.
    rig.server.http().on("GET", "/Forbidden", FakeResponse::text("", 403));
    rig.server.http().on("GET", "/Teapot", FakeResponse::text("", 418));
    EXPECT_EQ(sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/Forbidden"))); }).fault(),
              SourceFault::serverRefused);
    const auto odd = sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/Teapot"))); });
    EXPECT_EQ(odd.fault(), SourceFault::serverHttp);
    // The detail carries the bare status for codes without a fault of their own.
    EXPECT_EQ(odd.detail(), QStringLiteral("418"));
    // No handler is registered for this path, so the fake server's own answer for unknown paths is
    // what gets tested.
    EXPECT_EQ(sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/Nowhere"))); }).kind(),
              SourceErrorKind::notFound);
    // Three failures so far, and none may have called the owner. This also sets the base for the
    // count of 1 below.
    EXPECT_EQ(rig.refused, 0);

    // A refused token tells the owner, and the next request reads the token again.
    rig.token = QStringLiteral("stale");
    EXPECT_EQ(sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/UserViews"))); }).kind(),
              SourceErrorKind::unauthorized);
    EXPECT_EQ(rig.refused, 1);
    rig.token = QStringLiteral("tok-a");
    // The difference is compared and not the total, because the earlier requests have read the
    // token too. Exactly one more read shows that the token is neither cached nor fetched twice
    // per request.
    const int reads = rig.tokenReads;
    runTask(rig.client->get(QStringLiteral("/UserViews")));
    EXPECT_EQ(rig.tokenReads, reads + 1);

    // An address that stops answering is dropped by the connection.
    ASSERT_TRUE(rig.connection->adopted());
    rig.server.http().stop();
    EXPECT_EQ(sourceFailure([&] { runTask(rig.client->get(QStringLiteral("/UserViews"))); }).kind(),
              SourceErrorKind::unreachable);
    EXPECT_FALSE(rig.connection->adopted());
}

TEST(JellyfinClientTest, PublicInformation) {
    FakeJellyfinServer server(QStringLiteral("abc"));
    ASSERT_TRUE(server.start());
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    server.publicInfo["LocalAddress"] = "http://192.168.1.20:8096";
    // The base path is "/", so the request also shows that the join gives "/System/Info/Public"
    // without a doubled slash; the lookup by path further down depends on it.
    const JellyfinServerInfo info = runTask(jellyfinPublicInfo(http, server.url(QStringLiteral("/"))));
    EXPECT_EQ(info.id, QStringLiteral("abc"));
    EXPECT_EQ(info.serverName, QStringLiteral("Basement"));
    EXPECT_EQ(info.localAddress, QStringLiteral("http://192.168.1.20:8096"));
    EXPECT_TRUE(isJellyfinServer(info));
    // The public information is asked for before any account exists, so the request must not carry
    // an identity or token.
    EXPECT_FALSE(server.http().requests("/System/Info/Public")[0].headers.contains("Authorization"));

    // With only an id left, the name falls back to its default, while the local address stays
    // absent and does not become an empty string.
    server.publicInfo = nlohmann::ordered_json{{"Id", "abc"}};
    const JellyfinServerInfo sparse = runTask(jellyfinPublicInfo(http, server.url(QStringLiteral("/"))));
    EXPECT_EQ(sparse.serverName, QStringLiteral("Jellyfin"));
    EXPECT_EQ(sparse.localAddress, std::nullopt);

    server.publicInfo = nlohmann::ordered_json::array();
    EXPECT_EQ(sourceFailure([&] { runTask(jellyfinPublicInfo(http, server.url(QStringLiteral("/")))); }).fault(),
              SourceFault::jellyfinNotJellyfin);
    // A member of the wrong type raises JsonFormatError, which sourceFailure would not catch, so
    // callers have two kinds of failure to handle.
    server.publicInfo = nlohmann::ordered_json{{"Id", 7}};
    EXPECT_THROW(runTask(jellyfinPublicInfo(http, server.url(QStringLiteral("/")))), JsonFormatError);
}

TEST(JellyfinAuthTest, QuickConnectAndPassword) {
    FakeJellyfinServer server(QStringLiteral("abc"));
    ASSERT_TRUE(server.start());
    // The quotes in the password show that it survives JSON encoding; the body is compared further
    // down. The last field makes this user an administrator, in contrast to the Quick Connect
    // user.
    server.users.push_back({QStringLiteral("u1"), QStringLiteral("ann"), QStringLiteral("pw \"1\""), true});
    server.quickConnectUser = {QStringLiteral("u2"), QStringLiteral("bo"), QString(), false};
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    JellyfinAuth auth(http, server.url(QStringLiteral("/")), JellyfinIdentity::of(test::kClientIdentity));

    EXPECT_TRUE(runTask(auth.quickConnectEnabled()));
    // This is the JSON string "true" and not the boolean, so it must count as off.
    server.quickConnectEnabled = "true";
    EXPECT_FALSE(runTask(auth.quickConnectEnabled()));
    // The fixed answer takes the place of the fake server's own handler. The 500 raises a
    // SourceException in the client, which quickConnectEnabled turns into false.
    server.http().on("GET", "/QuickConnect/Enabled", FakeResponse::text("", 500));
    EXPECT_FALSE(runTask(auth.quickConnectEnabled()));

    const QuickConnectCode code = runTask(auth.initiateQuickConnect());
    EXPECT_EQ(code.secret, server.codes.back().second);
    // Nobody has approved the code yet; this is the normal state while polling, so the result is
    // false without an exception.
    EXPECT_FALSE(runTask(auth.quickConnectApproved(code.secret)));
    server.approval = [](const QString&) { return FakeJellyfinServer::Approval::approved; };
    EXPECT_TRUE(runTask(auth.quickConnectApproved(code.secret)));
    const JellyfinSession viaCode = runTask(auth.withQuickConnect(code.secret));
    EXPECT_EQ(viaCode.userId, QStringLiteral("u2"));
    EXPECT_FALSE(viaCode.administrator);
    server.approval = [](const QString&) { return FakeJellyfinServer::Approval::expired; };
    // An expired secret throws and does not return false, otherwise a caller would go on polling
    // for a code that can no longer be approved.
    EXPECT_EQ(sourceFailure([&] { runTask(auth.quickConnectApproved(code.secret)); }).kind(), SourceErrorKind::notFound);

    const JellyfinSession session = runTask(auth.withPassword(QStringLiteral("ann"), QStringLiteral("pw \"1\"")));
    EXPECT_EQ(session.userId, QStringLiteral("u1"));
    EXPECT_EQ(session.name, QStringLiteral("ann"));
    EXPECT_TRUE(session.administrator);
    // The session must carry the token that the server issued, not just some non-empty text.
    EXPECT_TRUE(server.tokens.contains(session.accessToken));
    const auto sent = server.http().requests("/Users/AuthenticateByName").back();
    EXPECT_EQ(sent.json(), (nlohmann::ordered_json{{"Username", "ann"}, {"Pw", "pw \"1\""}}));
    // Sign-in requests carry the identity without a token.
    EXPECT_TRUE(sent.headers.valueOr("Authorization").endsWith("Version=\"1.4.0\""));
    // A wrong password arrives as the unauthorized kind. JellyfinAuth has no owner callback, so
    // the exception is the only signal.
    EXPECT_EQ(sourceFailure([&] { runTask(auth.withPassword(QStringLiteral("ann"), QStringLiteral("nope"))); }).kind(),
              SourceErrorKind::unauthorized);

    // The answer has a code but no secret, and half a pair must fail instead of returning a code
    // that cannot be polled.
    server.http().on("POST", "/QuickConnect/Initiate", FakeResponse::json({{"Code", "123"}}));
    EXPECT_EQ(sourceFailure([&] { runTask(auth.initiateQuickConnect()); }).fault(),
              SourceFault::jellyfinNoQuickConnectCode);
    // An array is caught by session() before fromJson looks for members, which is why the fault
    // differs from jellyfinNoSession.
    server.http().on("POST", "/Users/AuthenticateByName", FakeResponse::json(nlohmann::ordered_json::array()));
    EXPECT_EQ(sourceFailure([&] { runTask(auth.withPassword(QStringLiteral("a"), QStringLiteral("b"))); }).fault(),
              SourceFault::jellyfinUnexpectedSignIn);
    // Unlike the sign-in, polling tolerates an answer of the wrong shape and reads it as not
    // approved.
    server.http().on("GET", "/QuickConnect/Connect", FakeResponse::json(nlohmann::ordered_json::array()));
    EXPECT_FALSE(runTask(auth.quickConnectApproved(QStringLiteral("s"))));
}

TEST(JellyfinAuthTest, SessionRules) {
    struct Row {
        const char* answer;
        // Unset for rows that must give a session. The name and the administrator flag are
        // compared only for those.
        std::optional<SourceFault> fault;
        const char* name;
        bool admin;
    };
    // The first three rows give a session: complete, without a name and with an empty policy, and
    // with a flag that is text. The other three lack a usable token or user id: an empty token, no
    // user at all, and an empty id.
    const std::vector<Row> rows{
        {R"({"AccessToken": "t", "User": {"Id": "u", "Name": "Ann", "Policy": {"IsAdministrator": true}}})", std::nullopt, "Ann", true},
        {R"({"AccessToken": "t", "User": {"Id": "u", "Policy": {}}})", std::nullopt, "Jellyfin", false},
        {R"({"AccessToken": "t", "User": {"Id": "u", "Policy": {"IsAdministrator": "yes"}}})", std::nullopt, "Jellyfin", false},
        {R"({"AccessToken": "", "User": {"Id": "u"}})", SourceFault::jellyfinNoSession, "", false},
        {R"({"AccessToken": "t"})", SourceFault::jellyfinNoSession, "", false},
        {R"({"AccessToken": "t", "User": {"Id": ""}})", SourceFault::jellyfinNoSession, "", false},
    };
    for (const auto& row : rows) {
        try {
            const auto session = JellyfinSession::fromJson(Json::parse(row.answer));
            // Reached only when nothing was thrown, so a row that expects a fault fails here;
            // without this line it would slip through.
            EXPECT_FALSE(row.fault) << row.answer;
            EXPECT_EQ(session.name, QString::fromUtf8(row.name)) << row.answer;
            EXPECT_EQ(session.administrator, row.admin) << row.answer;
        } catch (const SourceException& e) {
            // An unexpected exception fails here as well, since its fault does not equal the row's
            // empty one.
            EXPECT_EQ(e.fault(), row.fault) << row.answer;
        }
    }
    // Kept out of the table because these raise JsonFormatError, which the loop does not catch. A
    // number as token and an array as user are malformed answers, not missing sessions.
    EXPECT_THROW(JellyfinSession::fromJson(Json::parse(R"({"AccessToken": 5, "User": {"Id": "u"}})")), JsonFormatError);
    EXPECT_THROW(JellyfinSession::fromJson(Json::parse(R"({"AccessToken": "t", "User": []})")), JsonFormatError);
}

}  // namespace
}  // namespace tavro
