#pragma once

// The process's descriptor budget, shared by every listener of the app (the
// loopback SMB stream server included, hence no Qt here).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

namespace tavro {

// The connections a listener may hold by default: a quarter of the process's
// soft descriptor limit, at most 1024, at least 16.
inline int connectionBudget() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, 16, 1024));
}

// Connections every listener of the process may hold together: half of the
// soft descriptor limit, at most 4096, at least 32. Each listener's own cap
// (connectionBudget) is at most half of it; however many listeners are
// flooded at once, the other half stays for the rest of the app.
inline int sharedConnectionBudget() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 2, 32, 4096));
}

// One connection's share of the process's budget, held from accept to close.
// Safe from any thread.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ~ConnectionSlot() { release(); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot(ConnectionSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
        if (this != &other) {
            release();
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }

    // A slot, or an empty one when the budget is spent.
    static ConnectionSlot take() {
        ConnectionSlot slot;
        if (counter().fetch_add(1) < sharedConnectionBudget()) {
            slot.held_ = true;
        } else {
            counter().fetch_sub(1);
        }
        return slot;
    }
    explicit operator bool() const { return held_; }
    void release() {
        if (held_) counter().fetch_sub(1);
        held_ = false;
    }
    // Slots held in the whole process.
    static int inUse() { return counter().load(); }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> held{0};
        return held;
    }
    bool held_ = false;
};

// Raises the process's soft descriptor limit to its hard limit (once, at
// start). Answers the soft limit in force afterwards (-1: unlimited).
inline std::int64_t raiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // The kernel refuses an unlimited soft limit; a million is its usual ceiling.
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        struct rlimit raised = limit;
        raised.rlim_cur = target;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : std::int64_t(limit.rlim_cur);
}

}  // namespace tavro
