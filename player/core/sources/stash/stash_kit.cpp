/*
 * Builds the factory that turns the parts of one Stash source into a single connection, then a
 * client on that connection, then the media source over that client. The connection's probe and
 * the client get the same HTTP object and key getter.
 */
#include "player/core/sources/stash/stash_kit.h"

#include "player/core/sources/stash/stash_client.h"
#include "player/core/sources/stash/stash_source.h"

namespace tavro {

std::shared_ptr<const StashKit> makeStashKit() {
    auto kit = std::make_shared<StashKit>();
    kit->makeSource = [](StashParts parts) -> std::shared_ptr<MediaSource> {
        const auto http = parts.http;
        const TokenGetter key = parts.apiKey;
        // Copies of the HTTP object and the key getter are captured, so the check can run long
        // after this call has returned.
        SingleConnection::Check check = [http, key](QUrl base) { return stashProbe(http, std::move(base), key); };
        auto connection = SingleConnection::create(parts.connection, check);
        auto client = std::make_shared<RestStashClient>(connection, parts.http, parts.apiKey, parts.onUnauthorized);
        return std::make_shared<RestStashMediaSource>(parts.source, std::move(client), parts.seed);
    };
    return kit;
}

}  // namespace tavro
