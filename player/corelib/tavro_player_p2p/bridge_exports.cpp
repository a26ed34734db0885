// Entry points exported by libtavro_player_p2p.so.
#include <cstdint>

#define TAVRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Replaced by the value generated from the bridge definition.
constexpr int32_t kContentHash = 0;
}  // namespace

TAVRO_EXPORT int32_t bridge_content_hash() { return kContentHash; }
