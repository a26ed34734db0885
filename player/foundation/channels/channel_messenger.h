#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <variant>

namespace tavro {

// The reply to a channel message: the handler's bytes (empty means "not
// implemented"), or NoChannelHandler when nobody serves the channel.
struct NoChannelHandler {
    friend bool operator==(const NoChannelHandler&, const NoChannelHandler&) = default;
};
using ChannelReply = std::variant<NoChannelHandler, QByteArray>;

class ChannelMessenger;

// One side of the messenger: App's or the host's. Handlers registered here
// receive what the other side sends.
class ChannelEnd {
public:
    using Handler = std::function<QCoro::Task<QByteArray>(QByteArray message)>;

    // Serves `channel` for messages from the other side; an empty handler
    // stops serving it.
    void setMessageHandler(const QString& channel, Handler handler);
    bool hasHandler(const QString& channel) const { return handlers_.contains(channel); }

    // Delivers the message to the other side's handler on the next turn of
    // the event loop (never inside the caller's stack) and answers its reply.
    QCoro::Task<ChannelReply> send(QString channel, QByteArray message);

private:
    friend class ChannelMessenger;
    ChannelEnd() = default;
    ChannelEnd* peer_ = nullptr;
    std::map<QString, Handler> handlers_;
    // Expires with this end: a message in flight checks it before delivery.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// The two ends of the named channels between App and the host. Both live in
// one process, on the UI thread. The process has one messenger
// (processChannelMessenger); tests make their own.
class ChannelMessenger {
public:
    ChannelMessenger();
    ChannelMessenger(const ChannelMessenger&) = delete;
    ChannelMessenger& operator=(const ChannelMessenger&) = delete;

    ChannelEnd& app() { return app_; }
    ChannelEnd& host() { return host_; }

private:
    ChannelEnd app_;
    ChannelEnd host_;
};

// The messenger of this process. The host executable reaches it through App's
// shared library and must not link its own copy of this module.
ChannelMessenger& processChannelMessenger();

}  // namespace tavro
