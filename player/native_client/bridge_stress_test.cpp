// Load on the bridge while App's event loop is busy: 10,000 async calls and
// four streams at once. Every answer must reach its caller, every stream its
// items in order, and afterwards no handle, object or port may be left. The
// test program is built with AddressSanitizer (leaks are checked at exit).
#include "player/native_client/bridge_test_support.h"

#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QTimer>

#include <thread>

namespace tavro {
namespace {

using test::callTestExport;
using test::runTask;
using test::spinUntil;

constexpr int kCalls = 10000;
constexpr int kStreamItems = 5000;

template <typename T, typename Check>
QCoro::Task<int> drain(BridgeStream<T> stream, Check check) {
    int count = 0;
    while (auto item = co_await stream.next()) {
        if (!check(*item, count)) co_return -1;
        ++count;
    }
    co_return count;
}

TEST(BridgeStress, ManyCallsAndStreamsWhileTheLoopIsBusy) {
    NativeCore core(test::openerFor(TAVRO_BRIDGE_TEST_LIB));
    runTask(core.init());
    const qsizetype portsBefore = BridgePorts::instance().openPorts();

    // Keeps the UI loop busy: every pass of the loop spends 200 µs here.
    QTimer busy;
    int busyTicks = 0;
    QObject::connect(&busy, &QTimer::timeout, [&] {
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < 200000) {
        }
        ++busyTicks;
    });
    busy.start(0);

    {
        auto [host, nodeId] = core.api().p2pHostInit({QStringLiteral("items:%1").arg(kStreamItems)}, std::nullopt);

        auto eventsInOrder = [](const QString& item, int index) { return item == QStringLiteral("event:%1").arg(index); };
        auto requestsInOrder = [](const BridgeInboundControlRequest& item, int index) {
            return item.requestId == QString::number(index);
        };
        std::vector<QCoro::Task<int>> streams;
        streams.push_back(drain(host->eventStream(), eventsInOrder));
        streams.push_back(drain(host->remoteControlStream(), requestsInOrder));
        streams.push_back(drain(host->eventStream(), eventsInOrder));
        streams.push_back(drain(host->remoteControlStream(), requestsInOrder));

        std::vector<QCoro::Task<BridgeGraphQLResponse>> calls;
        calls.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i) {
            // Payloads of varying size, so buffers grow and frames differ.
            const QString query = QStringLiteral("q%1-").arg(i) + QString(i % 300, QLatin1Char('x'));
            calls.push_back(host->sendGraphqlRequest(QStringLiteral("peer-%1").arg(i % 7), BridgeGraphQLRequest{query}));
        }
        int wrong = 0;
        for (int i = 0; i < kCalls; ++i) {
            const BridgeGraphQLResponse answer = runTask(std::move(calls[i]));
            const QString query = QStringLiteral("q%1-").arg(i) + QString(i % 300, QLatin1Char('x'));
            if (answer.data != query || answer.errors != QStringLiteral("peer-%1").arg(i % 7)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        for (auto& stream : streams) EXPECT_EQ(runTask(std::move(stream)), kStreamItems);
        EXPECT_GT(busyTicks, 0);
    }
    busy.stop();

    // The proxy is gone: the library drops the host once its tasks are done.
    EXPECT_TRUE(spinUntil([] {
        return callTestExport(TAVRO_BRIDGE_TEST_LIB, "bridge_test_live_handles") == 0 &&
               callTestExport(TAVRO_BRIDGE_TEST_LIB, "bridge_test_live_objects") == 0;
    }));
    EXPECT_TRUE(spinUntil([&] { return BridgePorts::instance().openPorts() == portsBefore; }));
}

}  // namespace
}  // namespace tavro
