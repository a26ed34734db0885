// The peer service over a scripted host: status from host events, start-up
// and reset, watched peers, requests, the relay list and the node identity.
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_identity.h"
#include "player/core/p2p/relay_list.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/scripted_p2p_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::ScriptedP2pHost;
using test::spinUntil;

// Starts a coroutine lambda whose closure lives in the coroutine's frame.
template <typename F>
QCoro::Task<void> started(F fn) {
    // A lambda's captures live in its closure object, not in the coroutine it starts. Called
    // directly as a temporary, the closure would be gone after the first suspension and the body
    // would read dead captures; here fn stays in this frame until the body has finished.
    co_await fn();
}

const QString peerAddr = QStringLiteral(R"({"id":"peer-a","addrs":[{"Relay":"https://relay.example/"}]})");

// A service wired to fakes: its timers run on the fake clock, and each host start makes a fresh
// scripted host. The service is declared last so that it is destroyed first, while the clock,
// hosts and gate it reaches through its dependencies still exist. The callbacks capture this, so a
// world must not be moved.
struct ServiceWorld {
    FakeClock clock;
    std::shared_ptr<InMemorySecureStorage> keychain = std::make_shared<InMemorySecureStorage>();
    std::vector<std::shared_ptr<ScriptedP2pHost>> hosts;
    std::vector<QStringList> startedWith;
    std::optional<Completer> relaysGate;
    QStringList relays{QStringLiteral("https://relay.one/")};
    std::unique_ptr<NativeP2pService> service;

    ServiceWorld() {
        NativeP2pServiceDeps deps;
        deps.timers = &clock;
        deps.identity = std::make_shared<NodeIdentityLoader>(
            [k = keychain] { return std::make_shared<NativeP2pKeystore>(k); }, clock);
        // Records the relay list each start was given. The host is added before the id is built,
        // so the first start is node-1 and a second would be node-2.
        deps.startHost = [this](const QStringList& list, const std::optional<QByteArray>&) {
            startedWith.push_back(list);
            hosts.push_back(std::make_shared<ScriptedP2pHost>());
            return P2pHostStart{hosts.back(), QStringLiteral("node-%1").arg(hosts.size())};
        };
        deps.resolveRelays = [this]() -> QCoro::Task<RelayListResult> {
            // The gate is looked at once per call: a call already waiting stays on its gate even
            // after relaysGate is emptied, while later calls go straight through.
            if (relaysGate) co_await relaysGate->future();
            co_return RelayListResult{relays};
        };
        service = std::make_unique<NativeP2pService>(deps);
    }
    ScriptedP2pHost& host() { return *hosts.back(); }
    void start() { runTask(service->initialize()); }
};

TEST(PeerService, HostEventsMakeTheStatus) {
    ServiceWorld w;
    w.start();
    // The spies are attached after start-up, so the counts at the end cover only the events sent
    // below.
    QSignalSpy statuses(w.service.get(), &P2pService::statusChanged);
    QSignalSpy connected(w.service.get(), &P2pService::peerConnected);
    auto& host = w.host();

    // Relay as configured until a ready address names one.
    EXPECT_EQ(w.service->status().relayUrl, QStringLiteral("https://relay.one/"));
    // The address list is searched past its Ip entry; the Relay entry replaces the configured URL
    // in the status.
    host.event(QStringLiteral("ready:") + QStringLiteral(R"({"id":"node-1","addrs":[{"Ip":"1.2.3.4:5"},{"Relay":"https://relay.two/"}]})"));
    EXPECT_EQ(w.service->status().relayUrl, QStringLiteral("https://relay.two/"));

    host.event(QStringLiteral("relay_connected-more"));  // no row: only logged
    EXPECT_FALSE(w.service->status().relayConnected);
    host.event(QStringLiteral("relay_connected"));
    EXPECT_TRUE(w.service->status().relayConnected);

    host.event(QStringLiteral("connected:a"));  // no type: none
    EXPECT_EQ(w.service->status().peerConnectionType, P2pConnectionType::none);
    host.event(QStringLiteral("connected:b:relay"));
    // The type is one value for the whole service, not one per peer: a change reported for a peer
    // that never connected moves relay to direct, yet adds nobody to the count.
    host.event(QStringLiteral("connection_type_changed:stranger:direct"));
    P2pStatus s = w.service->status();
    EXPECT_EQ(s.connectedPeerCount, 2);
    EXPECT_EQ(s.peerConnectionType, P2pConnectionType::direct);

    // The type outlives the loss of one peer out of two and falls back to none when the last one
    // goes.
    host.event(QStringLiteral("disconnected:a"));
    EXPECT_EQ(w.service->status().peerConnectionType, P2pConnectionType::direct);
    host.event(QStringLiteral("disconnected:b"));
    s = w.service->status();
    EXPECT_EQ(s.peerConnectionType, P2pConnectionType::none);
    EXPECT_EQ(s.connectedPeerCount, 0);

    host.event(QStringLiteral("log:{\"msg\":\"x\"}"));
    host.event(QStringLiteral("something_else"));
    // ready, relay_connected, 2 connected, changed, 2 disconnected; never log or unknown lines.
    EXPECT_EQ(statuses.count(), 7);
    EXPECT_EQ(connected.count(), 2);
}

TEST(PeerService, InboundRequestsAreRepublishedAndAnswered) {
    ServiceWorld w;
    w.start();
    QSignalSpy requests(w.service.get(), &P2pService::controlRequest);
    BridgeInboundControlRequest request;
    request.peerId = QStringLiteral("peer-a");
    request.requestId = QStringLiteral("r1");
    w.host().control(request);
    ASSERT_EQ(requests.count(), 1);
    w.service->respondToControl(QStringLiteral("r1"), BridgeRemoteControlResponse::Accepted{});
    EXPECT_TRUE(spinUntil([&] { return w.host().answered == QStringList{QStringLiteral("r1")}; }));

    // After a reset the old host's streams are cancelled and answers go nowhere.
    auto old = w.hosts.back();
    w.service->reset();
    old->control(request);
    EXPECT_EQ(requests.count(), 1);
    w.service->respondToControl(QStringLiteral("r2"), BridgeRemoteControlResponse::Accepted{});
    // Gives a wrongly forwarded answer the chance to arrive before the count is checked; the 1
    // left is r1 from before the reset.
    QCoreApplication::processEvents();
    EXPECT_EQ(old->answered.size(), 1);
}

TEST(PeerService, StartUpIsSharedAndAResetDuringItWins) {
    ServiceWorld w;
    // With the gate set, the first initialize() halts inside resolveRelays, which leaves time for
    // a second caller and a reset in mid start-up.
    w.relaysGate.emplace();
    bool firstDone = false, secondDone = false;
    auto first = started([&]() -> QCoro::Task<void> {
        co_await w.service->initialize();
        firstDone = true;
    });
    // Joins the start-up already under way, so its own list is never used: the one host made below
    // is started with the custom list.
    auto second = started([&]() -> QCoro::Task<void> {
        co_await w.service->initialize(QStringList{QStringLiteral("https://ignored/")});
        secondDone = true;
    });
    // There is no host to take the members yet. The service keeps them, even across the reset, and
    // gives them to the host made later.
    runTask(w.service->setPeerFilesMembers({QStringLiteral("m1")}));

    // Reset while the relay list is being resolved: that start-up makes no host.
    w.service->reset();
    // A copy of the Completer shares its state, so the held start-up can still be released after
    // relaysGate is emptied. Emptying it first keeps the new start-up from waiting on the same
    // gate.
    auto gate = *w.relaysGate;
    w.relaysGate.reset();
    runTask(w.service->initialize(QStringList{QStringLiteral("https://custom/")}));
    // The stale start-up resumes after the new one has finished. It must neither replace the host
    // nor leave its two callers hanging.
    gate.complete();
    EXPECT_TRUE(spinUntil([&] { return firstDone && secondDone; }));

    ASSERT_EQ(w.hosts.size(), 1u);
    EXPECT_EQ(w.startedWith.front(), QStringList{QStringLiteral("https://custom/")});
    EXPECT_EQ(w.service->status().relayUrl, QStringLiteral("https://custom/"));
    EXPECT_EQ(w.service->nodeId(), QStringLiteral("node-1"));
    EXPECT_TRUE(spinUntil([&] { return w.host().members.size() == 1; }));
    EXPECT_EQ(w.host().members.front(), QStringList{QStringLiteral("m1")});
    EXPECT_TRUE(spinUntil([&] { return w.service->nodeAddr().has_value(); }));
}

TEST(PeerService, WatchedPeerReconnectsThreeTimesTwoSecondsApart) {
    ServiceWorld w;
    w.start();
    auto& host = w.host();
    // The dial is already in dials when this runs, so size 1 means the first dial. That one
    // connects; each redial throws, which counts as a failed attempt.
    host.onDial = [&](const QString&) {
        if (host.dials.size() == 1) host.event(QStringLiteral("connected:peer-a:direct"));
        else throw std::runtime_error("unreachable");
    };
    // Dials the address and also puts the peer on watch, which is what makes the disconnect below
    // lead to redials.
    runTask(w.service->ensureConnected(peerAddr));
    ASSERT_EQ(host.dials.size(), 1);

    test::LogCapture log;
    host.event(QStringLiteral("disconnected:peer-a"));
    // Entering round n there are n dials: the first connection plus n - 1 redials. In round 2 that
    // is 2 dials at 1999 ms and 3 at 2000 ms, so the delay is exactly two seconds and does not
    // grow.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        w.clock.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(host.dials.size(), attempt) << attempt;
        w.clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(spinUntil([&] { return host.dials.size() == attempt + 1; })) << attempt;
        // The next timer is set only after the failed dial has been handled. Advancing the clock
        // before that would spend time no timer is counting, and the next round would come out
        // late. After the third attempt no timer is due.
        EXPECT_TRUE(spinUntil([&] { return w.clock.pendingTimers() > 0 || attempt == 3; }));
    }
    EXPECT_TRUE(spinUntil([&] { return log.joined().contains(QStringLiteral("attempts exhausted for peer-a (3/3)")); }));
    EXPECT_EQ(w.clock.pendingTimers(), 0u);
    EXPECT_EQ(log.joined().count(QStringLiteral("Scheduling auto-reconnect to peer-a")), 3);

    // A new connection resets the count.
    host.event(QStringLiteral("connected:peer-a:relay"));
    EXPECT_EQ(w.service->watchedPeers().attempts(QStringLiteral("peer-a")), 0);
}

TEST(PeerService, GraphQLAnswers) {
    // One answer of the peer and what the caller should get: a set error means the call must throw
    // with that message, otherwise expected is the value returned.
    struct Row {
        const char* name;
        std::optional<QString> data, errors;
        std::optional<QString> error;  // P2pGraphQLError message
        Json expected;
    };
    // A non-empty error list makes the call fail, with its first message or a general text when
    // there is none. An empty list, or errors that are not a list, let the data through, and data
    // that is not a JSON object becomes an empty object instead of a failure.
    const std::vector<Row> rows = {
        {"data", QStringLiteral(R"({"a":1})"), std::nullopt, std::nullopt, Json{{"a", 1}}},
        {"empty error list", QStringLiteral(R"({"a":1})"), QStringLiteral("[]"), std::nullopt, Json{{"a", 1}}},
        {"errors object", QStringLiteral(R"({"a":1})"), QStringLiteral("{}"), std::nullopt, Json{{"a", 1}}},
        {"first message", std::nullopt, QStringLiteral(R"([{"message":"denied"},{"message":"x"}])"),
         QStringLiteral("denied"), Json()},
        {"no message", std::nullopt, QStringLiteral(R"([1])"), QStringLiteral("GraphQL error"), Json()},
        {"data not an object", QStringLiteral("[1]"), std::nullopt, std::nullopt, Json::object()},
        {"malformed data", QStringLiteral("{"), std::nullopt, std::nullopt, Json::object()},
    };
    ServiceWorld w;
    w.start();
    w.host().event(QStringLiteral("connected:peer-a:direct"));
    for (const Row& row : rows) {
        w.host().onGraphql = [&](const BridgeGraphQLRequest&) { return BridgeGraphQLResponse{row.data, row.errors}; };
        try {
            const Json answer = runTask(w.service->sendGraphQLRequest(QStringLiteral("peer-a"), QStringLiteral("{ q }"),
                                                                      Json{{"v", 1}}, QStringLiteral("tok"), std::nullopt));
            EXPECT_FALSE(row.error) << row.name;
            EXPECT_EQ(answer, row.expected) << row.name;
        } catch (const P2pGraphQLError& e) {
            EXPECT_EQ(row.error, e.message()) << row.name;
        }
    }
    // Every row sends the same request, so looking at the first one is enough. Variables travel as
    // compact JSON text, and the missing operation name stays missing.
    const auto& [node, sent] = w.host().graphql.front();
    EXPECT_EQ(node, QStringLiteral("peer-a"));
    EXPECT_EQ(sent.variables, QStringLiteral(R"({"v":1})"));
    EXPECT_EQ(sent.authToken, QStringLiteral("tok"));
    EXPECT_FALSE(sent.operationName);
}

TEST(PeerService, ABareNodeIdThatNeverConnectsTimesOutWithoutADial) {
    ServiceWorld w;
    w.start();
    std::optional<QString> failure;
    // With only an id there is no address to dial, so the request can just wait for the peer to
    // connect by itself. QCoro tasks start running at once, so that wait is under way before the
    // clock moves.
    auto call = started([&]() -> QCoro::Task<void> {
        try {
            co_await w.service->sendGraphQLRequest(QStringLiteral("peer-z"), QStringLiteral("{ q }"), Json(),
                                                   std::nullopt, std::nullopt);
        } catch (const P2pConnectError& e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    w.clock.advance(std::chrono::milliseconds(9999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(failure);
    w.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure, QStringLiteral("Timed out waiting for peer connection: peer-z"));
    EXPECT_TRUE(w.host().dials.isEmpty());
}

TEST(PeerService, PairingAndStreams) {
    ServiceWorld w;
    w.start();
    w.host().event(QStringLiteral("connected:peer-a:direct"));
    // The claim code picks the answer: bad is a refusal with a reason, bare one without, and
    // anything else gives two tokens and no device token.
    w.host().onPairing = [](const BridgePairingRequest& r) {
        if (r.claimCode == QLatin1String("bad")) return BridgePairingResponse{false, {}, {}, {}, QStringLiteral("Code expired"), {}};
        if (r.claimCode == QLatin1String("bare")) return BridgePairingResponse{false, {}, {}, {}, std::nullopt, {}};
        return BridgePairingResponse{true, QStringLiteral("m"), QStringLiteral("a"), std::nullopt, std::nullopt, {}};
    };
    const Json tokens = runTask(w.service->sendPairingRequest(QStringLiteral("peer-a"), QStringLiteral("ok"),
                                                              QStringLiteral("Desk"), QStringLiteral("linux")));
    // The token that was not sent appears as null; its key is not dropped.
    EXPECT_EQ(tokens, (Json{{"mediaToken", "m"}, {"accessToken", "a"}, {"deviceToken", nullptr}}));
    EXPECT_EQ(w.host().pairings.front().second.deviceOs, QStringLiteral("linux"));
    for (const char* code : {"bad", "bare"}) {
        try {
            runTask(w.service->sendPairingRequest(QStringLiteral("peer-a"), QString::fromLatin1(code),
                                                  QStringLiteral("Desk"), QStringLiteral("linux")));
            ADD_FAILURE() << code;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), code == std::string("bad") ? "Code expired" : "Pairing failed");
        }
    }

    auto handle = std::make_shared<test::ScriptedStreamHandle>(BridgeHlsResponseHeader{206, QStringLiteral("video/mp4"), 4},
                                                                QList<QByteArray>{"ab", "cd"});
    w.host().onOpen = [&](const BridgeHlsRequest&) { return handle; };
    P2pRangeRequest request{QStringLiteral("peer-a"), QStringLiteral("direct:f1"), QStringLiteral("stream"), 100, 199,
                            QStringLiteral("tok")};
    std::shared_ptr<P2pRangeStream> stream = runTask(w.service->openRangeStream(request));
    EXPECT_EQ(stream->header().status, 206);
    EXPECT_EQ(runTask(stream->nextChunk()), QByteArray("ab"));
    // Cancelling twice reaches the native handle once, and the chunk still unread is not delivered
    // afterwards.
    stream->cancel();
    stream->cancel();
    EXPECT_EQ(runTask(stream->nextChunk()), std::nullopt);
    EXPECT_EQ(handle->cancels, 1);
    const BridgeHlsRequest& sent = w.host().hls.front().second;
    EXPECT_EQ(sent.rangeStart, 100u);
    EXPECT_EQ(sent.rangeEnd, 199u);
    EXPECT_EQ(sent.sessionId, QStringLiteral("direct:f1"));
}

TEST(PeerService, OperationsWithoutAHost) {
    NativeP2pServiceDeps deps;
    deps.startHost = [](const QStringList&, const std::optional<QByteArray>&) -> P2pHostStart {
        throw std::runtime_error("no library");
    };
    deps.resolveRelays = []() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{QStringLiteral("https://r/")}}; };
    // Start-up gets as far as startHost without an identity loader: the error seen below is the
    // one thrown there.
    deps.identity = nullptr;
    NativeP2pService service(deps);
    EXPECT_THROW(runTask(service.initialize()), std::runtime_error);
    EXPECT_FALSE(service.status().initialized);
    try {
        // A request reports the start-up's own error, turned into a connect error with the message
        // kept.
        runTask(service.sendGraphQLRequest(QStringLiteral("x"), QStringLiteral("{ q }"), Json(), std::nullopt, std::nullopt));
        ADD_FAILURE();
    } catch (const P2pConnectError& e) {
        EXPECT_STREQ(e.what(), "no library");
    }
    try {
        // dial() does not pass on the start-up's error; it says only that there is no host.
        runTask(service.dial(peerAddr));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "P2P host not initialized");
    }
    // Asking for the address without a host is not an error: the answer is none.
    EXPECT_EQ(runTask(service.getNodeAddr()), std::nullopt);
}

// ---- relay list -------------------------------------------------------------

TEST(RelayList, FetchedCachedOrDefault) {
    test::FakeHttpServer relay;
    ASSERT_TRUE(relay.start());
    NativeAuthStorage storage(std::make_shared<InMemorySecureStorage>());
    RelayListSources sources{relay.origin(), QStringLiteral("https://default.relay/"), storage};

    // One of four entries survives: its spaces are trimmed, and the plain http address, the text
    // that is not a URL and the number are dropped.
    relay.on("GET", "/client-config",
             test::FakeResponse::json({{"p2p", {{"relays", {"  https://one.relay/ ", "http://plain.relay/", "not a url", 5}}}}}));
    EXPECT_EQ(runTask(resolveRelayList(sources)).relays, QStringList{QStringLiteral("https://one.relay/")});
    EXPECT_EQ(relay.requests("/client-config").front().headers.value("accept"), QByteArray("application/json"));
    EXPECT_EQ(runTask(storage.read(QStringLiteral("p2p_relays"))), QStringLiteral(R"(["https://one.relay/"])"));

    // Down after a good answer: the cache.
    relay.on("GET", "/client-config", test::FakeResponse::text("no", 503));
    EXPECT_EQ(runTask(resolveRelayList(sources)).relays, QStringList{QStringLiteral("https://one.relay/")});
    // An answer whose relays value is not a list counts as no answer, so the cache is used again.
    relay.on("GET", "/client-config", test::FakeResponse::json({{"p2p", {{"relays", "none"}}}}));
    EXPECT_EQ(runTask(resolveRelayList(sources)).relays, QStringList{QStringLiteral("https://one.relay/")});

    // Down and nothing cached: the default, not cached.
    NativeAuthStorage empty(std::make_shared<InMemorySecureStorage>());
    relay.stop();
    RelayListSources offline{relay.origin(), QStringLiteral("https://default.relay/"), empty};
    EXPECT_EQ(runTask(resolveRelayList(offline)).relays, QStringList{QStringLiteral("https://default.relay/")});
    EXPECT_EQ(runTask(empty.read(QStringLiteral("p2p_relays"))), std::nullopt);

    // A build without a relay service: nothing is asked; the cache, else no
    // relay at all (never an empty address).
    RelayListSources none{QString(), QString(), storage};
    const qsizetype asked = relay.count("/client-config");
    EXPECT_EQ(runTask(resolveRelayList(none)).relays, QStringList{QStringLiteral("https://one.relay/")});
    RelayListSources bare{QString(), QString(), empty};
    EXPECT_EQ(runTask(resolveRelayList(bare)).relays, QStringList());
    EXPECT_EQ(relay.count("/client-config"), asked);
}

TEST(RelayList, ASlowRelayServiceFallsBackAfterThreeSeconds) {
    FakeClock clock;
    test::FakeHttpServer relay;
    ASSERT_TRUE(relay.start());
    relay.on("GET", "/client-config", test::FakeResponse::hanging());
    HttpClient http(nullptr, clock);
    RelayListSources sources{relay.origin(), QStringLiteral("https://default.relay/"),
                             NativeAuthStorage(std::make_shared<InMemorySecureStorage>()), &http, &clock};
    std::optional<RelayListResult> result;
    auto run = started([&]() -> QCoro::Task<void> { result = co_await resolveRelayList(sources); });
    // The request has to be at the server before the clock moves, so that the three seconds are
    // spent waiting for its answer.
    ASSERT_TRUE(spinUntil([&] { return relay.count("/client-config") == 1; }));
    clock.advance(std::chrono::milliseconds(2999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->relays, QStringList{QStringLiteral("https://default.relay/")});
}

// ---- node identity ------------------------------------------------------------

TEST(NodeIdentity, MadeOnceReadOncePerProcess) {
    auto keychain = std::make_shared<InMemorySecureStorage>();
    auto factory = [keychain] { return std::make_shared<NativeP2pKeystore>(keychain); };
    NodeIdentityLoader first(factory);
    const QByteArray secret = runTask(first.load());
    EXPECT_EQ(secret.size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(keychain->values().at(QStringLiteral("p2p_node_secret")).toLatin1()), secret);
    EXPECT_EQ(runTask(first.load()), secret);
    // The second load came from the loader's memory: the store was read once for two loads.
    EXPECT_EQ(keychain->readCount(QStringLiteral("p2p_node_secret")), 1);

    // A second loader has no memory of the first, like a new process. It must find the same secret
    // in the store and write nothing.
    NodeIdentityLoader nextRun(factory);
    EXPECT_EQ(runTask(nextRun.load()), secret);
    EXPECT_EQ(keychain->writeCount(), 1);
}

TEST(NodeIdentity, AMalformedSecretIsReplacedOnceAndStoreFailuresFail) {
    auto keychain = std::make_shared<InMemorySecureStorage>();
    // Valid base64 for 16 bytes, so it is the length check, not the decoding, that rejects it.
    runTask(keychain->write(QStringLiteral("p2p_node_secret"), QString::fromLatin1(QByteArray(16, 'x').toBase64())));
    auto factory = [keychain] { return std::make_shared<NativeP2pKeystore>(keychain); };
    test::LogCapture log;
    const QByteArray replaced = runTask(NodeIdentityLoader(factory).load());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("Stored p2p node secret is 16 bytes, expected 32")));
    EXPECT_EQ(replaced.size(), 32);
    EXPECT_EQ(runTask(NodeIdentityLoader(factory).load()), replaced);
    EXPECT_EQ(keychain->writeCount(), 2);  // the planted value and its one replacement

    // A failing store fails the load, and the next load tries again.
    auto failing = std::make_shared<FailingSecureStorage>();
    NodeIdentityLoader broken([failing] { return std::make_shared<NativeP2pKeystore>(failing); });
    EXPECT_THROW(runTask(broken.load()), SecureStorageException);
    EXPECT_THROW(runTask(broken.load()), SecureStorageException);
    // One store call per load: a failed read is not taken for a missing secret, which would have
    // led to a write as a further call.
    EXPECT_EQ(failing->callCount(), 2);
}

TEST(NodeIdentity, AStoreThatNeverAnswersFailsAfterTenSeconds) {
    // Reads wait on never, like a keychain that does not answer; the other operations are
    // inherited unchanged.
    class SilentStore : public InMemorySecureStorage {
    public:
        Completer never;
        QCoro::Task<std::optional<QString>> read(QString) override {
            co_await never.future();
            co_return std::nullopt;
        }
    };
    FakeClock clock;
    auto store = std::make_shared<SilentStore>();
    NodeIdentityLoader loader([store] { return std::make_shared<NativeP2pKeystore>(store); }, clock);
    bool failed = false;
    auto run = started([&]() -> QCoro::Task<void> {
        try {
            co_await loader.load();
        } catch (const TimeoutError&) {
            failed = true;
        }
    });
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(spinUntil([&] { return failed; }));
    // Lets the abandoned read finish, so its coroutine is not left suspended for good.
    store->never.complete();
}

}  // namespace
}  // namespace tavro
