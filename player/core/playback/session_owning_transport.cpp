/*
 * Switches a running player to a new source and ends the sessions a transport owns. A switch
 * captures the ended signal at its start and checks it after each await; once endSession has fired
 * it, the switch fails and cleans up only the session it opened.
 */
#include "player/core/playback/session_owning_transport.h"

#include <vector>

namespace tavro {

QCoro::Task<PlaybackSource> SessionOwningTransport::replaceSource(PlaybackPlan plan, AttachSource attach,
                                                                  QString fileId, SetLoadingStep setLoadingStep,
                                                                  microseconds startAt,
                                                                  std::optional<microseconds> total) {
    auto self = shared_from_this();
    if (switching_) throw PlaybackStateError("a source switch is already in flight");
    switching_ = true;
    const Completer ended = ended_.current();
    // Set aside for the length of the switch; a failed switch puts it back.
    const std::optional<QString> previous = std::exchange(currentSessionId_, std::nullopt);

    std::optional<PlaybackSource> opened;
    std::exception_ptr failure;
    try {
        opened = co_await open(std::move(plan), std::move(fileId), std::move(setLoadingStep), startAt, total);
        checkNotEnded(ended);
        const PositionFeed feed = co_await raceEnded(attach(*opened), ended);
        checkNotEnded(ended);
        co_await waitForFirstAdvance(feed, ended, timers_);
        checkNotEnded(ended);
        // The new stream plays: the one it replaced can go.
        if (previous) co_await endOwned(*previous);
        checkNotEnded(ended);
    } catch (...) {
        // Cleaning up needs co_await, which C++ does not allow inside a catch handler.
        failure = std::current_exception();
    }
    // If the signal has fired, endSession has already reset this state and a newer switch may be
    // using it.
    const bool stillCurrent = !ended.isCompleted();
    if (!failure) {
        if (stillCurrent) switching_ = false;
        co_return *opened;
    }
    if (stillCurrent) currentSessionId_ = previous;
    if (opened && opened->sessionId) co_await endOwned(*opened->sessionId);
    if (stillCurrent) switching_ = false;
    std::rethrow_exception(failure);
}

QCoro::Task<void> SessionOwningTransport::endSession() {
    auto self = shared_from_this();
    ended_.fire();
    currentSessionId_.reset();
    switching_ = false;
    std::vector<QCoro::Task<void>> ends;
    // A copy: each end removes its id from the set.
    const std::set<QString> owned = ownedSessions_;
    // QCoro tasks start when called, so the ends run side by side and the next loop only waits for
    // them.
    for (const auto& id : owned) ends.push_back(endOwned(id));
    for (auto& end : ends) co_await std::move(end);
    co_await endsInFlight();
}

}  // namespace tavro
