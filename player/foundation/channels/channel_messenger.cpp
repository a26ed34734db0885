#include "player/foundation/channels/channel_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tavro {

namespace {

// Resumes on a later turn of the event loop. Posted events run in the order
// they were posted, so messages arrive in the order they were sent.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace

void ChannelEnd::setMessageHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers_.insert_or_assign(channel, std::move(handler));
    else
        handlers_.erase(channel);
}

QCoro::Task<ChannelReply> ChannelEnd::send(QString channel, QByteArray message) {
    ChannelEnd* receiver = peer_;
    NextTurn nextTurn;
    co_await nextTurn;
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
