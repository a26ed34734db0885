#pragma once

// The lending host, the client of borrowed accounts, their store and the
// backend of borrowed sources as the application installs them.
#include "player/foundation/state/provider.h"

#include <memory>
#include <vector>

namespace tavro {

class Box;

// The open box "peer_files_index"; start-up puts it here. Without it the
// store, and with it the client, fails to build.
extern const Provider<std::shared_ptr<Box>> peerFilesIndexBoxProvider;

std::vector<Override> peerFilesOverrides();

}  // namespace tavro
