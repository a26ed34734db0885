/*
 * Watches a source by its id and loads its libraries, or an empty list without one.
 */
#include "player/core/browse/source_libraries.h"

namespace tavro {

QCoro::Task<std::vector<Library>> _loadSourceLibraries(Ref ref, SourceId id) {
    const auto source = ref.watch(mediaSourceProvider(id));
    if (!source) co_return std::vector<Library>{};
    co_return co_await source->libraries();
}

}  // namespace tavro
