/*
 * Checks that both ways of reaching a server, HTTP and the peer link, report failures in the same
 * terms. The HTTP tests run the real transport against a local server with prepared responses; the
 * peer test runs it against a service that plays back a script and records its calls. In both, a
 * thrown error is flattened into a plain value that table rows can be compared with. The last test
 * covers the helpers that complete answers and recognise errors by their text.
 */
#include "player/core/sources/tavro/tavro_gql_transport.h"

#include "graphql_documents.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace tavro {
namespace {

using test::FakeResponse;
using test::runTask;
using J = Json;

struct Outcome {
    SourceErrorKind kind;
    std::optional<SourceFault> fault;
    // A missing message is stored as an empty string, so the tests cannot tell the two apart.
    QString message;
    std::optional<Json> partialData;
    bool graphqlError = false;
};

// Takes a function and not a finished task, so an exception thrown while the task is being created
// is caught as well.
Outcome outcomeOf(const std::function<QCoro::Task<Json>()>& send) {
    try {
        runTask(send());
    } catch (const TavroGraphqlError& e) {
        // Handled ahead of the general SourceException so that the partial data and the GraphQL
        // flag are kept.
        return {e.kind(), e.fault(), e.message().value_or(QString()), e.partialData(), true};
    } catch (const SourceException& e) {
        return {e.kind(), e.fault(), e.message().value_or(QString()), std::nullopt, false};
    }
    // Records the failure without leaving, since gtest's fatal macros need a function that returns
    // void. The wrongPin kind returned next is expected nowhere in these tests, so the caller's
    // comparison fails too.
    ADD_FAILURE() << "no failure";
    return {SourceErrorKind::wrongPin, std::nullopt, {}, std::nullopt, false};
}

// Spans several lines on purpose of the body check, which needs line breaks to see them escaped.
const QString kQuery = QStringLiteral("query ServerCompatibility {\n  serverCompatibility {\n    version\n  }\n}");

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    // Reads the server's origin, so it is called from test bodies, after SetUp has started the
    // server.
    std::shared_ptr<HttpTavroTransport> transport() {
        return std::make_shared<HttpTavroTransport>(std::make_shared<SourceHttp>(std::make_shared<HttpClient>()),
                                                    server.origin());
    }
    test::FakeHttpServer server;
};

// Sends one request with every option under test and one with none, and compares what arrived at
// the server.
TEST_F(HttpTransportTest, PostsTheDocumentWithTokenAndDeviceProfile) {
    server.on("POST", "/api/graphql", FakeResponse::json(J{{"data", {{"a", 1}}}}));
    GqlOptions options;
    options.token = QStringLiteral("tok");
    DeviceProfile profile;
    options.deviceProfile = profile;
    auto t = transport();
    Json variables = J{{"id", "x"}};
    const Json data = runTask(t->send(kQuery, variables, options));
    EXPECT_EQ(data, (J{{"a", 1}}));
    const auto request = server.requests("/api/graphql").front();
    // Compares the exact bytes: query before variables, no spaces between tokens, and each line
    // break of the document as a backslash and an n.
    EXPECT_EQ(request.body, QByteArray(R"({"query":")") + kQuery.toUtf8().replace("\n", "\\n") +
                                R"(","variables":{"id":"x"}})");
    EXPECT_EQ(request.headers.valueOr("authorization"), "Bearer tok");
    EXPECT_EQ(request.headers.valueOr("content-type"), "application/json");
    EXPECT_EQ(request.headers.valueOr("accept"), "application/json");
    // Compared with the profile's own header value, so this checks that it is carried over and not
    // what it contains.
    EXPECT_EQ(request.headers.valueOr("x-tavro-device-profile"), profile.toHeaderValue().toUtf8());

    // Without a token or profile neither header is sent; variables default to {}.
    server.clearRequests();
    Json none;
    runTask(t->send(kQuery, none));
    // The first entry is the bare request just because the recorded ones were cleared; otherwise
    // it would be the request with headers.
    const auto bare = server.requests("/api/graphql").front();
    EXPECT_FALSE(bare.headers.contains("authorization"));
    EXPECT_FALSE(bare.headers.contains("x-tavro-device-profile"));
    // The variables passed in were JSON null, but an object must arrive.
    EXPECT_EQ(bare.json()["variables"], J::object());
}

