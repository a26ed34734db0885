/*
 * Turns method calls into channel messages and back. invokeMethod() encodes a call, sends it to
 * the other end and decodes the reply; there, answerCall() decodes the call, awaits the handler
 * and encodes its outcome. Codec errors and handler exceptions become MethodError values on the
 * way.
 */
#include "player/foundation/channels/method_channel.h"

#include "player/foundation/channels/channel_codec.h"

namespace tavro {

namespace {

// Takes the handler by value, so the call keeps its own copy if the channel's handler is replaced
// while it waits.
QCoro::Task<QByteArray> answerCall(MethodChannel::CallHandler handler, QByteArray message) {
    MethodCall call;
    try {
        call = ChannelCodec::decodeMethodCall(message);
    } catch (const ChannelCodecError& e) {
        co_return ChannelCodec::encodeError(QStringLiteral("malformed-call"), QString::fromUtf8(e.what()));
    }
    MethodResult result;
    QString failure;
    try {
        auto answering = handler(std::move(call));
        result = co_await std::move(answering);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Tests for null, not empty: an exception with an empty text still has to be answered as an
    // error.
    if (!failure.isNull()) co_return ChannelCodec::encodeError(QStringLiteral("error"), failure);
    co_return ChannelCodec::encodeReply(result);
}

}  // namespace

MethodChannel::MethodChannel(QString name, ChannelEnd& end) : name_(std::move(name)), end_(&end) {}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, ChannelValue arguments) {
    QByteArray message = ChannelCodec::encodeMethodCall(MethodCall{std::move(method), std::move(arguments)});
    auto sending = end_->send(name_, std::move(message));
    const ChannelReply reply = co_await std::move(sending);
    // From the wait onwards no member is used, so the channel object may go while a call is
    // pending.
    if (std::holds_alternative<NoChannelHandler>(reply)) co_return MethodNoHandler{};
    try {
        co_return ChannelCodec::decodeReply(std::get<QByteArray>(reply));
    } catch (const ChannelCodecError& e) {
        co_return MethodError{QStringLiteral("malformed-reply"), QString::fromUtf8(e.what()), {}};
    }
}

void MethodChannel::setMethodCallHandler(CallHandler handler) {
    if (!handler) {
        end_->setMessageHandler(name_, {});
        return;
    }
    end_->setMessageHandler(name_, [handler = std::move(handler)](QByteArray message) {
        return answerCall(handler, std::move(message));
    });
}

QString describeOutcome(const MethodResult& result) {
    // Indexed by the variant's position, so the order must match MethodResult: index 2 is
    // MethodNotImplemented.
    static const char* names[] = {"success", "error", "notImplemented", "noHandler"};
    return QString::fromLatin1(names[result.index()]);
}

}  // namespace tavro
