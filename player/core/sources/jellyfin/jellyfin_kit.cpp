/*
 * Fills the table of functions through which the source factories reach the Jellyfin code. The
 * probe and the public information forward to free functions, ranking is a plain function pointer,
 * and makeSource builds a client and hands it to a new media source.
 */
#include "player/core/sources/jellyfin/jellyfin_kit.h"

#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/jellyfin/jellyfin_source.h"

namespace tavro {

std::shared_ptr<const JellyfinKit> makeJellyfinKit() {
    auto kit = std::make_shared<JellyfinKit>();
    kit->identityProbe = [](std::shared_ptr<SourceHttp> http, QUrl base, std::chrono::milliseconds limit) {
        return jellyfinIdentityProbe(std::move(http), std::move(base), limit);
    };
    kit->rankConnections = &rankJellyfinConnections;
    kit->publicInfo = [](std::shared_ptr<SourceHttp> http, QUrl base, std::chrono::milliseconds limit) {
        return jellyfinPublicInfo(std::move(http), std::move(base), limit);
    };
    kit->makeSource = [](JellyfinParts parts) -> std::shared_ptr<MediaSource> {
        auto client = std::make_shared<RestJellyfinClient>(parts.connection, parts.http, parts.identity, parts.token,
                                                           parts.onUnauthorized, parts.userId);
        // The client is moved in, so the source is left as its owner here.
        return std::make_shared<RestJellyfinMediaSource>(parts.source, std::move(client));
    };
    return kit;
}

}  // namespace tavro