// Each row pairs a response with the error it must become. Status codes, unreadable bodies,
// GraphQL errors and missing data are covered in turn.
TEST_F(HttpTransportTest, EveryFailureOfTheTable) {
    struct Row {
        const char* name;
        FakeResponse response;
        SourceErrorKind kind;
        std::optional<SourceFault> fault;
        // Left empty where the text is not part of the expectation; the loop then compares it for
        // GraphQL errors and serverHttp only.
        QString message;
        bool graphqlError;
        std::optional<Json> partial;
    };
    // Some rows differ by one detail. The body that is not UTF-8 is a quoted string with a single
    // bad byte, so its form alone would pass as JSON. Login errors are told by their message in
    // any letter case and come out as unauthorized without the GraphQL flag. With two errors
    // beside data the first message, "partly", is used and the data is kept.
    const Row rows[] = {
        {"401", FakeResponse::text("no", 401), SourceErrorKind::unauthorized, std::nullopt, {}, false, std::nullopt},
        {"403", FakeResponse::text("no", 403), SourceErrorKind::server, SourceFault::serverRefused, {}, false, std::nullopt},
        {"404", FakeResponse::text("no", 404), SourceErrorKind::notFound, std::nullopt, {}, false, std::nullopt},
        {"503", FakeResponse::text("busy", 503), SourceErrorKind::server, SourceFault::serverHttp, {}, false, std::nullopt},
        {"not JSON", FakeResponse::text("<html>"), SourceErrorKind::server, SourceFault::serverUnreadable, {}, false,
         std::nullopt},
        {"not UTF-8", FakeResponse::text("\"\xff\""), SourceErrorKind::server, SourceFault::serverUnreadable, {}, false,
         std::nullopt},
        {"JSON but no object", FakeResponse::json(J::array({1})), SourceErrorKind::server, SourceFault::serverUnreadable,
         {}, false, std::nullopt},
        {"auth error in capitals", FakeResponse::json(J{{"errors", {{{"message", "UNAUTHENTICATED request"}}}}}),
         SourceErrorKind::unauthorized, std::nullopt, QStringLiteral("UNAUTHENTICATED request"), false, std::nullopt},
        {"authentication required", FakeResponse::json(J{{"errors", {{{"message", "Authentication required"}}}}}),
         SourceErrorKind::unauthorized, std::nullopt, QStringLiteral("Authentication required"), false, std::nullopt},
        {"error beside data",
         FakeResponse::json(J{{"errors", {{{"message", "partly"}}, {{"message", "second"}}}}, {"data", {{"a", 1}}}}),
         SourceErrorKind::server, std::nullopt, QStringLiteral("partly"), true, J{{"a", 1}}},
        {"error as a plain string", FakeResponse::json(J{{"errors", J::array({"broken"})}}), SourceErrorKind::server,
         std::nullopt, QStringLiteral("broken"), true, std::nullopt},
        {"error without message", FakeResponse::json(J{{"errors", J::array({J::object()})}, {"data", nullptr}}),
         SourceErrorKind::server, std::nullopt, QString(), true, std::nullopt},
        {"no data", FakeResponse::json(J{{"extensions", {}}}), SourceErrorKind::server, SourceFault::serverNoData, {},
         false, std::nullopt},
        {"data not an object", FakeResponse::json(J{{"data", J::array()}}), SourceErrorKind::server,
         SourceFault::serverNoData, {}, false, std::nullopt},
    };
    auto t = transport();
    for (const Row& row : rows) {
        // Removes the previous row's response, so each row is answered by its own.
        server.clearRoutes();
        server.on("POST", "/api/graphql", row.response);
        Json none = J::object();
        // Capturing by reference works because outcomeOf runs the task to its end before it
        // returns.
        const Outcome o = outcomeOf([&] { return t->send(kQuery, none); });
        EXPECT_EQ(o.kind, row.kind) << row.name;
        EXPECT_EQ(o.fault, row.fault) << row.name;
        // The general rule below would skip this empty message. The check makes sure that the body
        // text "busy" of the 503 is not passed off as a message.
        if (row.fault == SourceFault::serverHttp) {
            EXPECT_EQ(o.message, QString()) << row.name;
        }
        // An error object without a message has an empty expected text too, and there the
        // emptiness itself is compared.
        if (!row.message.isEmpty() || row.graphqlError) {
            EXPECT_EQ(o.message, row.message) << row.name;
        }
        EXPECT_EQ(o.graphqlError, row.graphqlError) << row.name;
        // Null data beside an error counts as no partial data, as the row without a message shows.
        EXPECT_EQ(o.partialData, row.partial) << row.name;
    }
    // An empty error list with data is a success.
    server.clearRoutes();
    server.on("POST", "/api/graphql", FakeResponse::json(J{{"errors", J::array()}, {"data", {{"a", 2}}}}));
    Json none = J::object();
    // So it is an entry in the list that makes an answer fail, not the presence of the key.
    EXPECT_EQ(runTask(t->send(kQuery, none)), (J{{"a", 2}}));
}

