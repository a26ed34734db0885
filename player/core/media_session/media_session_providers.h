#pragma once

// The media session bridge of the running application: the remote target
// controller, the platform session, the own server's now-playing metadata,
// posters through the poster cache, the source lock and the playing source.
// Start-up reads mediaSessionBridgeProvider and calls start() once.
#include "player/core/media_session/media_session_bridge.h"
#include "player/foundation/state/provider.h"

namespace tavro {

// Reads the own server's GraphQL for a source; other sources answer
// NowPlayingFetchUnavailable.
std::shared_ptr<NowPlayingMetadataResolver> makeNowPlayingMetadataResolver(Ref ref);
extern const Provider<std::shared_ptr<NowPlayingMetadataResolver>> nowPlayingMetadataResolverProvider;

std::shared_ptr<MediaSessionBridge> makeMediaSessionBridge(Ref ref);
extern const Provider<std::shared_ptr<MediaSessionBridge>> mediaSessionBridgeProvider;

}  // namespace tavro
