#pragma once

// The broadcast of "check your connections again": the connectivity watcher
// sends `network` when the network may have changed, the application root
// sends `resume` when the application returns to the foreground. The source
// reconnector, file sources and peer sync listen.
#include "player/domain/enum_names.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tavro {

enum class ConnectionRefreshReason { network, resume };
TAVRO_ENUM_NAMES(ConnectionRefreshReason, "network", "resume");

// "ConnectionRefreshReason." followed by the name.
QString toString(ConnectionRefreshReason reason);

// Listeners connect to `events`. Delivery is asynchronous: a ping is queued on
// the bus's event loop and delivered after the sending code has finished,
// never inside ping(), and pings are delivered in the order they were sent.
// A ping sent while nobody is connected is lost; after close() pings are
// dropped (pings already queued are still delivered).
class ConnectionRefreshBus : public QObject {
    Q_OBJECT
public:
    explicit ConnectionRefreshBus(QObject* parent = nullptr) : QObject(parent) {}

    void ping(ConnectionRefreshReason reason);
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void events(tavro::ConnectionRefreshReason reason);

private:
    bool m_closed = false;
};

extern const Provider<std::shared_ptr<ConnectionRefreshBus>> connectionRefreshBusProvider;

}  // namespace tavro
