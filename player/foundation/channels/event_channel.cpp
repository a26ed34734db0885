/*
 * Carries a stream of events over one channel name, with method calls going one way and plain
 * messages the other. The listener sends "listen" and "cancel" to the serving end, and the
 * server's sink posts events to a handler the listener registers under the same name on its own
 * end. Events use the reply encoding: success is an event, error is a stream error, and an empty
 * message ends the stream.
 */
#include "player/foundation/channels/event_channel.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/channels/channel_codec.h"

#include <QDebug>
#include <QPointer>

namespace tavro {

// The coroutine owns a guarded pointer and the message, so an event that arrives after its channel
// was destroyed is dropped.
struct EventDelivery {
    static QCoro::Task<QByteArray> run(QPointer<EventChannel> channel, QByteArray message) {
        if (channel) channel->deliver(message);
        co_return QByteArray();
    }
};

EventChannel::EventChannel(QString name, ChannelEnd& end, QObject* parent)
    : QObject(parent), name_(name), end_(&end), calls_(name, end) {}

EventChannel::~EventChannel() { stopReceiving(); }

void EventChannel::stopReceiving() {
    // Without this check, a channel that is not listening would erase a handler that another
    // object registered under the same name.
    if (!listening_) return;
    listening_ = false;
    end_->setMessageHandler(name_, {});
}

QCoro::Task<MethodResult> EventChannel::listen(ChannelValue arguments) {
    QPointer<EventChannel> self(this);
    listening_ = true;
    // Registered before asking, because the server may post events while it is still handling
    // "listen"; registering after the reply would lose them.
    end_->setMessageHandler(name_, [self](QByteArray message) { return EventDelivery::run(self, std::move(message)); });
    auto asking = calls_.invokeMethod(QStringLiteral("listen"), std::move(arguments));
    MethodResult result = co_await std::move(asking);
    // The channel may have been destroyed during the wait, so its members are reached only through
    // the guarded pointer.
    if (self && !std::holds_alternative<MethodSuccess>(result)) self->stopReceiving();
    co_return result;
}

QCoro::Task<MethodResult> EventChannel::cancel(ChannelValue arguments) {
    stopReceiving();
    auto asking = calls_.invokeMethod(QStringLiteral("cancel"), std::move(arguments));
    MethodResult result = co_await std::move(asking);
    co_return result;
}

void EventChannel::deliver(const QByteArray& message) {
    if (!listening_) return;
    MethodResult event;
    try {
        event = ChannelCodec::decodeReply(message);
    } catch (const ChannelCodecError& e) {
        qWarning().noquote() << QStringLiteral("[Channels] Unreadable event on %1: %2")
                                    .arg(name_, QString::fromUtf8(e.what()));
        // One unreadable event is skipped; the stream stays open.
        return;
    }
    if (auto success = std::get_if<MethodSuccess>(&event)) {
        Q_EMIT eventReceived(success->value);
    } else if (auto error = std::get_if<MethodError>(&event)) {
        Q_EMIT errorReceived(error->code, error->message, error->details);
    } else {
        // Receiving stops before the signal, so a slot connected to ended() can call listen()
        // again without having its new handler erased.
        stopReceiving();
        Q_EMIT ended();
    }
}

EventSink::EventSink(QString channel, ChannelEnd& end)
    : channel_(std::move(channel)), end_(&end), active_(std::make_shared<bool>(true)) {}

void EventSink::post(QByteArray message) {
    if (!*active_) return;
    spawnGuarded(QStringLiteral("[Channels] Event on ") + channel_, end_->send(channel_, std::move(message)));
}

void EventSink::success(const ChannelValue& event) { post(ChannelCodec::encodeSuccess(event)); }

void EventSink::error(const QString& code, const QString& message, const ChannelValue& details) {
    post(ChannelCodec::encodeError(code, message, details));
}

void EventSink::endOfStream() {
    // The end marker goes out before close(), since post() drops everything once the flag is
    // cleared.
    post(QByteArray());
    close();
}

void EventSink::close() { *active_ = false; }

EventChannelServer::EventChannelServer(QString name, ChannelEnd& end)
    : calls_(name, end), name_(name), end_(&end) {}

namespace {

// Shared by successive calls on the channel, so a "cancel" can find the sink that an earlier
// "listen" stored.
struct StreamState {
    EventChannelServer::ListenHandler onListen;
    EventChannelServer::CancelHandler onCancel;
    std::optional<EventSink> sink;
};

QCoro::Task<MethodResult> serveStreamCall(std::shared_ptr<StreamState> state, QString channel, ChannelEnd* end,
                                          MethodCall call) {
    if (call.method == QLatin1String("listen")) {
        // A new listener replaces the old one: its sink goes quiet.
        if (state->sink) state->sink->close();
        EventSink sink(channel, *end);
        // A refusal is answered as the error itself, and its sink is not stored.
        if (auto refused = state->onListen(call.arguments, sink)) co_return *refused;
        state->sink = sink;
        co_return MethodSuccess{};
    }
    if (call.method == QLatin1String("cancel")) {
        if (state->sink) state->sink->close();
        state->sink.reset();
        if (state->onCancel) state->onCancel(call.arguments);
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

}  // namespace

void EventChannelServer::setStreamHandler(ListenHandler onListen, CancelHandler onCancel) {
    auto state = std::make_shared<StreamState>(StreamState{std::move(onListen), std::move(onCancel), std::nullopt});
    calls_.setMethodCallHandler([state, channel = name_, end = end_](MethodCall call) {
        return serveStreamCall(state, channel, end, std::move(call));
    });
}

void EventChannelServer::clearStreamHandler() { calls_.setMethodCallHandler({}); }

}  // namespace tavro
