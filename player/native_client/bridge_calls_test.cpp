// The three call shapes, handles and streams end to end against the bridge's
// test library (the real library runtime with a small operation table).
#include "player/native_client/bridge_test_support.h"

#include "tests/support/run_task.h"

namespace tavro {
namespace {

using test::callTestExport;
using test::runTask;
using test::spinUntil;

class BridgeCalls : public ::testing::Test {
protected:
    static NativeCoreApiImpl& api() {
        static NativeCore* core = [] {
            auto* c = new NativeCore(test::openerFor(TAVRO_BRIDGE_TEST_LIB));
            runTask(c->init());
            return c;
        }();
        return core->api();
    }
    static std::int64_t liveHandles() { return callTestExport(TAVRO_BRIDGE_TEST_LIB, "bridge_test_live_handles"); }
    static std::int64_t liveObjects() { return callTestExport(TAVRO_BRIDGE_TEST_LIB, "bridge_test_live_objects"); }

    static std::shared_ptr<P2pHost> newHost(int streamItems = 0) {
        auto [host, nodeId] = api().p2pHostInit({QStringLiteral("items:%1").arg(streamItems)}, QByteArray(32, 'k'));
        EXPECT_EQ(nodeId, QStringLiteral("node-32"));
        return host;
    }

    void TearDown() override {
        EXPECT_TRUE(spinUntil([] { return liveHandles() == 0 && liveObjects() == 0; }))
            << liveHandles() << " handles and " << liveObjects() << " objects left";
    }
};

TEST_F(BridgeCalls, AsyncCallsAnswerValuesAndTextErrors) {
    auto host = newHost(3);
    EXPECT_EQ(runTask(host->getNodeAddr()), QStringLiteral("{\"items\":3}"));
    runTask(host->dial(QStringLiteral("ok")));
    try {
        runTask(host->dial(QStringLiteral("nowhere")));
        FAIL();
    } catch (const BridgeTextError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("dial failed: nowhere"));
    }
    const BridgeGraphQLResponse answer =
        runTask(host->sendGraphqlRequest(QStringLiteral("peer-1"), BridgeGraphQLRequest{QStringLiteral("{ me }")}));
    EXPECT_EQ(answer, (BridgeGraphQLResponse{QStringLiteral("{ me }"), QStringLiteral("peer-1")}));
}

TEST_F(BridgeCalls, SmbErrorsArriveWithKindAndMessage) {
    try {
        runTask(api().smbProbe(BridgeSmbTarget{QStringLiteral("nas"), 445, QStringLiteral("media")},
                               BridgeSmbCredentials{QStringLiteral("u"), QStringLiteral("secret")}, QStringLiteral("/")));
        FAIL();
    } catch (const BridgeSmbError& e) {
        EXPECT_EQ(e.kind(), BridgeSmbErrorKind::notFound);
        EXPECT_EQ(e.message(), QStringLiteral("nas:445/"));
    }
}

TEST_F(BridgeCalls, SyncCallsReturnAtOnce) {
    const PairingKeys keys = api().pairingKeysDerive(QStringLiteral("AB-12"));
    EXPECT_EQ(keys.claimCode, QStringLiteral("AB-12"));
    EXPECT_TRUE(api().mediaNamesParseBatch(QStringLiteral("/r/"), {}, BridgeKind::mixed).isEmpty());
    const QList<BridgeParsed> parsed =
        api().mediaNamesParseBatch(QStringLiteral("/r/"), {QStringLiteral("a.mkv"), QStringLiteral("b.mkv")},
                                   BridgeKind::movies);
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[1].path, QStringLiteral("/r/b.mkv"));
}

TEST_F(BridgeCalls, OperationsTheLibraryLacksAnswerByTheirErrorType) {
    auto host = newHost();
    try {
        runTask(api().smbList(BridgeSmbTarget{QStringLiteral("h"), 445, QStringLiteral("s")},
                              BridgeSmbCredentials{QStringLiteral("u"), QStringLiteral("p")}, QStringLiteral("/")));
        FAIL();
    } catch (const BridgeSmbError& e) {
        EXPECT_EQ(e.kind(), BridgeSmbErrorKind::unsupported);
        EXPECT_TRUE(e.message().contains(QLatin1String("38 smb::smb_list"))) << e.what();
    }
    try {
        runTask(host->addAddressHint(QStringLiteral("{}")));
        FAIL();
    } catch (const BridgeTextError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("P2pHost::add_address_hint is not implemented"))) << e.what();
    }
    // Sync, no error type: a panic naming the operation.
    try {
        api().mediaNamesScoreCandidates(QStringLiteral("t"), std::nullopt, false, {});
        FAIL();
    } catch (const BridgePanicError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("media_names::score_candidates"))) << e.what();
    }
    // A stream whose opening fails ends with that error instead of staying open.
    BridgeStream<BridgeInboundPeerFilesRequest> files = host->peerFilesStream();
    EXPECT_THROW(runTask(files.next()), BridgeTextError);
    EXPECT_EQ(runTask(files.next()), std::nullopt);
}

