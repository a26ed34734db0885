#pragma once

// The libraries of a source, cached and self-refreshing: the navigation, the
// library screens and the "All servers" grids read them here.
//
//   auto libraries = ref.watch(sourceLibrariesProvider(sourceId));   // AsyncValue<std::vector<Library>>
#include "player/domain/library.h"
#include "player/foundation/state/provider.h"

#include <vector>

namespace tavro {

void _buildSourceLibraries(Ref ref, StreamEmitter<std::vector<Library>> emit, SourceId id);

extern const ProviderFamily<StreamProvider<std::vector<Library>>, SourceId> sourceLibrariesProvider;

}  // namespace tavro
