#pragma once

// The technical facts of an item's files, read from the source's media-info
// facet. Not retried by itself; the sheet's retry invalidates it.
#include "player/domain/media_source.h"
#include "player/foundation/state/provider.h"

#include <vector>

namespace tavro {

QCoro::Task<std::vector<MediaFileInfo>> _fetchSourceMediaInfo(Ref ref, ItemRef item);

extern const ProviderFamily<FutureProvider<std::vector<MediaFileInfo>>, ItemRef> sourceMediaInfoProvider;

}  // namespace tavro
