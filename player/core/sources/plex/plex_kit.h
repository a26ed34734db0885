#pragma once

// What Plex plugs into the source factories: the identity probe, the ranking
// of connections, the account's servers for rediscovery, and the client and
// media source built over the factories' parts.
#include "player/core/sources/factories/source_kind_kits.h"

#include <memory>

namespace tavro {

std::shared_ptr<const PlexKit> makePlexKit();

}  // namespace tavro
