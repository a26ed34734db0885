/*
 * Registers the media first, then wraps the registered URL, not the original one, when it is a
 * transport stream and wrapping is on.
 */
#include "packages/beamlane/src/core/media_transformer.h"

#include "packages/beamlane/src/core/media_proxy.h"

namespace beamlane {

TransformedMedia DefaultMediaTransformer::transform(const CastMedia& media, MediaProxy& proxy) const {
    const QString url = proxy.registerMedia(media.url);
    if (media.type == CastMediaType::mpegTs && wrapMpegTs_) return {proxy.wrapInHlsPlaylist(url), CastMediaType::hls};
    return {url, media.type};
}

}  // namespace beamlane
