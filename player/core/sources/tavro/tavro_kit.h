#pragma once

// What the application root puts into tavroKitProvider: the own server's
// credentials codec, transports, client and source.
#include "player/core/sources/factories/source_kind_kits.h"

namespace tavro {

std::shared_ptr<const TavroKit> makeTavroKit();

}  // namespace tavro
