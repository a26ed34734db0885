/*
 * Builds the two objects behind the media session from what the provider container holds. The
 * resolver's fetch looks its source up again at every request, while the bridge gets its
 * controller and resolver once and asks for the lock, the playing source and the posters through
 * callbacks. The two providers at the end make both functions reachable through the container.
 */
#include "player/core/media_session/media_session_providers.h"

#include "player/core/playback/playing_source.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/core/window/window_channel.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/provider_container.h"

namespace tavro {

std::shared_ptr<NowPlayingMetadataResolver> makeNowPlayingMetadataResolver(Ref ref) {
    // The fetch runs long after this function has returned, so it keeps the container's address
    // instead of the ref. The container must outlive the resolver.
    ProviderContainer* container = &ref.container();
    return std::make_shared<NowPlayingMetadataResolver>(
        [container](SourceId sourceId, QString document, Json variables) -> QCoro::Task<std::optional<Json>> {
            auto source = std::dynamic_pointer_cast<TavroSource>(container->read(mediaSourceProvider(sourceId)));
            // The cast gives null for any other kind of source. The resolver treats this exception
            // apart from failures: it logs nothing and asks again next time.
            if (!source) throw NowPlayingFetchUnavailable();
            auto client = source->client();
            try {
                co_return co_await client->request(document, variables);
            } catch (const SourceException&) {
                // A source error becomes an empty answer here; exceptions of other types pass on
                // to the resolver.
                co_return std::nullopt;
            }
        });
}

std::shared_ptr<MediaSessionBridge> makeMediaSessionBridge(Ref ref) {
    MediaSessionBridge::Deps deps;
    deps.controller = ref.watch(remoteTargetControllerProvider);
    deps.resolver = ref.watch(nowPlayingMetadataResolverProvider);
    deps.loadArtwork = [](QString url) -> QCoro::Task<std::optional<QString>> {
        ImageFetch fetch{QUrl(url), std::nullopt, {}};
        // Awaited for the file it leaves in the cache, not for the bytes. The path below is
        // derived from the same fetch, so both must use one key.
        co_await posterCache().bytes(fetch);
        co_return posterCache().directory() + u'/' + ImageCache::fileNameFor(ImageCache::storageKey(fetch));
    };
    auto lock = ref.notifier(sourceLockProvider);
    deps.isProtected = [lock] { return lock && lock->holds() > 0; };
    auto playing = ref.notifier(playingSourceProvider);
    deps.playingSourceId = [playing]() -> std::optional<SourceId> {
        return playing ? playing->state() : std::nullopt;
    };
    deps.raiseWindow = [] { spawnGuarded(QStringLiteral("raise window"), raiseDesktopWindow()); };
    auto bridge = std::make_shared<MediaSessionBridge>(std::move(deps));
    // The callback shares ownership, so the bridge still exists when the provider is disposed.
    ref.onDispose([bridge] { bridge->dispose(); });
    return bridge;
}

// A const at namespace scope is local to its file unless declared extern first, so the header's
// declaration must come before this.
const Provider<std::shared_ptr<NowPlayingMetadataResolver>> nowPlayingMetadataResolverProvider{
    "nowPlayingMetadataResolverProvider", &makeNowPlayingMetadataResolver};

const Provider<std::shared_ptr<MediaSessionBridge>> mediaSessionBridgeProvider{"mediaSessionBridgeProvider",
                                                                               &makeMediaSessionBridge};

}  // namespace tavro
