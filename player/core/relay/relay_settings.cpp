#include "player/core/relay/relay_settings.h"

namespace tavro {

QString relayOrigin() {
    QString origin = qEnvironmentVariable("TAVRO_RELAY_ORIGIN");
    if (origin.isEmpty()) origin = QStringLiteral(TAVRO_RELAY_ORIGIN_DEFAULT);
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    return origin;
}

QUrl relayEndpoint(const QString& path) {
    const QString origin = relayOrigin();
    return origin.isEmpty() ? QUrl() : QUrl(origin + path);
}

QString relayServiceDomain() { return QUrl(relayOrigin()).host(); }

QString defaultPeerRelayUrl() {
    QString url = qEnvironmentVariable("TAVRO_PEER_RELAY_URL");
    if (url.isEmpty()) url = QStringLiteral(TAVRO_PEER_RELAY_URL_DEFAULT);
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url.isEmpty() ? relayOrigin() : url;
}

}  // namespace tavro
