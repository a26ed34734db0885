/*
 * Turns the stored client identity into the headers that name this installation to Plex.
 * loadPlexIdentity wraps buildIdentity in a shared future, which awaits the stored identifier
 * before it assembles the record. PlexIdentity::of then maps that record to the header fields, and
 * headers() and plexHeaders bring them into their wire form.
 */
#include "player/core/sources/plex/plex_identity.h"

#include "player/domain/platform_name.h"


namespace tavro {

namespace {

const QString clientIdentifierKey = QStringLiteral("plex/client_identifier");

QCoro::Task<ClientIdentity> buildIdentity(NativeAuthStorage storage) {
    const QString id = co_await PlexIdentity::loadClientIdentifier(storage);
    co_return ClientIdentity{id, clientAppVersion(), QString::fromLatin1(kPlexProductName)};
}

}  // namespace

QueryItems PlexIdentity::headers() const {
    return {{QStringLiteral("X-Plex-Product"), product},
            {QStringLiteral("X-Plex-Version"), version},
            {QStringLiteral("X-Plex-Client-Identifier"), clientIdentifier},
            {QStringLiteral("X-Plex-Platform"), platform},
            {QStringLiteral("X-Plex-Device-Name"), deviceName},
            {QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

PlexIdentity PlexIdentity::of(const ClientIdentity& identity) {
    const QString product = QString::fromLatin1(kPlexProductName);
    // An empty version becomes "0", so the version header always has a value. The product name
    // also serves as the device name.
    return PlexIdentity{identity.clientId, identity.version.isEmpty() ? QStringLiteral("0") : identity.version,
                        QString::fromLatin1(kPlatformDisplayName), product, product};
}

QCoro::Task<QString> PlexIdentity::loadClientIdentifier(NativeAuthStorage storage) {
    return loadInstallationId(std::move(storage), clientIdentifierKey);
}

HttpHeaders plexHeaders(const QueryItems& items) {
    HttpHeaders headers;
    for (const auto& [name, value] : items) headers.add(name.toUtf8(), value.toUtf8());
    return headers;
}

ClientIdentityFuture loadPlexIdentity(NativeAuthStorage storage) {
    // The lambda holds its own copy of the storage handle, so it can still run after this function
    // has returned.
    return std::make_shared<SharedFuture<ClientIdentity>>([storage] { return buildIdentity(storage); });
}

Override plexIdentityOverride() {
    return plexIdentityProvider.overrideWith([](Ref) { return loadPlexIdentity(getAuthStorage()); });
}

}  // namespace tavro
