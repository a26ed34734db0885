#pragma once

// The C-level contract between App and libtavro_player_p2p: the layouts that
// cross the bridge besides the encoded bytes themselves. Shared by both sides;
// plain C types only.
#include <cstdint>

extern "C" {

// A sync call's answer: a frame in library memory, valid until
// bridge_free_sync_result.
struct BridgeSyncResult {
    std::uint8_t* ptr;
    std::int32_t len;
};

// One message the library posts to a port. App copies the bytes before the
// posting function returns; the library keeps ownership of them.
struct BridgePostedMessage {
    const std::uint8_t* bytes;
    std::int64_t length;
};

// App's posting function: false when the port is closed (the message is then
// dropped). Callable from any thread.
using BridgePostFn = bool (*)(std::int64_t port, const BridgePostedMessage* message);

// App's runtime data handed to bridge_init_port_api.
struct BridgePortApi {
    std::uint32_t structSize;
    std::uint32_t version;
    BridgePostFn post;
};

inline constexpr std::uint32_t kBridgePortApiVersion = 1;

using BridgeShutdownFn = void (*)(void*);

}  // extern "C"