// Two causes must give the same kind: a server that accepts the request and stays silent, and one
// that is gone.
TEST_F(HttpTransportTest, NoAnswerWithinTheTimeIsUnreachable) {
    server.on("POST", "/api/graphql", FakeResponse::hanging());
    auto t = transport();
    GqlOptions options;
    // Short, so that the test waits 300 milliseconds and not the default limit.
    options.timeout = std::chrono::milliseconds(300);
    Json none = J::object();
    EXPECT_EQ(outcomeOf([&] { return t->send(kQuery, none, options); }).kind, SourceErrorKind::unreachable);
    EXPECT_EQ(SourceHttp::defaultTimeout, std::chrono::seconds(15));  // what a send without a time limit gets
    server.stop();
    // The transport still holds the origin of the stopped server, so this send fails without the
    // short limit set above.
    EXPECT_EQ(outcomeOf([&] { return t->send(kQuery, none); }).kind, SourceErrorKind::unreachable);
}

// ---- peer link -------------------------------------------------------------

class ScriptedP2p : public P2pService {
public:
    // Played from the front. It must hold at least one entry before a call, as front() on an empty
    // deque is undefined.
    std::deque<std::function<Json()>> outcomes;
    struct Call {
        QString peer, document;
        Json variables;
        std::optional<QString> token, profile;
    };
    std::vector<Call> calls;

    QCoro::Task<Json> sendGraphQLRequest(QString peer, QString document, Json variables, std::optional<QString> token,
                                         std::optional<QString> profile) override {
        // Recorded before the outcome runs, so a call that throws is counted as well.
        calls.push_back({peer, document, variables, token, profile});
        // Copied out first, because removing the entry would destroy the function that is about to
        // run.
        auto next = outcomes.front();
        // The last entry stays and answers all further calls. An unwanted repeat then shows up as
        // a wrong call count and not as a crash.
        if (outcomes.size() > 1) outcomes.pop_front();
        // An outcome that throws does so inside the coroutine, so the transport sees a failed task
        // as it would from a broken link.
        co_return next();
    }
};

