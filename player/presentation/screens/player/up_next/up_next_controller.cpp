/*
 * Offers the next item near the end of playback, counts down and navigates to it. Position ticks
 * find a target and lead to show, which starts the countdown; its end, the end of playback or the
 * user leads to playNext, and from there through go. When neighbours_ is set it decides alone,
 * otherwise the season lists do. Coroutines and callbacks hold on to the shared state and check
 * its disposed flag before they touch the controller again. reset clears what belongs to the
 * playing item, while clearSeason and resetNextSeason handle the lists.
 */
#include "player/presentation/screens/player/up_next/up_next_controller.h"

#include "player/domain/detail_view.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

using namespace std::chrono_literals;

namespace {

// Playback counts as finished with this much or less remaining: exactly 3 s still counts, anything
// more does not.
constexpr std::chrono::seconds kCompletionSlack{3};
constexpr std::chrono::seconds kEpisodeWindow{60};

std::chrono::milliseconds wholeMs(std::chrono::microseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

}  // namespace

std::vector<UpNextCandidate> upNextCandidates(const std::vector<PlaybackEpisode>& episodes) {
    std::vector<UpNextCandidate> candidates;
    candidates.reserve(episodes.size());
    for (const auto& episode : episodes) {
        UpNextCandidate candidate;
        candidate.id = episode.id;
        candidate.seasonNumber = episode.seasonNumber;
        candidate.episodeNumber = episode.episodeNumber;
        candidate.title = episode.title;
        if (episode.fileIds)
            for (const auto& fileId : *episode.fileIds)
                if (fileId) candidate.fileIds << *fileId;
        candidate.thumbnailUrl = episode.thumbnailUrl;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

UpNextController::UpNextController(Callbacks callbacks, TimerFactory& timers, Clock& clock)
    : callbacks_(std::move(callbacks)), timers_(timers), clock_(clock) {}

UpNextController::~UpNextController() { dispose(); }

void UpNextController::setSeason(std::vector<PlaybackEpisode> episodes, const QString& playingEpisodeId) {
    // An id that is not in the list leaves -1: the index is then set but points nowhere, and the
    // users of currentIndex_ have to check for it.
    int index = -1;
    for (std::size_t i = 0; i < episodes.size(); ++i) {
        if (episodes[i].id == playingEpisodeId) {
            index = int(i);
            break;
        }
    }
    seasonList_ = std::move(episodes);
    currentIndex_ = index;
    // Playback may have ended before this list arrived. The waiting advance gets another try now
    // that a next episode can be found.
    if (!state_->deferredAdvance) return;
    runOnNextTurn([this, state = state_] {
        // The controller may be gone by the next turn. The captured state outlives it, and its
        // destructor sets disposed, so this check has to come before any member is used.
        if (state->disposed || !state->deferredAdvance) return;
        onPositionTick(state->hasCredits);
    });
}

bool UpNextController::hasNext() const {
    if (neighbours_) return neighbours_->next.has_value();
    // The size is cast before 1 is subtracted, so an empty list gives -1 instead of wrapping
    // around. In a list of 4 episodes, index 2 has a next one and index 3 has not.
    return seasonList_ && currentIndex_ && *currentIndex_ >= 0 && *currentIndex_ < int(seasonList_->size()) - 1;
}

bool UpNextController::hasPrevious() const {
    if (neighbours_) return neighbours_->previous.has_value();
    return seasonList_ && currentIndex_ && *currentIndex_ >= 1;
}

void UpNextController::onPositionTick(bool hasCredits) {
    auto& s = *state_;
    s.hasCredits = hasCredits;
    // Ticks keep coming, so an offer that is up or was dismissed ends the work here until reset
    // clears the flags.
    if (s.shown || s.dismissed) return;
    if (neighbours_) {
        if (!neighbours_->next) return;
        show(UpNextTarget::forNeighbour(*neighbours_->next), true);
        return;
    }
    if (!callbacks_.isEpisode() || !seasonList_ || !currentIndex_) return;
    auto target = resolveInSeasonNext(upNextCandidates(*seasonList_), *currentIndex_);
    if (!target) {
        const auto season = callbacks_.currentSeasonNumber();
        if (!season || *season < 1) return;
        // Only the last listed episode leads into the next season: index 9 of 10 passes, while
        // index 4 or an unknown episode at -1 does not.
        if (*currentIndex_ < 0 || *currentIndex_ != int(seasonList_->size()) - 1) return;
        // The first tick that gets here only starts the fetch. A later tick uses the list, or
        // fetchNextSeason calls back itself when an advance is waiting.
        if (!nextSeasonFetched_) {
            spawnGuarded(QStringLiteral("next season fetch"), fetchNextSeason());
            return;
        }
        if (!nextSeasonList_ || nextSeasonList_->empty()) return;
        target = resolveSeasonPremiere(upNextCandidates(*nextSeasonList_));
        if (!target) return;
    }
    // While a local file plays, the next episode is offered only if it is downloaded too, and
    // finding that out takes an asynchronous check.
    if (callbacks_.playingLocalFile()) {
        spawnGuarded(QStringLiteral("next episode download check"), showIfDownloaded(*target));
    } else {
        show(*target);
    }
}

QCoro::Task<void> UpNextController::fetchNextSeason() {
    if (nextSeasonFetched_) co_return;
    const auto season = callbacks_.currentSeasonNumber();
    const bool hasShow = callbacks_.hasShowId();
    // Set before the wait, so ticks during the fetch do not start another one. It stays set when
    // the fetch brings nothing; only resetNextSeason allows a new attempt.
    nextSeasonFetched_ = true;
    if (!season || !hasShow) co_return;
    auto state = state_;
    const int next = *season + 1;
    auto list = co_await callbacks_.fetchSeason(next);
    // The controller may have been destroyed during the fetch, so the local copy of the state is
    // asked before callbacks_ is used.
    if (state->disposed) co_return;
    if (!list || !callbacks_.isMounted()) co_return;
    nextSeasonList_ = std::move(list);
    if (state->deferredAdvance) onPositionTick(state->hasCredits);
}

// The target is taken by value because the caller's copy ends before the check does.
QCoro::Task<void> UpNextController::showIfDownloaded(UpNextTarget target) {
    auto state = state_;
    bool downloaded = false;
    try {
        const QString episodeId = target.itemId;
        downloaded = co_await callbacks_.isEpisodeDownloaded(episodeId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlayerScreen] Could not check next-episode download: ") +
                                    describeException(std::current_exception());
        // A failed check counts as not downloaded for this attempt, and no offer is made.
        co_return;
    }
    // The offer may have been shown or dismissed while the check ran, so both flags are looked at
    // again.
    if (state->disposed || !callbacks_.isMounted() || !downloaded || state->shown || state->dismissed) co_return;
    show(std::move(target));
}

void UpNextController::show(UpNextTarget target, bool scene) {
    auto& s = *state_;
    if (s.countdown) s.countdown->dispose();
    s.countdown.reset();
    // Without credits the countdown follows the time left in playback. With credits it runs on its
    // own, except for a scene, which has its own window.
    s.followsRemaining = !scene && !s.hasCredits;
    std::unique_ptr<UpNextCountdown> countdown;
    if (scene || s.followsRemaining) {
        const auto total = scene ? wholeMs(s.sceneWindow) : std::chrono::milliseconds(kEpisodeWindow);
        // A tracking countdown is given no elapsed callback. trackEnd keeps its time up to date,
        // and onPlaybackCompleted makes the advance.
        countdown = UpNextCountdown::tracking(total, timers_, clock_);
        if (s.remaining) countdown->setRemaining(wholeMs(*s.remaining));
    } else {
        countdown = std::make_unique<UpNextCountdown>(bindUpNextCountdownElapsed(), timers_, clock_);
    }
    s.countdown = std::move(countdown);
    if (!callbacks_.isMounted()) return;
    s.target = std::move(target);
    s.shown = true;
    callbacks_.onChanged();
    // A second show must drop the earlier subscription first, or the countdown would be driven by
    // two.
    if (s.playingSubscription) {
        s.playingSubscription();
        s.playingSubscription = nullptr;
    }
    if (const auto feed = callbacks_.playbackState()) {
        // Playback may already be paused when the offer appears, so the hold is set before the
        // countdown starts.
        if (!feed->playing) s.countdown->hold(UpNextHold::paused);
        // The feed keeps this callback, so it holds the state weakly and does not prolong its
        // life; it also does nothing once reset has removed the countdown.
        std::weak_ptr<State> weak = state_;
        s.playingSubscription = feed->subscribe([weak](bool playing) {
            const auto state = weak.lock();
            if (!state || !state->countdown) return;
            if (playing)
                state->countdown->release(UpNextHold::paused);
            else
                state->countdown->hold(UpNextHold::paused);
        });
    }
    s.countdown->start();
    // Playback had already ended while the target was being looked up, so the advance follows at
    // once. The flag is cleared first so that it happens only once.
    if (s.deferredAdvance) {
        s.deferredAdvance = false;
        spawnGuarded(QStringLiteral("up next advance"), playNext(true));
    }
}

void UpNextController::trackEnd(Duration realEnd, Duration realPosition) {
    auto& s = *state_;
    // An end of zero or less says nothing about the time left, so the earlier values stay.
    if (realEnd.count() <= 0) return;
    s.sceneWindow = sceneUpNextWindow(realEnd);
    s.remaining = realEnd - realPosition;
    // More than the slack remains, for example 20 s after a seek back, so playback is not at its
    // end and a waiting advance no longer applies.
    if (*s.remaining > kCompletionSlack) dropDeferredAdvance();
    if ((neighbours_ || s.followsRemaining) && s.countdown) s.countdown->setRemaining(wholeMs(*s.remaining));
}

void UpNextController::onPlaybackCompleted(bool hasCredits) {
    auto& s = *state_;
    // A token other than 0 means a navigation was started and has not failed, so a repeated
    // completion must not start another.
    if (s.completionHandled || s.navigationToken != 0) return;
    if (neighbours_ && !neighbours_->next) return;
    // With credits the offer's own countdown decides when to advance, not the end of playback.
    if (!neighbours_ && hasCredits && !s.followsRemaining) return;
    // A completion reported with more than 3 s left is ignored. If the time left is not known, the
    // report is accepted.
    if (s.remaining && *s.remaining > kCompletionSlack) return;
    if (neighbours_ || (s.shown && s.target)) {
        s.completionHandled = true;
        spawnGuarded(QStringLiteral("up next advance"), playNext(true));
        return;
    }
    if (s.dismissed) return;
    s.completionHandled = true;
    // Set before the tick because show can run inside that call and looks at the flag to advance
    // at once. If a list still has to be loaded, the flag waits for it.
    s.deferredAdvance = true;
    onPositionTick(false);
}

void UpNextController::stopCountdownAndSubscription() {
    auto& s = *state_;
    // The countdown is stopped but the object stays; reset, dispose or the next show removes it.
    if (s.countdown) s.countdown->cancel();
    if (s.playingSubscription) {
        s.playingSubscription();
        s.playingSubscription = nullptr;
    }
}

QCoro::Task<void> UpNextController::playNext(bool fromAutoCountdown) {
    stopCountdownAndSubscription();
    // A dismissal blocks only the automatic advance; a direct request to play the next item still
    // goes through.
    if (fromAutoCountdown && state_->dismissed) co_return;
    if (neighbours_) {
        if (neighbours_->next) {
            // A copy is taken because neighbours_ may change while the navigation is awaited.
            const SequenceNeighbour next = *neighbours_->next;
            co_await goSequence(next);
        }
        co_return;
    }
    std::optional<UpNextTarget> target = state_->target;
    // A request can come before any offer was made. The target is then looked up in the current
    // season only, so the last episode leads nowhere here.
    if (!target && seasonList_ && currentIndex_)
        target = resolveInSeasonNext(upNextCandidates(*seasonList_), *currentIndex_);
    if (!target) co_return;
    const QString episodeId = target->itemId;
    const QString fileId = target->fileId;
    const QString title = target->neighbour ? target->routeTitle()
                                            : episodeTitle(target->seasonNumber, target->episodeNumber, target->title);
    const int season = target->seasonNumber;
    co_await goEpisode(episodeId, fileId, title, season);
}

QCoro::Task<void> UpNextController::playPrevious() {
    stopCountdownAndSubscription();
    if (neighbours_) {
        if (neighbours_->previous) {
            const SequenceNeighbour previous = *neighbours_->previous;
            co_await goSequence(previous);
        }
        co_return;
    }
    // Index 0 has nothing before it, and -1 stands for an episode that is not in the list.
    if (!seasonList_ || !currentIndex_ || *currentIndex_ - 1 < 0) co_return;
    const PlaybackEpisode entry = (*seasonList_)[std::size_t(*currentIndex_ - 1)];
    // Only the first file id is considered; if it is missing the call does nothing, even when a
    // later one is present.
    if (!entry.fileIds || entry.fileIds->empty() || !entry.fileIds->front()) co_return;
    const QString episodeId = entry.id;
    const QString fileId = *entry.fileIds->front();
    const QString title = episodeTitle(entry.seasonNumber, entry.episodeNumber, entry.title);
    const int season = entry.seasonNumber;
    co_await goEpisode(episodeId, fileId, title, season);
}

QString UpNextController::episodeTitle(int season, int episode, const std::optional<QString>& title) const {
    const std::optional<QString> show = callbacks_.showTitle ? callbacks_.showTitle() : std::nullopt;
    // A show title of spaces only counts as missing. Season 1, episode 2 titled "Pilot" then reads
    // "S1E2 - Pilot".
    if (show && !show->trimmed().isEmpty()) return episodeFullTitle(*show, season, episode);
    // Without the show, the code and the episode's own title.
    QString text = QStringLiteral("S%1E%2").arg(season).arg(episode);
    if (title) text += QStringLiteral(" - ") + *title;
    return text;
}

QCoro::Task<void> UpNextController::goEpisode(QString episodeId, QString fileId, QString title, int seasonNumber) {
    auto navigate = callbacks_.navigateToEpisode;
    // The lambda copies its values, and go takes the function by value, so they live in its frame
    // until the navigation has finished.
    std::function<QCoro::Task<void>()> run = [=]() { return navigate(episodeId, fileId, title, seasonNumber); };
    co_await go(std::move(run));
}

QCoro::Task<void> UpNextController::goSequence(SequenceNeighbour neighbour) {
    auto navigate = callbacks_.navigateToSequence;
    std::function<QCoro::Task<void>()> run = [=]() { return navigate(neighbour); };
    co_await go(std::move(run));
}

QCoro::Task<void> UpNextController::go(std::function<QCoro::Task<void>()> navigate) {
    auto state = state_;
    // The counter is not set back by reset, so a late failure of an older navigation cannot be
    // mistaken for a newer one.
    const quint64 token = ++nextToken_;
    state->navigationToken = token;
    try {
        // On success the token is left in place, which keeps onPlaybackCompleted quiet until
        // reset.
        co_await navigate();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[UpNext] Navigation failed: ") +
                                    describeException(std::current_exception());
        // Only the latest navigation may clear the token: if 1 fails after 2 has started, the
        // state keeps 2. The controller may be gone here, so only the copied state is used.
        if (state->navigationToken == token) state->navigationToken = 0;
    }
}

void UpNextController::cancel() {
    stopCountdownAndSubscription();
    // A waiting advance is dropped even when the screen is no longer mounted, so that a list
    // arriving later cannot start it.
    state_->deferredAdvance = false;
    if (!callbacks_.isMounted()) return;
    state_->shown = false;
    // This keeps later ticks from making the offer again until reset.
    state_->dismissed = true;
    callbacks_.onChanged();
}

void UpNextController::setEngaged(bool engaged) {
    if (!state_->countdown) return;
    // Being engaged and being paused are separate holds, so releasing one does not release the
    // other.
    if (engaged)
        state_->countdown->hold(UpNextHold::engaged);
    else
        state_->countdown->release(UpNextHold::engaged);
}

std::optional<qint64> UpNextController::noteInput() {
    if (!state_->countdown) return std::nullopt;
    return state_->countdown->noteInput();
}

void UpNextController::dropDeferredAdvance() {
    if (!state_->deferredAdvance) return;
    state_->deferredAdvance = false;
    // The completion is forgotten as well; otherwise the real end of playback would be ignored
    // later.
    state_->completionHandled = false;
}

void UpNextController::reset() {
    auto& s = *state_;
    // The subscription ends before the countdown is removed, so no playback change reaches a
    // countdown that is being taken down.
    stopCountdownAndSubscription();
    if (s.countdown) s.countdown->dispose();
    s.countdown.reset();
    s.target.reset();
    s.shown = s.dismissed = s.completionHandled = false;
    // A navigation still under way finds a different token if it fails later and leaves the state
    // alone.
    s.navigationToken = 0;
    s.remaining.reset();
    // A starting value that holds until trackEnd computes the window from the real end.
    s.sceneWindow = 10s;
    s.hasCredits = true;
    s.followsRemaining = s.deferredAdvance = false;
}

void UpNextController::clearSeason() {
    seasonList_.reset();
    currentIndex_.reset();
}

void UpNextController::resetNextSeason() {
    nextSeasonList_.reset();
    // Lets the next tick at the end of a season fetch again, also after a fetch that brought
    // nothing.
    nextSeasonFetched_ = false;
}

void UpNextController::dispose() {
    auto& s = *state_;
    // The destructor calls this too, so an earlier explicit call must make the second one do
    // nothing.
    if (s.disposed) return;
    s.disposed = true;
    if (s.countdown) s.countdown->dispose();
    if (s.playingSubscription) {
        s.playingSubscription();
        s.playingSubscription = nullptr;
    }
}

std::function<void()> UpNextController::bindUpNextCountdownElapsed() {
    std::weak_ptr<State> weak = state_;
    return [this, weak] {
        const auto state = weak.lock();
        // The state can outlive the controller while a coroutine holds it, so a successful lock is
        // not enough; disposed tells whether this may still be used.
        if (!state || state->disposed) return;
        spawnGuarded(QStringLiteral("up next advance"), playNext(true));
    };
}

}  // namespace tavro
