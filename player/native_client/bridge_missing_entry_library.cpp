// A library that carries the right content hash but none of the other bridge
// entry points: NativeCore.init must explain the missing entry point.
#include "player/corelib/tavro_player_p2p/generated/bridge_content_hash.h"

extern "C" __attribute__((visibility("default"))) std::int32_t bridge_content_hash() {
    return tavro_p2p::bridge::kBridgeContentHash;
}
