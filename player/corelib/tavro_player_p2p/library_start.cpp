// The library's own operations: its start (init_app), the free space of a
// volume, and the default index page.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_library_log/library_log.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace tavro_p2p::bridge {

namespace {

// Multiplies a block count by a block size and clamps instead of wrapping: 2^60 blocks of 4096
// bytes would need 2^72, so the result is the largest 64-bit value and not a small wrong one.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out;
    if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
    return out;
}

struct statvfs query_volume(const std::string& path) {
    struct statvfs stats {};
    if (::statvfs(path.c_str(), &stats) != 0) {
        // Copied at once, because building the message may itself change errno.
        const int error = errno;
        throw TextError(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
    }
    return stats;
}

}  // namespace

void init_app() {
    // The result is ignored: a repeated start finds the subscriber in place and just logs the line
    // again.
    log::install_subscriber();
    log::info("tavro_player_p2p", "tavro_player_p2p initialized");
}

BridgeDiskSpace available_disk_space(std::string path) {
    BridgeDiskSpace space;
    const struct statvfs available = query_volume(path);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The total below
    // comes from a second query, and either query may throw TextError.
    space.available_bytes = saturating_product(available.f_bavail, available.f_frsize);
    const struct statvfs total = query_volume(path);
    space.total_bytes = saturating_product(total.f_blocks, total.f_frsize);
    return space;
}

BridgeWireIndexPage bridge_wire_index_page_default() { return BridgeWireIndexPage{}; }

}  // namespace tavro_p2p::bridge
