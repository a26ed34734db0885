#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace tavro {

// The relay service's origin ("https://host[:port]", no trailing slash): the
// environment variable TAVRO_RELAY_ORIGIN when set, else the build setting of
// the same name. Empty when neither names one; calls to the relay then fail
// as unreachable.
QString relayOrigin();

// Thrown by a call that needs the relay service where none is named (an
// empty origin: default builds name none).
class NoRelayServiceError : public std::runtime_error {
public:
    NoRelayServiceError() : std::runtime_error("this build has no relay service") {}
};

// The origin followed by `path` ("/player-logs").
QUrl relayEndpoint(const QString& path);

// The relay's own host name, which diagnostics keep readable.
QString relayServiceDomain();

// The peer link's default relay (what "reset to default" puts back): the
// environment variable TAVRO_PEER_RELAY_URL when set, else the build setting
// of the same name, else the relay service's origin.
QString defaultPeerRelayUrl();

}  // namespace tavro
