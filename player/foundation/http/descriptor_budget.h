#pragma once

// The process's descriptor budget, shared by every listener of the app (the
// loopback SMB stream server included, hence no Qt here).
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace tavro {

// The connections a listener may hold by default: a quarter of the process's
// soft descriptor limit, at most 1024, at least 16.
inline int connectionBudget() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, 16, 1024));
}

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
