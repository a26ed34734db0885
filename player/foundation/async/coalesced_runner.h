#pragma once

// "One run plus at most one queued": a job that many triggers may ask for
// (refetch, flush, sync) and that must never run twice at once.
//
// trigger() while idle starts a run. While a run is going, the first trigger
// queues exactly one more run; further triggers join that queued run. The
// queued run starts when the current one ends. Each trigger's task completes
// when the run that covers it (one that started after the trigger) ends, and
// carries that run's exception.
//
//   CoalescedRunner refetch_{[this] { return fetchOnce(); }};
//   co_await refetch_.trigger();
//
// Used on one thread. Destroying the runner lets a current run finish but
// drops a queued one; its waiters are resumed with an error.
#include "player/foundation/async/shared_run.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace tavro {

class CoalescedRunner {
public:
    using Job = std::function<QCoro::Task<void>()>;

    explicit CoalescedRunner(Job job);
    ~CoalescedRunner();
    CoalescedRunner(const CoalescedRunner&) = delete;
    CoalescedRunner& operator=(const CoalescedRunner&) = delete;

    QCoro::Task<void> trigger();

    bool isRunning() const;
    bool hasQueued() const;

private:
    struct Inner;
    static void startCurrent(const std::shared_ptr<Inner>& inner);
    std::shared_ptr<Inner> inner_;
};

}  // namespace tavro
