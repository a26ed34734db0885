/*
 * Exercises the channel stack end to end inside one process, with a fake host serving one end of a
 * messenger and the code under test calling from the other. Requests are encoded, cross the
 * messenger on a later turn of the event loop and come back as a MethodResult, so the tests run
 * tasks or spin the loop before they check results. The cases cover call outcomes, delivery
 * timing, lifetime, deadlines, malformed bytes, calls from the host to App, and event streams from
 * listening to their end or cancellation.
 */
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/channels/channel_codec.h"
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const QString kWindow = QStringLiteral("player/window");

// Gives each test its own messenger, so handlers registered in one test cannot leak into the next.
// The order of the members matters: the host is built on an end of the messenger, so it must be
// constructed after it and destroyed before it.
class Channels : public testing::Test {
protected:
    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
};

TEST_F(Channels, MethodCallOutcomes) {
    host.answer(kWindow, QStringLiteral("getBounds"), ChannelValue::Map{{QStringLiteral("width"), 1280}});
    host.fail(kWindow, QStringLiteral("maximize"), QStringLiteral("no-window"), QStringLiteral("window is gone"));
    struct Row {
        const char* channel;
        const char* method;
        MethodResult expected;
    };
    // One row for each alternative of MethodResult. The third row has a served channel but an
    // unknown method, the fourth a channel nobody serves; callers must be able to tell these
    // apart.
    const std::vector<Row> rows = {
        {"player/window", "getBounds", MethodSuccess{ChannelValue::Map{{QStringLiteral("width"), 1280}}}},
        {"player/window", "maximize", MethodError{QStringLiteral("no-window"), QStringLiteral("window is gone"), {}}},
        {"player/window", "unknownMethod", MethodNotImplemented{}},
        {"player/installer", "install", MethodNoHandler{}},
    };
    for (const auto& row : rows) {
        MethodChannel channel(QString::fromUtf8(row.channel), messenger.app());
        const auto result = test::runTask(channel.invokeMethod(QString::fromUtf8(row.method), 42));
        EXPECT_EQ(result, row.expected) << row.channel << " " << row.method << " gave " << describeOutcome(result).toStdString();
    }
    const auto calls = host.calls(kWindow);
    // Three calls, not four: the unknown method still reached the host, while the installer row
    // went to a channel without a handler.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (MethodCall{QStringLiteral("getBounds"), 42}));

    // With the handler gone, a method that worked before reports MethodNoHandler, not
    // MethodNotImplemented.
    host.stopServing(kWindow);
    EXPECT_EQ(test::runTask(MethodChannel(kWindow, messenger.app()).invokeMethod(QStringLiteral("getBounds"))),
              MethodResult(MethodNoHandler{}));
}

TEST_F(Channels, HandlersRunOnALaterTurnNotInsideTheCaller) {
    host.answer(kWindow, QStringLiteral("minimize"));
    MethodChannel channel(kWindow, messenger.app());
    auto pending = channel.invokeMethod(QStringLiteral("minimize"));
    // The call has started, but send() waits for the next turn before it looks up the handler, so
    // the host has seen nothing yet.
    EXPECT_TRUE(host.calls(kWindow).empty());
    EXPECT_EQ(test::runTask(std::move(pending)), MethodResult(MethodSuccess{}));
    EXPECT_EQ(host.calls(kWindow).size(), 1u);
}

TEST(ChannelMessengerLifetime, AMessageInFlightWhenTheMessengerGoesFindsNoHandler) {
    auto messenger = std::make_unique<ChannelMessenger>();
    int handled = 0;
    messenger->host().setMessageHandler(kWindow, [&handled](QByteArray) -> QCoro::Task<QByteArray> {
        ++handled;
        co_return QByteArray("answer");
    });
    auto pending = messenger->app().send(kWindow, QByteArray("x"));
    // The message is already under way: send() took its weak reference to the receiver before it
    // suspended. On resuming it finds that reference expired and must answer without touching the
    // destroyed handler map.
    messenger.reset();
    EXPECT_EQ(test::runTask(std::move(pending)), ChannelReply(NoChannelHandler{}));
    EXPECT_EQ(handled, 0) << "the handler went with its messenger";
}

TEST_F(Channels, AHostThatNeverAnswersIsCutOffByTheCallersDeadline) {
    host.hold(QStringLiteral("player/updater"), QStringLiteral("checkForUpdates"));
    MethodChannel channel(QStringLiteral("player/updater"), messenger.app());
    // The fake clock lets the test cross a five-second deadline without waiting for it.
    FakeClock clock;
    bool timedOut = false;
    // The lambda stays in a named local because its coroutine reaches the captures through the
    // closure; calling a temporary would leave them dangling after the first suspension.
    auto call = [&]() -> QCoro::Task<void> {
        try {
            co_await withTimeout(channel.invokeMethod(QStringLiteral("checkForUpdates")), std::chrono::seconds(5), clock);
        } catch (const TimeoutError&) {
            timedOut = true;
        }
    };
    auto running = call();
    // The request arrives on a later turn, so wait until the host really holds it before moving
    // the clock.
    ASSERT_TRUE(test::spinUntil([&] { return host.heldCount() == 1; }));
    clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(timedOut);
    // 4 s + 1 s reaches the 5 s limit exactly, and that is enough to time out.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(timedOut);
    // A late answer after the caller gave up goes nowhere and harms nothing.
    EXPECT_EQ(host.releaseHeld(true), 1);
    // The condition is never true, so this simply runs the event loop for 20 ms and gives the late
    // answer time to arrive.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
}

