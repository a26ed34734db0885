/*
 * Keeps at most one run going and one waiting, each as a shared run state that its triggers await.
 * When the current run settles, its callback moves the queued one up and starts it.
 */
#include "player/foundation/async/coalesced_runner.h"

namespace tavro {

struct CoalescedRunner::Inner {
    Job job;
    std::shared_ptr<detail::RunState<void>> current;
    std::shared_ptr<detail::RunState<void>> queued;
};

CoalescedRunner::CoalescedRunner(Job job) : inner_(std::make_shared<Inner>()) { inner_->job = std::move(job); }

CoalescedRunner::~CoalescedRunner() {
    if (auto queued = std::move(inner_->queued)) {
        queued->error = std::make_exception_ptr(std::runtime_error("the queued run was dropped"));
        queued->settle();
    }
    inner_->job = {};
}

void CoalescedRunner::startCurrent(const std::shared_ptr<Inner>& inner) {
    auto state = inner->current;
    // A weak pointer, since Inner owns the state that owns this callback and a strong one would
    // form a cycle.
    state->onSettled = [weak = std::weak_ptr<Inner>(inner)](detail::RunState<void>& settled) {
        auto in = weak.lock();
        if (!in || in->current.get() != &settled) return;
        in->current = std::move(in->queued);
        if (in->current) startCurrent(in);
    };
    detail::startRun(state, inner->job);
}

QCoro::Task<void> CoalescedRunner::trigger() {
    std::shared_ptr<detail::RunState<void>> covering;
    if (!inner_->current) {
        inner_->current = std::make_shared<detail::RunState<void>>();
        // Taken before the start: a job that ends without suspending clears current inside
        // startCurrent.
        covering = inner_->current;
        startCurrent(inner_);
    } else {
        if (!inner_->queued) inner_->queued = std::make_shared<detail::RunState<void>>();
        // The current run began before this trigger, so only the next one covers it.
        covering = inner_->queued;
    }
    detail::RunAwaiter<void> outcome(std::move(covering));
    co_await outcome;
}

bool CoalescedRunner::isRunning() const { return inner_->current != nullptr; }

bool CoalescedRunner::hasQueued() const { return inner_->queued != nullptr; }

}  // namespace tavro
