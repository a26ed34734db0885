#pragma once

// Keeps the host's window background at the palette's background colour: sent
// at once, then again whenever the palette changes, for as long as the
// returned subscription lives.
#include "player/core/theme/tavro_palette.h"
#include "player/foundation/state/provider_container.h"

namespace tavro {

[[nodiscard]] ProviderSubscription<TavroPalette> publishWindowBackground(ProviderContainer& container);

}  // namespace tavro
