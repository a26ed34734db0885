/*
 * Decides when a new stream counts as playing: the first reported position becomes a reference,
 * and the wait ends once a later one is greater. The feed's callbacks and the waiting task meet in
 * one shared watch, whose completer is completed once, either by the advance or by the feed
 * closing.
 */
#include "player/core/playback/playback_transport.h"

#include "player/foundation/async/timeout.h"

namespace tavro {

bool isPlaybackEnded(const std::exception& error) {
    return dynamic_cast<const PlaybackStateError*>(&error) && std::string_view(error.what()) == kPlaybackEnded;
}

void checkNotEnded(const Completer& ended) {
    if (ended.isCompleted()) throw PlaybackStateError(kPlaybackEnded);
}

namespace {

struct AdvanceWatch {
    std::optional<std::chrono::milliseconds> reference;
    bool advanced = false;
    bool closed = false;
    Completer done;
};

QCoro::Task<void> untilAdvanced(std::shared_ptr<AdvanceWatch> watch) {
    co_await watch->done.future();
    if (!watch->advanced) throw std::runtime_error("Position stream ended before playback advanced");
}

}  // namespace

QCoro::Task<void> waitForFirstAdvance(PositionFeed feed, Completer ended, TimerFactory& timers) {
    auto watch = std::make_shared<AdvanceWatch>();
    // The callbacks hold the watch weakly, so a feed that keeps them does not keep it alive.
    std::weak_ptr<AdvanceWatch> weak = watch;
    auto cancel = feed.subscribe(
        [weak](std::chrono::milliseconds position) {
            auto w = weak.lock();
            if (!w || w->done.isCompleted()) return;
            // With positions 5000, 5000 and 5100 ms the first sets the reference, the second is
            // ignored and the third completes the wait.
            if (!w->reference) {
                w->reference = position;
            } else if (position > *w->reference) {
                w->advanced = true;
                w->done.complete();
            }
        },
        [weak] {
            auto w = weak.lock();
            if (!w || w->done.isCompleted()) return;
            w->closed = true;
            w->done.complete();
        });
    // Held back so that cancel runs on success and failure alike before the error travels on.
    std::exception_ptr failure;
    try {
        co_await raceEnded(withTimeout(untilAdvanced(watch), std::chrono::milliseconds(kAdvanceLimit), timers), ended);
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancel) cancel();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tavro
