// Entry points exported by libtavro_player_p2p.so: the C side of the bridge.
// Compiled into every library that speaks the bridge (tests build variants).
#include "player/corelib/tavro_player_p2p/generated/bridge_content_hash.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#define TAVRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace bridge = tavro_p2p::bridge;

namespace {

#ifdef TAVRO_BRIDGE_TEST_CONTENT_HASH
constexpr std::int32_t kContentHash = TAVRO_BRIDGE_TEST_CONTENT_HASH;
#else
constexpr std::int32_t kContentHash = bridge::kBridgeContentHash;
#endif

}  // namespace

TAVRO_EXPORT std::int32_t bridge_content_hash() { return kContentHash; }

TAVRO_EXPORT void bridge_set_post_object(BridgePostFn post) { bridge::set_post_function(post); }

TAVRO_EXPORT std::intptr_t bridge_init_port_api(const BridgePortApi* api) {
    bridge::set_port_api(api);
    return 0;
}

TAVRO_EXPORT BridgeShutdownFn bridge_shutdown_callback() { return bridge::fetch_shutdown_callback(); }

TAVRO_EXPORT std::uint8_t* bridge_bytes_new(std::int32_t capacity) {
    return static_cast<std::uint8_t*>(std::calloc(capacity > 0 ? std::size_t(capacity) : 1, 1));
}

TAVRO_EXPORT std::uint8_t* bridge_bytes_resize(std::uint8_t* ptr, std::int32_t old_capacity, std::int32_t new_capacity) {
    if (new_capacity <= 0) return ptr;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(ptr, std::size_t(new_capacity)));
    if (grown && new_capacity > old_capacity)
        std::memset(grown + std::max(old_capacity, 0), 0, std::size_t(new_capacity - std::max(old_capacity, 0)));
    return grown;
}

TAVRO_EXPORT void bridge_bytes_free(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }

TAVRO_EXPORT void bridge_dispatch_async(std::int32_t op, std::int64_t port, std::uint8_t* ptr, std::int32_t capacity,
                                        std::int32_t length) {
    bridge::ArgumentBuffer args(ptr, capacity, length);
    try {
        bridge::dispatch_async(op, port, std::move(args));
    } catch (const std::exception& e) {
        // The runtime could not be created or took no work: answer rather than leave App waiting.
        bridge::post_frame(port, bridge::panic_frame(std::string("bridge dispatch failed: ") + e.what()));
    }
}

TAVRO_EXPORT BridgeSyncResult bridge_dispatch_sync(std::int32_t op, std::uint8_t* ptr, std::int32_t capacity,
                                                   std::int32_t length) {
    bridge::Frame frame;
    try {
        frame = bridge::dispatch_sync(op, bridge::ArgumentBuffer(ptr, capacity, length));
    } catch (const std::exception& e) {
        frame = bridge::panic_frame(std::string("bridge dispatch failed: ") + e.what());
    }
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(frame.size(), std::numeric_limits<std::int32_t>::max()));
    return BridgeSyncResult{frame.release(), size};
}

TAVRO_EXPORT void bridge_free_sync_result(BridgeSyncResult result) { std::free(result.ptr); }

#define TAVRO_BRIDGE_HANDLE_EXPORTS(Type)                                                        \
    TAVRO_EXPORT void bridge_retain_##Type(std::uint64_t value) {                                \
        bridge::retain_handle(value, bridge::handle_type<tavro_p2p::Type>());                                   \
    }                                                                                            \
    TAVRO_EXPORT void bridge_release_##Type(std::uint64_t value) {                               \
        bridge::release_handle(value, bridge::handle_type<tavro_p2p::Type>());                                  \
    }
TAVRO_BRIDGE_HANDLE_EXPORTS(P2pHost)
TAVRO_BRIDGE_HANDLE_EXPORTS(HlsStreamHandle)
#undef TAVRO_BRIDGE_HANDLE_EXPORTS
