// What comes after the item that plays and what inside it can be skipped:
// the up-next controller fed with the season, the sequence and the engine's
// progress, the navigation to the next item, and the skippable segments with
// their automatic skips.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/downloads/download_providers.h"
#include "player/core/logging/log_line.h"
#include "player/core/router/app_router.h"
#include "player/core/settings/playback_settings.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/up_next/up_next_controller.h"
#include "player/presentation/widgets/video_controls/up_next.h"

#include <QDebug>

namespace tavro {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// ---- the controller

UpNextController& PlayerScreenState::upNext() {
    // The controller is built on first use. Code that calls upNext() creates it, while code that
    // tests upNext_ directly leaves it absent and treats that as nothing to show.
    if (upNext_) return *upNext_;
    // Every callback goes through this weak guard, because the controller can call back after the
    // screen is gone. A null guard gives a neutral answer: nullopt, false, or no action.
    const QPointer<PlayerScreenState> guard(this);
    UpNextController::Callbacks c;
    c.fetchSeason = [guard](int season) -> QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> {
        if (!guard) co_return std::nullopt;
        // The local shared pointer keeps this session alive across the await, even if the screen
        // is destroyed or takes another session meanwhile.
        std::shared_ptr<PlaybackSession> current = guard->session_;
        co_return co_await current->seasonEpisodes(season);
    };
    c.isEpisodeDownloaded = [guard](QString episodeId) -> QCoro::Task<bool> {
        if (!guard) co_return false;
        ProviderContainer& container = guard->container_;
        // The source id is copied before the await, since the guard may be null once the coroutine
        // resumes. Nothing after that point touches the screen.
        const SourceId sourceId = guard->session_->item().sourceId;
        std::shared_ptr<DownloadService> downloads;
        try {
            downloads = co_await container.future(downloadManagerProvider);
        } catch (...) {
            // A download service that fails to start counts as "not downloaded", so the error
            // doesn't reach the controller.
            co_return false;
        }
        if (!downloads) co_return false;
        const ItemRef ref{sourceId, ItemKind::episode, episodeId};
        co_return downloads->getDownloaded(ref).has_value();
    };
    c.navigateToEpisode = [guard](QString episodeId, QString fileId, QString title, int season) -> QCoro::Task<void> {
        // The strong reference is held until the navigation finishes. The screen therefore can't
        // be destroyed halfway through the save and route change it is running.
        if (auto screen = guard ? guard->shared_from_this() : nullptr)
            co_await screen->navigateToEpisode(episodeId, fileId, title, season);
    };
    c.navigateToSequence = [guard](SequenceNeighbour neighbour) -> QCoro::Task<void> {
        if (auto screen = guard ? guard->shared_from_this() : nullptr) co_await screen->navigateToSequence(neighbour);
    };
    // The feed is tied to the player present at the time of the call. The subscribe closure holds
    // its own handle to it, so a later change of player_ doesn't move an existing feed to the new
    // player. The function returned by subscribe ends the subscription.
    c.playbackState = [guard]() -> std::optional<PlayingFeed> {
        if (!guard || !guard->player_) return std::nullopt;
        VideoPlayerPtr player = guard->player_;
        PlayingFeed feed;
        feed.playing = player->isPlaying();
        feed.subscribe = [player](std::function<void(bool)> listener) -> std::function<void()> {
            auto connection = QObject::connect(player.get(), &VideoPlayer::playingChanged, player.get(),
                                               [listener](bool playing) { listener(playing); });
            return [connection] { QObject::disconnect(connection); };
        };
        return feed;
    };
    c.showTitle = [guard]() -> std::optional<QString> {
        if (!guard || !guard->detail_) return std::nullopt;
        return guard->detail_->showTitle;
    };
    c.isEpisode = [guard] { return guard && guard->params_.isEpisode(); };
    c.hasShowId = [guard] { return guard && guard->showId_.has_value(); };
    c.currentSeasonNumber = [guard]() -> std::optional<int> { return guard ? guard->seasonNumber_ : std::nullopt; };
    c.playingLocalFile = [guard] { return guard && guard->playingLocalFile_; };
    c.isMounted = [guard] { return guard && guard->mounted_; };
    c.onChanged = [guard] {
        if (guard) Q_EMIT guard->upNextChanged();
    };
    upNext_ = std::make_unique<UpNextController>(std::move(c), timers_, clock_);
    return *upNext_;
}

void PlayerScreenState::resetUpNextForLoad() {
    // The next-season data is dropped only when the media key has changed. Reloading the same item
    // keeps it, while the neighbours, the season and the prompt state below are cleared on every
    // load.
    if (segments_.resetIfMediaChanged(params_.mediaKey())) upNext().resetNextSeason();
    upNext().setNeighbours(std::nullopt);
    upNext().clearSeason();
    upNext().reset();
    Q_EMIT upNextChanged();
}

// The season's episodes or the sequence's neighbours, and the segments.
QCoro::Task<void> PlayerScreenState::fetchUpNextAndSegments(Ticket g) {
    // Holds the screen alive across the awaits. The ticket is a separate check: after each await a
    // newer load may have started, and then this one must stop before writing its stale results
    // into the shared state.
    auto self = shared_from_this();
    std::shared_ptr<PlaybackSession> session = session_;
    // An episode without a known season number takes the sequence branch, like any item that isn't
    // an episode.
    if (params_.isEpisode() && seasonNumber_) {
        const int season = *seasonNumber_;
        const auto episodes = co_await session->seasonEpisodes(season);
        if (!isCurrentLoad(g)) co_return;
        // If no episodes come back, the controller stays as resetUpNextForLoad left it, and the
        // segments are still fetched.
        if (episodes) upNext().setSeason(*episodes, params_.itemId);
    } else {
        const auto neighbours = co_await session->sequenceNeighbours();
        if (!isCurrentLoad(g)) co_return;
        if (neighbours && !neighbours->isEmpty()) upNext().setNeighbours(neighbours);
    }
    const auto segments = co_await session->segments();
    if (!isCurrentLoad(g)) co_return;
    if (segments) {
        segments_.fileSegments = *segments;
        logLine(QStringLiteral("[PlayerScreen] ") + QString::number(segments->size()) +
                QStringLiteral(" skippable segment(s)"));
    }
    // Emitted even when nothing was found, so the view reads the state again once the load has
    // settled.
    Q_EMIT upNextChanged();
    publishNowPlaying();
}

// The two preferences are read in separate try blocks, so a failure in one is logged, leaves that
// flag at its current value and doesn't stop the other from loading.
QCoro::Task<void> PlayerScreenState::loadAutoSkipPreference() {
    auto self = shared_from_this();
    auto settings = container_.read(playbackSettingsProvider);
    try {
        const bool value = co_await settings->getAutoSkipSegments();
        if (!mounted_) co_return;
        segments_.autoSkipIntroCredits = value;
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Could not read auto-skip preference: ") +
                describeException(std::current_exception()));
    }
    try {
        const bool value = co_await settings->getAutoSkipCommercials();
        if (!mounted_) co_return;
        segments_.autoSkipCommercials = value;
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Could not read auto-skip preference: ") +
                describeException(std::current_exception()));
    }
    // Reached after failed reads too, so the segments aren't left waiting for preferences. Only an
    // unmounted screen returns before this.
    segments_.preferencesLoaded();
}

