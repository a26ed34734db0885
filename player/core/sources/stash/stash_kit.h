#pragma once

// What Stash plugs into the source factories: the single connection checked
// with the Stash probe, the client and the media source.
#include "player/core/sources/factories/source_kind_kits.h"

#include <memory>

namespace tavro {

std::shared_ptr<const StashKit> makeStashKit();

}  // namespace tavro
