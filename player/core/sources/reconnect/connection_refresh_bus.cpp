#include "player/core/sources/reconnect/connection_refresh_bus.h"

#include <QMetaMethod>

namespace tavro {

QString toString(ConnectionRefreshReason reason) {
    return QStringLiteral("ConnectionRefreshReason.") + toName(reason);
}

void ConnectionRefreshBus::ping(ConnectionRefreshReason reason) {
    if (m_closed) return;
    if (!isSignalConnected(QMetaMethod::fromSignal(&ConnectionRefreshBus::events))) return;
    // Queued on this object: dropped with it, and delivered in posting order.
    QMetaObject::invokeMethod(this, [this, reason] { Q_EMIT events(reason); }, Qt::QueuedConnection);
}

const Provider<std::shared_ptr<ConnectionRefreshBus>> connectionRefreshBusProvider{
    "connectionRefreshBusProvider", [](Ref ref) {
        auto bus = std::make_shared<ConnectionRefreshBus>();
        ref.onDispose([bus] { bus->close(); });
        return bus;
    }};

}  // namespace tavro