// A query may be sent again after a broken tunnel because reading twice changes nothing. A
// mutation may already have been carried out when the link broke, so a second send could apply it
// twice.
TEST(P2pTransport, FailuresAndTheOneRepeatOfQueries) {
    const QString mutation = QStringLiteral("mutation M { m { __typename } __typename }");
    // The return type is written out because a lambda that just throws would have type void and
    // not fit the script.
    const auto tunnelDown = [] () -> Json { throw std::runtime_error("stream reset"); };
    struct Row {
        const char* name;
        std::vector<std::function<Json()>> outcomes;
        QString document;
        // How often the service must have been asked, the first attempt included: 2 where one
        // repeat is due, otherwise 1.
        int calls;
        std::optional<SourceErrorKind> kind;  // none: success
        bool graphqlError;
        QString message;
    };
    // Only the plain runtime error leads to a repeat; connect and GraphQL errors have types of
    // their own and end at once. The document "query {" begins like a query but does not parse,
    // and it is sent once, so the opening word is not enough.
    const std::vector<Row> rows = {
        {"success", {[] { return J{{"a", 1}}; }}, kQuery, 1, std::nullopt, false, {}},
        {"query repeated once after a tunnel failure", {tunnelDown, [] { return J{{"a", 1}}; }}, kQuery, 2,
         std::nullopt, false, {}},
        {"query failing twice", {tunnelDown, tunnelDown}, kQuery, 2, SourceErrorKind::unreachable, false, {}},
        {"mutation never repeated", {tunnelDown, [] { return J{{"a", 1}}; }}, mutation, 1, SourceErrorKind::unreachable,
         false, {}},
        {"unparsable document never repeated", {tunnelDown, [] { return J{{"a", 1}}; }}, QStringLiteral("query {"), 1,
         SourceErrorKind::unreachable, false, {}},
        {"connect failure never repeated",
         {[]() -> Json { throw P2pConnectError(QStringLiteral("Timed out waiting for peer connection: n1")); }}, kQuery,
         1, SourceErrorKind::unreachable, false, {}},
        {"auth error in capitals",
         {[]() -> Json { throw P2pGraphQLError(QStringLiteral("UNAUTHENTICATED")); }}, kQuery, 1,
         SourceErrorKind::unauthorized, false, QStringLiteral("UNAUTHENTICATED")},
        {"other GraphQL error, not repeated", {[]() -> Json { throw P2pGraphQLError(QStringLiteral("bad id")); }},
         kQuery, 1, SourceErrorKind::server, true, QStringLiteral("bad id")},
        {"no data is an empty map", {[] { return J::object(); }}, kQuery, 1, std::nullopt, false, {}},
    };
    for (const Row& row : rows) {
        // A new service for each row, so the recorded calls start from zero.
        auto service = std::make_shared<ScriptedP2p>();
        service->outcomes.assign(row.outcomes.begin(), row.outcomes.end());
        P2pTavroTransport transport(service, QStringLiteral(R"({"id":"n1"})"));
        GqlOptions options;
        options.token = QStringLiteral("tok");
        Json variables = J{{"v", 1}};
        if (!row.kind) {
            // Success means here that nothing is thrown; the returned data is not compared.
            EXPECT_NO_THROW(runTask(transport.send(row.document, variables, options))) << row.name;
        } else {
            const Outcome o = outcomeOf([&] { return transport.send(row.document, variables, options); });
            EXPECT_EQ(o.kind, *row.kind) << row.name;
            EXPECT_EQ(o.graphqlError, row.graphqlError) << row.name;
            if (!row.message.isEmpty()) {
                EXPECT_EQ(o.message, row.message) << row.name;
            }
            // No failing row over the peer link has partial data, not even the one flagged as a
            // GraphQL error.
            EXPECT_EQ(o.partialData, std::nullopt) << row.name;
        }
        // Fatal, because the lines below read the last call and need at least one.
        ASSERT_EQ(int(service->calls.size()), row.calls) << row.name;
        // The last call is the repeat in rows with two calls, so peer, token and variables must be
        // the same on the second attempt.
        EXPECT_EQ(service->calls.back().peer, QStringLiteral(R"({"id":"n1"})"));
        EXPECT_EQ(service->calls.back().token, QStringLiteral("tok"));
        EXPECT_EQ(service->calls.back().variables, (J{{"v", 1}}));
    }
}

TEST(GqlHelpers, RootsAuthAndUnknownFieldTexts) {
    // The type name is added where it is missing. It comes first in the dump because the keys are
    // sorted and an underscore sorts before a small letter.
    EXPECT_EQ(rootQuery(J{{"a", 1}}).dump(), R"({"__typename":"RootQueryType","a":1})");
    // A type name already in the answer is kept and not overwritten.
    EXPECT_EQ(rootMutation(J{{"a", 1}, {"__typename", "Own"}}).dump(), R"({"__typename":"Own","a":1})");
    EXPECT_TRUE(isTavroAuthError(QStringLiteral("Not Authorized: unauthorized")));
    // Being forbidden is no login error: the sign-in is known but lacks the right, so it must not
    // count as one.
    EXPECT_FALSE(isTavroAuthError(QStringLiteral("Forbidden")));
    EXPECT_TRUE(isUnknownFieldError(TavroGraphqlError(QStringLiteral("Cannot query field \"tmdbId\" on type \"Movie\""))));
    EXPECT_TRUE(isUnknownFieldError(SourceException(SourceErrorKind::server, QStringLiteral("Unknown argument \"x\""))));
    // Works on any standard exception by its text, not just on the source errors above.
    EXPECT_TRUE(isUnknownFieldError(std::runtime_error("Cannot query field \"online\"")));
    // The display text of a fault never counts; only a message does.
    EXPECT_FALSE(isUnknownFieldError(SourceException::ofFault(SourceFault::serverHttp, QStringLiteral("Cannot query field"))));
    // An error without a message has no text to match, so the answer is no.
    EXPECT_FALSE(isUnknownFieldError(SourceException(SourceErrorKind::server)));
}

}  // namespace
}  // namespace tavro
