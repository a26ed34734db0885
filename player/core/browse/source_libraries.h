#pragma once

// The libraries of a source, as the navigation reads them. The browse
// providers own this family and give it its cached, self-refreshing form; this
// is the plain read they build on.
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/library.h"
#include "player/foundation/state/provider.h"

#include <vector>

namespace tavro {

QCoro::Task<std::vector<Library>> _loadSourceLibraries(Ref ref, SourceId id);

inline const ProviderFamily<FutureProvider<std::vector<Library>>, SourceId> sourceLibrariesProvider{
    "sourceLibrariesProvider", &_loadSourceLibraries, {.autoDispose = true}};

}  // namespace tavro
