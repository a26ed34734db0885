#pragma once

// Who this installation is to Plex: the client identifier kept in secure
// storage, the application's version, the platform and the product name,
// sent as the X-Plex headers of every request to the account service and to
// media servers.
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/query_items.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tavro {

inline constexpr const char* kPlexProductName = "Tavro Player";

struct PlexIdentity {
    QString clientIdentifier;  // 32 lower-case hexadecimal characters
    QString version;           // "0" when the application's version is unknown
    QString platform;
    QString product;
    QString deviceName;

    // The six headers in order: product, version, client identifier,
    // platform, device name, and "Accept": "application/json". Never a token.
    QueryItems headers() const;

    static PlexIdentity of(const ClientIdentity& identity);

    // The identifier under "plex/client_identifier"; made once (a random UUID
    // without dashes) when none or an empty one is stored.
    static QCoro::Task<QString> loadClientIdentifier(NativeAuthStorage storage);

    friend bool operator==(const PlexIdentity&, const PlexIdentity&) = default;
};

// `items` as request headers, in order.
HttpHeaders plexHeaders(const QueryItems& items);

// The loader behind plexIdentityProvider, computed once per future.
ClientIdentityFuture loadPlexIdentity(NativeAuthStorage storage);

// The provider over the process-wide secure storage; the application root
// installs it.
Override plexIdentityOverride();

}  // namespace tavro
