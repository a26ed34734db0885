#pragma once

// What Jellyfin plugs into the source factories: the identity probe, the
// ranking of connections, the public information and the client and media
// source built over the factories' parts.
#include "player/core/sources/factories/source_kind_kits.h"

#include <memory>

namespace tavro {

std::shared_ptr<const JellyfinKit> makeJellyfinKit();

}  // namespace tavro
