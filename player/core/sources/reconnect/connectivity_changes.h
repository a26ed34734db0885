#pragma once

// Network changes as far as the application cares: "the network may have
// changed, check again". The events carry nothing; nobody reads a value.
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkInformation;
#include <variant>

namespace tavro {

// A stream of opaque connectivity events: `changed` for each event, `failed`
// when the stream reports an error (it stays subscribed after one).
class ConnectivityChanges : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityChanges(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void changed();
    void failed(const QString& error);
};

// The process's network information service (NetworkManager, else GLib's
// monitor), loaded on the first call; null when no backend loads.
QNetworkInformation* platformNetworkInformation();

// The platform's connectivity events, from Qt's network information service.
// The service is one object for the process, loaded on the first call; when no
// backend loads, the stream emits nothing and one line says so.
std::shared_ptr<ConnectivityChanges> platformConnectivityChanges();

extern const Provider<std::shared_ptr<ConnectivityChanges>> connectivityChangesProvider;

// The build of networkChangeRefreshProvider: subscribes the bus to the
// connectivity events until the build ends. A failure is logged and leaves no
// subscription.
void subscribeNetworkChangeRefresh(const Ref& ref);

// Pings the refresh bus with `network` on every connectivity event. Read once
// at start-up.
extern const Provider<std::monostate> networkChangeRefreshProvider;

}  // namespace tavro