TEST_F(Channels, ServerFailuresBecomeErrorAnswers) {
    // Server and client use the same channel name on opposite ends; a handler only receives what
    // the other end sends.
    MethodChannel served(QStringLiteral("tavro/native-tab-bar"), messenger.host());
    served.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("throw")) throw std::runtime_error("sidebar model rejected");
        co_return MethodSuccess{call.arguments};
    });
    MethodChannel client(QStringLiteral("tavro/native-tab-bar"), messenger.app());
    EXPECT_EQ(test::runTask(client.invokeMethod(QStringLiteral("echo"), QStringLiteral("x"))),
              MethodResult(MethodSuccess{QStringLiteral("x")}));
    EXPECT_EQ(test::runTask(client.invokeMethod(QStringLiteral("throw"))),
              MethodResult(MethodError{QStringLiteral("error"), QStringLiteral("sidebar model rejected"), {}}));

    // Bytes that are no method call, and replies that are no reply.
    auto raw = test::runTask(messenger.app().send(QStringLiteral("tavro/native-tab-bar"), QByteArray("\x0a", 1)));
    // The raw send bypasses MethodChannel on the calling side only. The server still replies with
    // a well-formed error envelope, which is why the reply itself decodes.
    const auto decoded = ChannelCodec::decodeReply(std::get<QByteArray>(raw));
    ASSERT_TRUE(std::holds_alternative<MethodError>(decoded));
    EXPECT_EQ(std::get<MethodError>(decoded).code, QStringLiteral("malformed-call"));

    // Registered on the end directly, so the reply bytes are not encoded by MethodChannel. Here
    // the calling side detects the problem and makes up the error itself, hence a different code
    // from the one above.
    messenger.host().setMessageHandler(QStringLiteral("garbled"), [](QByteArray) -> QCoro::Task<QByteArray> {
        co_return QByteArray("\x07", 1);
    });
    const auto garbled = test::runTask(MethodChannel(QStringLiteral("garbled"), messenger.app()).invokeMethod(QStringLiteral("x")));
    ASSERT_TRUE(std::holds_alternative<MethodError>(garbled));
    EXPECT_EQ(std::get<MethodError>(garbled).code, QStringLiteral("malformed-reply"));
}

TEST_F(Channels, TheHostCanCallApp) {
    MethodChannel appMenu(QStringLiteral("player/app_menu"), messenger.app());
    QString navigatedTo;
    appMenu.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method != QLatin1String("navigate")) co_return MethodNotImplemented{};
        navigatedTo = call.arguments.toString().value_or(QString());
        co_return MethodSuccess{};
    });
    // The roles are swapped: App's end serves and the host's end calls.
    MethodChannel fromHost(QStringLiteral("player/app_menu"), messenger.host());
    EXPECT_EQ(test::runTask(fromHost.invokeMethod(QStringLiteral("navigate"), QStringLiteral("/settings"))),
              MethodResult(MethodSuccess{}));
    EXPECT_EQ(navigatedTo, QStringLiteral("/settings"));
    EXPECT_EQ(test::runTask(fromHost.invokeMethod(QStringLiteral("other"))), MethodResult(MethodNotImplemented{}));
}

TEST_F(Channels, EventStreamsDeliverInOrderUntilTheyEnd) {
    const QString name = QStringLiteral("lumaplane/surface/events");
    host.serveEvents(name);
    EventChannel events(name, messenger.app());
    QSignalSpy received(&events, &EventChannel::eventReceived);
    QSignalSpy errors(&events, &EventChannel::errorReceived);
    QSignalSpy ended(&events, &EventChannel::ended);

    // The spies are attached before listening starts, so no early signal can be missed.
    EXPECT_EQ(test::runTask(events.listen(QStringLiteral("surface-1"))), MethodResult(MethodSuccess{}));
    EXPECT_TRUE(host.isListening(name));
    EXPECT_EQ(host.listenArguments(name), ChannelValue(QStringLiteral("surface-1")));

    for (int i = 0; i < 5; ++i) host.emitEvent(name, i);
    host.emitError(name, QStringLiteral("hdr-lost"), QStringLiteral("display changed"));
    host.endStream(name);
    host.emitEvent(name, 99);  // after the end: dropped
    // Messages keep their order, so once the end has arrived the five events and the error have
    // too. The extra 20 ms below would expose event 99 if it were still delivered.
    ASSERT_TRUE(test::spinUntil([&] { return ended.count() == 1; }));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));

    ASSERT_EQ(received.count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(received[i][0].value<ChannelValue>(), ChannelValue(i));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("hdr-lost"));
    EXPECT_FALSE(events.isListening());
}

TEST_F(Channels, CancelledOrUnservedStreamsStayQuiet) {
    const QString name = QStringLiteral("tavro/cloudkit/changes");
    EventChannel events(name, messenger.app());
    QSignalSpy received(&events, &EventChannel::eventReceived);
    // A refused listen must leave the channel idle but reusable: the same object listens
    // successfully once the host serves the stream.
    EXPECT_EQ(test::runTask(events.listen()), MethodResult(MethodNoHandler{}));
    EXPECT_FALSE(events.isListening());

    host.serveEvents(name);
    EXPECT_EQ(test::runTask(events.listen()), MethodResult(MethodSuccess{}));
    host.emitEvent(name, 1);
    // Seeing event 1 first proves the stream works, so the silence after cancel() is due to the
    // cancellation.
    ASSERT_TRUE(test::spinUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(test::runTask(events.cancel()), MethodResult(MethodSuccess{}));
    EXPECT_FALSE(host.isListening(name));
    host.emitEvent(name, 2);
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(received.count(), 1);
}

}  // namespace
