/*
 * Fills the set of callbacks through which generic source code reaches Plex. The probe and the
 * server listing forward their arguments, ranking is a plain function pointer, and makeSource
 * stacks a media source on a server client built from the same parts.
 */
#include "player/core/sources/plex/plex_kit.h"

#include "player/core/sources/plex/plex_server_client.h"
#include "player/core/sources/plex/plex_source.h"
#include "player/core/sources/plex/plex_tv_client.h"

namespace tavro {

std::shared_ptr<const PlexKit> makePlexKit() {
    auto kit = std::make_shared<PlexKit>();
    kit->identityProbe = [](std::shared_ptr<SourceHttp> http, QUrl base, std::chrono::milliseconds limit) {
        return plexIdentityProbe(std::move(http), std::move(base), limit);
    };
    kit->rankConnections = &rankPlexConnections;
    kit->accountServers = [](std::shared_ptr<SourceHttp> http, ClientIdentity identity, QUrl base, QString token) {
        return plexAccountServers(std::move(http), std::move(identity), std::move(base), std::move(token));
    };
    kit->makeSource = [](PlexParts parts) -> std::shared_ptr<MediaSource> {
        // The client is moved into the source, so no other reference to it stays here.
        auto client = std::make_shared<RestPlexServerClient>(parts.connection, parts.http, parts.identity,
                                                             parts.token, parts.onUnauthorized);
        return std::make_shared<RestPlexMediaSource>(parts.source, std::move(client));
    };
    return kit;
}

}  // namespace tavro
