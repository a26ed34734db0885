/*
 * Finds the source by the item's source id, asks it for the media-info facet and awaits that
 * facet's answer; a source without the facet ends in an unsupported error.
 */
#include "player/core/detail/media_info_query.h"

#include "player/core/browse/source_queries.h"

namespace tavro {

QCoro::Task<std::vector<MediaFileInfo>> _fetchSourceMediaInfo(Ref ref, ItemRef item) {
    auto source = requireSource(ref, item.sourceId);
    auto* facet = source->as<MediaInfo>();
    if (!facet) throw SourceException(SourceErrorKind::unsupported);
    co_return co_await facet->mediaInfo(item);
}

const ProviderFamily<FutureProvider<std::vector<MediaFileInfo>>, ItemRef> sourceMediaInfoProvider{
    "sourceMediaInfoProvider", &_fetchSourceMediaInfo, {.autoDispose = true}};

}  // namespace tavro
