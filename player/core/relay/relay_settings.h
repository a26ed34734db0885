#pragma once

#include <QString>
#include <QUrl>

namespace tavro {

// The relay service's origin ("https://host[:port]", no trailing slash): the
// environment variable TAVRO_RELAY_ORIGIN when set, else the build setting of
// the same name. Empty when neither names one; calls to the relay then fail
// as unreachable.
QString relayOrigin();

// The origin followed by `path` ("/player-logs").
QUrl relayEndpoint(const QString& path);

// The relay's own host name, which diagnostics keep readable.
QString relayServiceDomain();

}  // namespace tavro