// ---- the engine's progress

void PlayerScreenState::trackEnd(bool measured) {
    // Passes the end and the position to the controller on the same timeline. With measured set
    // and a positive engine duration, the end is that duration plus the start offset: a stream
    // begun 10 minutes in that reports 40 minutes ends at 50. Otherwise, including a measured call
    // with zero duration, the timeline resolves the end.
    if (!player_) return;
    const Micros position = realPosition();
    const Micros engineDuration = duration_cast<Micros>(player_->state().duration);
    const Micros end = measured && engineDuration > Micros(0) ? engineDuration + timeline_.startOffset
                                                              : timeline_.resolveDuration(engineDuration);
    upNext().trackEnd(end, position);
}

void PlayerScreenState::onUpNextProgress() {
    if (!player_ || !mounted_) return;
    // The end is refreshed before the tick below, so the controller doesn't judge the tick by an
    // older duration.
    trackEnd(false);
    const Micros position = realPosition();
    const Micros end = realMediaDuration();
    const bool scene = upNext().neighbours().has_value();
    if (shouldOfferUpNext(end, position, segments_.fileSegments, scene))
        upNext().onPositionTick(hasCreditsSegment(segments_.fileSegments));
    // The skip callback holds only a weak reference, so a stored copy could neither keep the
    // screen alive nor seek on a destroyed one.
    const std::weak_ptr<PlayerScreenState> weak = weak_from_this();
    segments_.maybeAutoSkip(position, [weak](milliseconds to) {
        if (auto screen = weak.lock()) screen->seekToRealMs(to.count());
    });
    // Uses the position read before any automatic skip. An empty key stands for "no segment", and
    // the signal goes out only when the key changes, so moving from one segment to another or out
    // of one notifies the view once rather than on every tick.
    const auto segment = segments_.segmentAt(position);
    const QString key = segment ? segment->key() : QString();
    if (key != currentSegmentKey_) {
        currentSegmentKey_ = key;
        Q_EMIT upNextChanged();
    }
}

void PlayerScreenState::onUpNextCompleted() {
    // A completion that arrives while the switch gate is held is ignored, so it doesn't count as
    // the item having played to its end.
    if (!mounted_ || switchGate_.isHeld()) return;
    // The file has ended, so the engine's own duration is preferred here over the resolved one
    // used during progress.
    trackEnd(true);
    upNext().onPlaybackCompleted(hasCreditsSegment(segments_.fileSegments));
}

