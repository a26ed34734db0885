#include "player/foundation/channels/channel_messenger.h"

#include "player/foundation/async/next_turn.h"

namespace tavro {

void ChannelEnd::setMessageHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers_.insert_or_assign(channel, std::move(handler));
    else
        handlers_.erase(channel);
}

QCoro::Task<ChannelReply> ChannelEnd::send(QString channel, QByteArray message) {
    ChannelEnd* receiver = peer_;
    const std::weak_ptr<const bool> receiverAlive = receiver->alive_;
    // Posted turns run in order, so messages arrive in the order they were sent.
    NextTurn nextTurn;
    co_await nextTurn;
    // The messenger may be gone by this turn (a test's own, at its end).
    if (receiverAlive.expired()) co_return NoChannelHandler{};
    auto it = receiver->handlers_.find(channel);
    if (it == receiver->handlers_.end()) co_return NoChannelHandler{};
    // A copy: the handler may be replaced while this message is handled.
    Handler handler = it->second;
    auto handling = handler(std::move(message));
    QByteArray reply = co_await std::move(handling);
    co_return reply;
}

ChannelMessenger::ChannelMessenger() {
    app_.peer_ = &host_;
    host_.peer_ = &app_;
}

ChannelMessenger& processChannelMessenger() {
    static ChannelMessenger messenger;
    return messenger;
}

}  // namespace tavro
