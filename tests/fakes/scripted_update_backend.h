/*
 * The test and every wrapper the factory makes share one scripted backend, so counters, queues and
 * the disposed flag are visible to the test and outlast the wrapper. Update and track answers are
 * taken from the front of their queues, one per call. A check just counts and may throw; to
 * announce availability, the test calls the callback stored in sink.
 */
#pragma once

// An update backend for tests: the manual-check behaviour, the offered
// tracks and each answer are the test's; it counts checks and requests.
// `scriptedBackendFactory` hands the update notifier a backend that forwards
// to it, so the test keeps it while the notifier owns its own.
#include "player/core/update/update_backend.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/async/completer.h"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tavro::test {

// An update backend whose answers the test lines up.
class ScriptedUpdateBackend : public UpdateBackend {
public:
    ManualCheckBehaviour behaviour = ManualCheckBehaviour::checksAndInstalls;
    // Functions rather than values, so an outcome is produced at request time and may throw to
    // make the request fail.
    std::deque<std::function<UpdateOutcome()>> outcomes;
    std::deque<TrackSwitchOutcome> trackOutcomes;
    std::optional<QString> checkFailure;
    Completer gate;  // requestUpdate waits on it when `holdRequests`
    bool holdRequests = false;
    int requests = 0;
    int checks = 0;
    bool disposed = false;
    // Empty until onAvailability has been called.
    Availability sink;

    QCoro::Task<void> start() override { co_return; }
    ManualCheckBehaviour manualCheck() const override { return behaviour; }
    std::set<UpdateTrack> availableTracks() const override { return {UpdateTrack::stable, UpdateTrack::beta}; }
    UpdateTrack currentTrack() const override { return UpdateTrack::beta; }
    void onAvailability(Availability s) override { sink = std::move(s); }
    QCoro::Task<void> check() override {
        // Counted before the throw, so a failed check counts too.
        ++checks;
        if (checkFailure) throw std::runtime_error(checkFailure->toStdString());
        co_return;
    }
    QCoro::Task<UpdateOutcome> requestUpdate(Progress onProgress) override {
        ++requests;
        // Sent before the hold, so a held request has already reported progress.
        if (onProgress) onProgress(0.37);
        if (holdRequests) {
            auto wait = gate.wait();
            co_await wait;
        }
        if (outcomes.empty()) co_return UpdateOutcome(UpdateUpToDate{});
        auto next = outcomes.front();
        // Popped before it runs, so an outcome that throws is used up and the next request gets
        // the one behind it.
        outcomes.pop_front();
        co_return next();
    }
    QCoro::Task<TrackSwitchOutcome> selectTrack(UpdateTrack) override {
        // There is no fallback as in requestUpdate: the test must line up one outcome for each
        // call. The switch does not alter currentTrack, which stays beta.
        TrackSwitchOutcome next = trackOutcomes.front();
        trackOutcomes.pop_front();
        co_return next;
    }
    bool canUpdateInPlace() const override { return true; }
    QCoro::Task<void> dispose() override {
        disposed = true;
        co_return;
    }
};

// The methods return the inner task itself and are not coroutines, so suspension and exceptions
// pass through unchanged.
class ForwardingUpdateBackend : public UpdateBackend {
public:
    explicit ForwardingUpdateBackend(std::shared_ptr<ScriptedUpdateBackend> b) : b_(std::move(b)) {}
    QCoro::Task<void> start() override { return b_->start(); }
    ManualCheckBehaviour manualCheck() const override { return b_->manualCheck(); }
    std::set<UpdateTrack> availableTracks() const override { return b_->availableTracks(); }
    UpdateTrack currentTrack() const override { return b_->currentTrack(); }
    void onAvailability(Availability s) override { b_->onAvailability(std::move(s)); }
    QCoro::Task<void> check() override { return b_->check(); }
    QCoro::Task<UpdateOutcome> requestUpdate(Progress p) override { return b_->requestUpdate(std::move(p)); }
    QCoro::Task<TrackSwitchOutcome> selectTrack(UpdateTrack t) override { return b_->selectTrack(t); }
    bool canUpdateInPlace() const override { return b_->canUpdateInPlace(); }
    QCoro::Task<void> dispose() override { return b_->dispose(); }

private:
    std::shared_ptr<ScriptedUpdateBackend> b_;
};

inline UpdateBackendFactory scriptedBackendFactory(std::shared_ptr<ScriptedUpdateBackend> backend) {
    return [backend](QString) -> QCoro::Task<std::unique_ptr<UpdateBackend>> {
        // Each factory call makes a new wrapper around the same backend, whatever the argument.
        // Destroying the wrapper gives up just its share of the backend.
        co_return std::unique_ptr<UpdateBackend>(new ForwardingUpdateBackend(backend));
    };
}

}  // namespace tavro::test
