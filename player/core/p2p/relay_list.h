#pragma once

// The relays the peer host may use: the relay service's client
// configuration, the last good answer kept in secure storage behind it, and
// the default relay behind that, so that the host also starts offline. A
// build without a relay service asks nothing and, without a default relay,
// gives none: the endpoint then keeps its own.
#include "player/foundation/async/clock.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace tavro {

class HttpClient;

struct RelayListResult {
    QStringList relays;  // empty only without a relay service and a default relay
    friend bool operator==(const RelayListResult&, const RelayListResult&) = default;
};

// The secure-scheme URLs with a host among the texts of `list`, trimmed, in
// their order.
QStringList validRelayUrls(const QVariantList& list);

struct RelayListSources {
    QString origin;        // the relay service's origin
    QString defaultRelay;  // used when nothing was fetched or cached
    NativeAuthStorage storage;
    HttpClient* http = nullptr;  // none: a client of its own
    TimerFactory* timers = &TimerFactory::system();
};

// Never fails.
QCoro::Task<RelayListResult> resolveRelayList(RelayListSources sources);
// Over relayOrigin(), defaultPeerRelayUrl() and getAuthStorage().
QCoro::Task<RelayListResult> resolveRelayList();

}  // namespace tavro
