/*
 * Splits progress reporting into a base class that decides when to send and in which order, and
 * subclasses that know how to send. The base owns the timer, the subscriptions and the once-only
 * flags; a subclass supplies sendProgress, sendStopped and sendWatched. Subclasses have private
 * constructors and a create function, because the base needs a shared pointer to itself. Owners
 * call start, then dispose before letting go, since destruction alone sends no stop.
 */
#pragma once

// The progress reporters of Jellyfin, Plex, Stash and file sources: a report
// every 10 s, on every change of the playing state and after a jump of more
// than 3 s, watched once, and a stop report chained after the last one when
// the reporter is disposed.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/player/progress_reporter.h"
#include "player/core/sources/plex/plex_media_source.h"
#include "player/core/sources/stash/stash_plays.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"


#include <functional>
#include <memory>

namespace tavro {

class PeriodicProgressReporter : public ProgressReporter,
                                 public std::enable_shared_from_this<PeriodicProgressReporter> {
public:
    // Applies while paused too, as the timer runs from start until stopSync.
    static constexpr std::chrono::seconds period{10};
    // Must stay above the usual gap between two position updates, or ordinary playback would count
    // as a jump. The comparison is strict.
    static constexpr std::chrono::seconds jump{3};

    ~PeriodicProgressReporter() override;

    void start(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) override;
    QCoro::Task<void> save(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) override;
    // Ends the timer and both subscriptions but sends nothing, and start can be called again
    // afterwards.
    void stopSync() override;
    bool isWatched(const ProgressSubject& player) const override;
    // The stop carries the last valid report's numbers; none without one.
    void dispose() override;

protected:
    // A cast's progress goes out through the same sends (cast_routes.h).
    friend class ReporterCastProgressSink;

    explicit PeriodicProgressReporter(TimerFactory& timers) : timers_(timers) {}

    // Duration and position are whole seconds in plain ints, duration first, so swapped arguments
    // would still compile. Implementations may throw; the base logs it.
    virtual QCoro::Task<void> sendProgress(int durationSeconds, bool paused, int positionSeconds) = 0;
    virtual QCoro::Task<void> sendStopped(int durationSeconds, int positionSeconds) = 0;
    virtual QCoro::Task<void> sendWatched() = 0;

private:
    QCoro::Task<void> report(std::weak_ptr<ProgressSubject> player);
    // Runs a send; its failure is logged and swallowed.
    QCoro::Task<void> guarded(QCoro::Task<void> send);
    // Makes a send that runs outside report the one a later stop waits for. The completer has to
    // be completed even on failure, or that stop never goes out.
    void trackSend(Completer done) { lastSend_ = std::move(done); }

    // Only a reference, so the factory must outlive the reporter.
    TimerFactory& timers_;
    std::unique_ptr<Timer> timer_;
    std::function<void()> endPlaying_;
    std::function<void()> endPosition_;
    // Empty until the first position after start arrives.
    std::optional<std::chrono::milliseconds> lastPosition_;
    // Kept even if its send failed, as the stop needs the last known numbers rather than the last
    // delivered ones.
    std::optional<SyncPair> lastReport_;
    bool watchedSent_ = false;
    bool stopSent_ = false;
    bool disposed_ = false;
    // Starts out completed, so waiting on it before any send returns at once instead of forever.
    Completer lastSend_ = [] {
        Completer done;
        done.complete();
        return done;
    }();
};

// Reports to a Jellyfin server, where the first progress send opens the session and later ones
// update it.
class JellyfinProgressReporter final : public PeriodicProgressReporter {
public:
    static std::shared_ptr<JellyfinProgressReporter> create(std::shared_ptr<JellyfinClient> client, QString itemId,
                                                            QString mediaSourceId, std::function<QString()> playMethod,
                                                            QString playSessionId,
                                                            TimerFactory& timers = TimerFactory::system());

protected:
    QCoro::Task<void> sendProgress(int durationSeconds, bool paused, int positionSeconds) override;
    QCoro::Task<void> sendStopped(int durationSeconds, int positionSeconds) override;
    QCoro::Task<void> sendWatched() override;

private:
    JellyfinProgressReporter(std::shared_ptr<JellyfinClient> client, QString itemId, QString mediaSourceId,
                             std::function<QString()> playMethod, QString playSessionId, TimerFactory& timers);
    Json body(int positionSeconds, std::optional<bool> paused) const;

    std::shared_ptr<JellyfinClient> client_;
    QString itemId_;
    QString mediaSourceId_;
    // May be empty, in which case the body says "DirectPlay".
    std::function<QString()> playMethod_;
    QString playSessionId_;
    // Turns true with the first attempt, whether or not it succeeds.
    bool started_ = false;
};

// Reports to a Plex server. Playing, paused and stopped differ only in the state passed to
// timeline.
class PlexProgressReporter final : public PeriodicProgressReporter {
public:
    static std::shared_ptr<PlexProgressReporter> create(std::shared_ptr<PlexServerClient> client, QString ratingKey,
                                                        TimerFactory& timers = TimerFactory::system());

protected:
    QCoro::Task<void> sendProgress(int durationSeconds, bool paused, int positionSeconds) override;
    QCoro::Task<void> sendStopped(int durationSeconds, int positionSeconds) override;
    QCoro::Task<void> sendWatched() override;

private:
    PlexProgressReporter(std::shared_ptr<PlexServerClient> client, QString ratingKey, TimerFactory& timers)
        : PeriodicProgressReporter(timers), client_(std::move(client)), ratingKey_(std::move(ratingKey)) {}
    QCoro::Task<void> timeline(QString state, int positionSeconds, int durationSeconds);

    std::shared_ptr<PlexServerClient> client_;
    QString ratingKey_;
};

// Reports to Stash, and also measures the play time between reports, which is why it needs a
// clock.
class StashProgressReporter final : public PeriodicProgressReporter {
public:
    static std::shared_ptr<StashProgressReporter> create(std::shared_ptr<StashClient> client, QString sceneId,
                                                         Clock& clock = Clock::system(),
                                                         TimerFactory& timers = TimerFactory::system());

protected:
    QCoro::Task<void> sendProgress(int durationSeconds, bool paused, int positionSeconds) override;
    QCoro::Task<void> sendStopped(int durationSeconds, int positionSeconds) override;
    QCoro::Task<void> sendWatched() override;

private:
    StashProgressReporter(std::shared_ptr<StashClient> client, QString sceneId, Clock& clock, TimerFactory& timers)
        : PeriodicProgressReporter(timers), client_(std::move(client)), sceneId_(std::move(sceneId)), clock_(clock) {}
    QCoro::Task<void> saveActivity(int durationSeconds, int positionSeconds, double playDuration);

    std::shared_ptr<StashClient> client_;
    QString sceneId_;
    Clock& clock_;
    std::optional<qint64> lastReportAt_;  // ms since the epoch
    // Read only once lastReportAt_ is set, so the starting value never adds play time.
    bool lastPaused_ = true;
};

// The reporter of file sources: the local progress store and the peer-sync
// store, with the watched views invalidated when the item's standing
// changes.
struct LocalProgressParts {
    // Called without a check and must therefore be set. The other members may be empty, and their
    // step is then skipped. It is asked again on each use, so the answer may change during
    // playback.
    std::function<ItemRef()> currentRef;
    std::shared_ptr<PlaybackProgressStore> store;
    std::shared_ptr<PeerSyncStore> peerSync;
    // No key for an item means that peer sync is left out for it.
    std::function<std::optional<QString>(const ItemRef&)> syncKeyFor;
    std::function<void()> notifyLocalMutation;
    std::function<QCoro::Task<void>(ItemRef)> invalidateWatched;
};

// Derived from the stored position and duration on each request and not stored itself.
enum class LocalStanding { watched, inProgress, notStarted };

class LocalProgressReporter final : public PeriodicProgressReporter {
public:
    static std::shared_ptr<LocalProgressReporter> create(LocalProgressParts parts, Clock& clock = Clock::system(),
                                                         TimerFactory& timers = TimerFactory::system());
    LocalStanding standing() const;

protected:
    QCoro::Task<void> sendProgress(int durationSeconds, bool paused, int positionSeconds) override;
    QCoro::Task<void> sendStopped(int durationSeconds, int positionSeconds) override;
    // Nothing to send: the stored position alone makes standing answer watched once it reaches the
    // mark.
    QCoro::Task<void> sendWatched() override { co_return; }

private:
    LocalProgressReporter(LocalProgressParts parts, Clock& clock, TimerFactory& timers)
        : PeriodicProgressReporter(timers), parts_(std::move(parts)), clock_(clock) {}
    // Whether the standing changed.
    QCoro::Task<bool> store(int positionSeconds, int durationSeconds);

    LocalProgressParts parts_;
    Clock& clock_;
};

}  // namespace tavro
