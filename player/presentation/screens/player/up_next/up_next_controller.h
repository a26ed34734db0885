#pragma once

// What plays next near the end of an item, and when to offer it: the next
// episode of the season, the premiere of the following season, or the next
// item of a scene sequence. The prompt advances by itself when its countdown
// runs out or the media ends; previous and next also come from the chrome,
// the keys, the app menu and remote control. Everything the controller needs
// of the screen arrives as callbacks, so it runs without a player.
#include "player/domain/playback_sequence.h"
#include "player/foundation/async/clock.h"
#include "player/presentation/screens/player/session/playback_session.h"
#include "player/presentation/widgets/video_controls/up_next.h"
#include "player/presentation/widgets/video_controls/up_next_countdown.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// The engine's playing flag now and its changes (subscribe answers the
// function that ends the subscription).
struct PlayingFeed {
    std::function<std::function<void()>(std::function<void(bool)>)> subscribe;
    bool playing = false;
};

// The episodes of a season as up-next candidates, in the same order, with
// only their present file ids.
std::vector<UpNextCandidate> upNextCandidates(const std::vector<PlaybackEpisode>& episodes);

class UpNextController {
public:
    using Duration = std::chrono::microseconds;

    struct Callbacks {
        std::function<QCoro::Task<std::optional<std::vector<PlaybackEpisode>>>(int seasonNumber)> fetchSeason;
        std::function<QCoro::Task<bool>(QString episodeId)> isEpisodeDownloaded;
        std::function<QCoro::Task<void>(QString episodeId, QString fileId, QString title, int seasonNumber)>
            navigateToEpisode;
        std::function<QCoro::Task<void>(SequenceNeighbour neighbour)> navigateToSequence;
        // The playing episode's show, when known: the next episode's title
        // is then the one the show page gives it.
        std::function<std::optional<QString>()> showTitle;
        // None while there is no player.
        std::function<std::optional<PlayingFeed>()> playbackState;
        std::function<bool()> isEpisode;
        std::function<bool()> hasShowId;
        std::function<std::optional<int>()> currentSeasonNumber;
        std::function<bool()> playingLocalFile;
        std::function<bool()> isMounted;
        std::function<void()> onChanged;
    };

    explicit UpNextController(Callbacks callbacks, TimerFactory& timers = TimerFactory::system(),
                              Clock& clock = Clock::system());
    ~UpNextController();
    UpNextController(const UpNextController&) = delete;
    UpNextController& operator=(const UpNextController&) = delete;

    void setSeason(std::vector<PlaybackEpisode> episodes, const QString& playingEpisodeId);
    void setNeighbours(std::optional<SequenceNeighbours> neighbours) { neighbours_ = std::move(neighbours); }
    const std::optional<SequenceNeighbours>& neighbours() const { return neighbours_; }
    bool hasNext() const;
    bool hasPrevious() const;

    void onPositionTick(bool hasCredits);
    void trackEnd(Duration realEnd, Duration realPosition);
    void onPlaybackCompleted(bool hasCredits);
    QCoro::Task<void> playNext(bool fromAutoCountdown = false);
    QCoro::Task<void> playPrevious();
    void cancel();
    void setEngaged(bool engaged);
    std::optional<qint64> noteInput();
    void dropDeferredAdvance();
    void reset();
    void clearSeason();
    void resetNextSeason();
    void dispose();
    // What the countdown calls when it runs out: the next item, as an
    // automatic advance.
    std::function<void()> bindUpNextCountdownElapsed();

    bool shown() const { return state_->shown; }
    bool dismissed() const { return state_->dismissed; }
    bool deferredAdvance() const { return state_->deferredAdvance; }
    bool navigating() const { return state_->navigationToken != 0; }
    const std::optional<UpNextTarget>& target() const { return state_->target; }
    UpNextCountdown* countdown() const { return state_->countdown.get(); }
    std::optional<Duration> remaining() const { return state_->remaining; }
    Duration sceneWindow() const { return state_->sceneWindow; }
    const std::optional<std::vector<PlaybackEpisode>>& seasonList() const { return seasonList_; }
    std::optional<int> currentIndex() const { return currentIndex_; }

private:
    struct State {
        bool shown = false;
        bool dismissed = false;
        bool completionHandled = false;
        quint64 navigationToken = 0;
        std::optional<Duration> remaining;
        Duration sceneWindow = std::chrono::seconds(10);
        bool hasCredits = true;
        bool followsRemaining = false;
        bool deferredAdvance = false;
        std::optional<UpNextTarget> target;
        std::unique_ptr<UpNextCountdown> countdown;
        std::function<void()> playingSubscription;
        bool disposed = false;
    };

    QCoro::Task<void> fetchNextSeason();
    QCoro::Task<void> showIfDownloaded(UpNextTarget target);
    void show(UpNextTarget target, bool scene = false);
    void stopCountdownAndSubscription();
    QString episodeTitle(int season, int episode, const std::optional<QString>& title) const;
    QCoro::Task<void> goEpisode(QString episodeId, QString fileId, QString title, int seasonNumber);
    QCoro::Task<void> goSequence(SequenceNeighbour neighbour);
    QCoro::Task<void> go(std::function<QCoro::Task<void>()> navigate);

    Callbacks callbacks_;
    TimerFactory& timers_;
    Clock& clock_;
    std::optional<std::vector<PlaybackEpisode>> seasonList_;
    std::optional<int> currentIndex_;
    std::optional<SequenceNeighbours> neighbours_;
    std::optional<std::vector<PlaybackEpisode>> nextSeasonList_;
    bool nextSeasonFetched_ = false;
    quint64 nextToken_ = 0;
    // Shared with work in flight, which may end after the controller.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavro
