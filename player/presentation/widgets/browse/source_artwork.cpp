/*
 * Turns a media source's description of an artwork into a fetch for the image cache, with a
 * missing source, an empty address or a standard exception all ending as a default ArtworkSource.
 */
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QUrl>

namespace tavro {

ArtworkSource artworkSourceOf(const ArtworkRequest& request) {
    ImageFetch fetch;
    fetch.url = QUrl(request.url);
    // An empty key is not copied, so the fetch keeps its own default.
    if (!request.cacheKey.isEmpty()) fetch.cacheKey = request.cacheKey;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        fetch.headers.set(it.key().toUtf8(), it.value().toUtf8());
    return ArtworkSource(std::move(fetch));
}

QCoro::Task<ArtworkSource> resolveArtwork(std::shared_ptr<MediaSource> source, ArtworkRef ref, int width) {
    if (!source) co_return ArtworkSource();
    try {
        const auto request = co_await source->artwork(ref, width);
        if (request && !request->url.isEmpty()) co_return artworkSourceOf(*request);
    } catch (const std::exception&) {
        // No artwork: the view shows its fallback.
    }
    co_return ArtworkSource();
}

}  // namespace tavro
