#pragma once

// The artwork a source names for an item, as an image for the artwork cache:
// its address, cache key and request headers.
//
//   ArtworkSource poster = co_await resolveArtwork(source, item.poster, 400);
#include "player/domain/media_source.h"
#include "player/foundation/image_cache/artwork_image.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

ArtworkSource artworkSourceOf(const ArtworkRequest& request);
// The artwork at a width; an invalid source when the source has none, fails,
// or is not there.
QCoro::Task<ArtworkSource> resolveArtwork(std::shared_ptr<MediaSource> source, ArtworkRef ref, int width);

}  // namespace tavro
