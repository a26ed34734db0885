/*
 * Arms a one-shot timer that reaches its Deadline only through a weakly held flag.
 */
#include "player/foundation/async/timeout.h"

namespace tavro {

Deadline::Deadline(std::chrono::milliseconds budget, std::function<void()> onExpired, TimerFactory& timers)
    : expired_(std::make_shared<bool>(false)) {
    timer_ = timers.singleShot(budget, [flag = std::weak_ptr<bool>(expired_), cb = std::move(onExpired)] {
        auto expired = flag.lock();
        if (!expired) return;
        *expired = true;
        // The flag is set first, so cb already sees expired() as true.
        if (cb) cb();
    });
}

Deadline::~Deadline() = default;

}  // namespace tavro