TEST_F(BridgeCalls, HandlesAreRetainedPerCallAndReleasedOnce) {
    auto host = newHost();
    EXPECT_EQ(liveHandles(), 1);
    std::vector<QCoro::Task<QString>> calls;
    for (int i = 0; i < 100; ++i) calls.push_back(host->getNodeAddr());
    for (auto& call : calls) runTask(std::move(call));
    EXPECT_EQ(liveHandles(), 1);

    auto stream = runTask(host->openHlsStream(QStringLiteral("peer"), BridgeHlsRequest{QStringLiteral("s"),
                                                                                      QStringLiteral("chunks:2"),
                                                                                      std::nullopt, quint64(16)}));
    EXPECT_EQ(liveHandles(), 2);
    EXPECT_EQ(stream->header().contentLength, 32u);
    EXPECT_EQ(runTask(stream->nextChunk())->size(), 16);
    stream->cancel();
    EXPECT_EQ(runTask(stream->nextChunk()), std::nullopt);
    stream->dispose();
    stream->dispose();
    EXPECT_TRUE(stream->isDisposed());
    EXPECT_EQ(liveHandles(), 1);
    EXPECT_THROW(stream->nextChunk(), BridgeHandleDisposedError);
    EXPECT_THROW(stream->header(), BridgeHandleDisposedError);
    stream.reset();
    EXPECT_EQ(liveHandles(), 1);

    // Dropping a live proxy releases its handle.
    host.reset();
    EXPECT_EQ(liveHandles(), 0);
}

TEST_F(BridgeCalls, CallThatNeverReachesTheLibraryGivesBackItsReference) {
    auto host = newHost();
    {
        BridgeWriter w = api().newWriter();
        w.putBorrowedHandle(*host);
        w.putText(QString(300, QLatin1Char('x')));  // grown in library memory, then dropped
    }
    host->dispose();
    EXPECT_EQ(liveHandles(), 0);
}

TEST_F(BridgeCalls, UnknownOperationIdIsAnsweredWithAPanic) {
    EXPECT_THROW(runTask(api().callAsync<void>(999, api().newWriter(), BridgeErrorKind::none)), BridgePanicError);
    EXPECT_THROW(api().callSync<void>(27, api().newWriter(), BridgeErrorKind::none), BridgePanicError);
    // Arguments that do not decode are a panic too, not a crash.
    BridgeWriter truncated = api().newWriter();
    truncated.putU32(1000);
    EXPECT_THROW(runTask(api().callAsync<BridgeDiskSpace>(27, std::move(truncated), BridgeErrorKind::text)),
                 BridgePanicError);
}

TEST_F(BridgeCalls, StreamsDeliverInOrderAndEnd) {
    auto host = newHost(50);
    BridgeStream<QString> events = host->eventStream();
    // Items posted before anyone reads are kept.
    EXPECT_TRUE(spinUntil([&] { return liveObjects() == 1; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(runTask(events.next()), QStringLiteral("event:%1").arg(i));
    EXPECT_EQ(runTask(events.next()), std::nullopt);
    EXPECT_TRUE(events.finished());

    BridgeStream<BridgeInboundControlRequest> control = host->remoteControlStream();
    for (int i = 0; i < 50; ++i) {
        const auto item = runTask(control.next());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->requestId, QString::number(i));
        ASSERT_TRUE(item->request.as<BridgeRemoteControlRequest::Seek>());
        EXPECT_EQ(item->request.as<BridgeRemoteControlRequest::Seek>()->positionMs, quint64(i));
    }
    EXPECT_EQ(runTask(control.next()), std::nullopt);

    BridgeStream<BridgeInboundPeerSyncRequest> sync = host->peerSyncStream();
    const std::optional<BridgeInboundPeerSyncRequest> first = runTask(sync.next());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->sourceAddress, QStringLiteral("192.0.2.7"));
    try {
        runTask(sync.next());
        FAIL();
    } catch (const BridgeTextError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("peer sync channel failed"));
    }
    EXPECT_EQ(runTask(sync.next()), std::nullopt);
}

TEST_F(BridgeCalls, CancelledStreamClosesItsPort) {
    auto host = newHost(100000);
    const qsizetype portsBefore = BridgePorts::instance().openPorts();
    {
        BridgeStream<QString> events = host->eventStream();
        EXPECT_EQ(runTask(events.next()), QStringLiteral("event:0"));
        events.cancel();
        EXPECT_EQ(runTask(events.next()), std::nullopt);
    }
    EXPECT_TRUE(spinUntil([&] { return BridgePorts::instance().openPorts() <= portsBefore; }));
}

}  // namespace
}  // namespace tavro