// A seek back before the end: the prompt goes, a pending advance is dropped.
void PlayerScreenState::noteSeekBack() {
    // Without a controller there is no prompt and no pending advance, so none is created just to
    // be cancelled.
    if (!upNext_) return;
    if (upNext_->shown())
        upNext_->cancel();
    else
        upNext_->dropDeferredAdvance();
}

// ---- going to the next item

void PlayerScreenState::replacePlayerRoute(const QString& location) {
    auto router = container_.read(appRouterProvider);
    if (!router) return;
    // The player's route is popped before the new one is pushed, so players don't pile up in the
    // back stack. If nothing can be popped, or the pop is refused, the router goes straight to the
    // location.
    if (router->canPop() && router->pop())
        router->push(location);
    else
        router->go(location);
}

QCoro::Task<void> PlayerScreenState::navigateToEpisode(QString episodeId, QString fileId, QString title, int season) {
    auto self = shared_from_this();
    // Progress is saved while the current item is still the screen's own. The screen may be
    // unmounted during the wait, hence the check before the route is touched.
    co_await saveProgress();
    if (!mounted_) co_return;
    const QString location = session_->episodeLocation(episodeId, fileId, season, showId_, title);
    replacePlayerRoute(location);
}

QCoro::Task<void> PlayerScreenState::navigateToSequence(SequenceNeighbour neighbour) {
    auto self = shared_from_this();
    const auto generation = loads_.value();
    // Each request takes a number, and only the latest may navigate. With two quick presses the
    // first holds 1 and the second 2; when the first resumes it finds 2 and stops. The load
    // generation likewise drops a request made before a newer load.
    const int step = ++sequenceNavigation_;
    co_await saveProgress();
    if (!mounted_ || loads_.value() != generation || sequenceNavigation_ != step) co_return;
    const QString location = session_->sequenceLocation(neighbour);
    replacePlayerRoute(location);
}

// ---- what the view reads

bool PlayerScreenState::hasNext() const { return upNext_ && upNext_->hasNext(); }
bool PlayerScreenState::hasPrevious() const { return upNext_ && upNext_->hasPrevious(); }
// Requires a target as well as the shown flag, which is what lets upNextPrompt dereference the
// target without a check of its own.
bool PlayerScreenState::upNextShown() const { return upNext_ && upNext_->shown() && upNext_->target(); }

QVariantMap PlayerScreenState::upNextPrompt() const {
    if (!upNextShown()) return {};
    const UpNextTarget& target = *upNext_->target();
    const auto l10n = currentAppLocalizations();
    return {{QStringLiteral("pillLabel"), target.pillLabel(*l10n)},
            {QStringLiteral("eyebrow"), target.eyebrow(*l10n)},
            {QStringLiteral("secondaryLine"), target.secondaryLine().value_or(QString())},
            {QStringLiteral("cardTitle"), target.cardTitle(*l10n)}};
}

// Null whenever no prompt is shown, so callers must test the pointer.
UpNextCountdown* PlayerScreenState::upNextCountdown() const {
    return upNextShown() ? upNext_->countdown() : nullptr;
}

QVariantMap PlayerScreenState::skipSegment() const {
    // The up-next prompt takes precedence: while it is shown, no skip button is offered.
    if (upNextShown() || !player_ || currentSegmentKey_.isEmpty()) return {};
    // The segment is looked up again at the present position, because currentSegmentKey_ is only
    // as fresh as the last progress tick. Playback may have left the segment since, and then the
    // result is empty.
    const auto segment = segments_.segmentAt(realPosition());
    if (!segment) return {};
    return segmentView(*segment);
}

QVariantMap PlayerScreenState::segmentView(const MediaSegment& segment) {
    const auto l10n = currentAppLocalizations();
    return {{QStringLiteral("key"), segment.key()},
            {QStringLiteral("type"), static_cast<int>(segment.type)},
            {QStringLiteral("startMs"), segment.startMs},
            {QStringLiteral("endMs"), segment.endMs},
            {QStringLiteral("label"), AppFormatters(*l10n).segmentSkipLabel(segment.type)}};
}

void PlayerScreenState::playNext() {
    spawnGuarded(QStringLiteral("up next"), upNext().playNext());
}

void PlayerScreenState::playPrevious() {
    spawnGuarded(QStringLiteral("previous item"), upNext().playPrevious());
}

void PlayerScreenState::cancelUpNext() { upNext().cancel(); }

void PlayerScreenState::setUpNextEngaged(bool engaged) { upNext().setEngaged(engaged); }

void PlayerScreenState::noteInput() {
    // Input alone doesn't create the controller, unlike cancelUpNext and setUpNextEngaged, which
    // go through upNext().
    if (upNext_) upNext_->noteInput();
}

}  // namespace tavro
