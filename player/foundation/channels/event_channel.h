#pragma once

#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/channels/method_channel.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavro {

// The listening side of an event channel: asks the other side to "listen"
// and turns what it sends into signals, in order.
class EventChannel : public QObject {
    Q_OBJECT
public:
    EventChannel(QString name, ChannelEnd& end, QObject* parent = nullptr);
    ~EventChannel() override;

    const QString& name() const { return name_; }
    bool isListening() const { return listening_; }

    // Starts receiving, then sends "listen" with the arguments. Anything but
    // MethodSuccess stops receiving again (MethodNoHandler: nobody serves the
    // stream here).
    QCoro::Task<MethodResult> listen(ChannelValue arguments = {});
    // Stops receiving and sends "cancel".
    QCoro::Task<MethodResult> cancel(ChannelValue arguments = {});

Q_SIGNALS:
    void eventReceived(const tavro::ChannelValue& event);
    void errorReceived(const QString& code, const QString& message, const tavro::ChannelValue& details);
    // The other side ended the stream; no more signals follow.
    void ended();

private:
    friend struct EventDelivery;
    void deliver(const QByteArray& message);
    void stopReceiving();

    QString name_;
    ChannelEnd* end_;
    MethodChannel calls_;
    bool listening_ = false;
};

// Handed to the serving side when a listener starts: sends events to it.
// Copies share one stream; after the listener cancels (or the stream ended)
// every call does nothing.
class EventSink {
public:
    EventSink(QString channel, ChannelEnd& end);

    void success(const ChannelValue& event);
    void error(const QString& code, const QString& message, const ChannelValue& details = {});
    void endOfStream();
    // Stops this stream without telling the listener (it was replaced or
    // cancelled).
    void close();
    bool isActive() const { return *active_; }

private:
    void post(QByteArray message);

    QString channel_;
    ChannelEnd* end_;
    std::shared_ptr<bool> active_;
};

// The serving side of an event channel.
class EventChannelServer {
public:
    // Answers a "listen" (nullopt = accepted, else the error to answer).
    using ListenHandler = std::function<std::optional<MethodError>(const ChannelValue& arguments, EventSink sink)>;
    using CancelHandler = std::function<void(const ChannelValue& arguments)>;

    EventChannelServer(QString name, ChannelEnd& end);

    void setStreamHandler(ListenHandler onListen, CancelHandler onCancel = {});
    void clearStreamHandler();

private:
    MethodChannel calls_;
    QString name_;
    ChannelEnd* end_;
};

}  // namespace tavro
