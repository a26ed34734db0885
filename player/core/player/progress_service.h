#pragma once

// The own server's progress reporter: every 10 s a GraphQL progress mutation,
// at most one per 10 s, and one-shot reports for downloaded copies and casts.
#include "player/core/player/progress_reporter.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/foundation/async/clock.h"

#include <memory>

namespace tavro {

class ProgressService : public ProgressReporter, public std::enable_shared_from_this<ProgressService> {
public:
    static constexpr std::chrono::seconds period{10};

    static std::shared_ptr<ProgressService> create(std::shared_ptr<TavroClient> client,
                                                   Clock& clock = Clock::system(),
                                                   TimerFactory& timers = TimerFactory::system());

    // "movie" or "episode" start the timer of that kind; anything else
    // nothing.
    void start(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) override;
    // One sync now, within the 10 s spacing.
    QCoro::Task<void> save(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) override;
    void stopSync() override;
    bool isWatched(const ProgressSubject& player) const override;
    // Stops the timer; a position the 10 s spacing held back is sent once.
    void dispose() override;

    // One report now, without the spacing (downloaded copies, casting); false
    // for invalid numbers or a failed mutation.
    QCoro::Task<bool> syncMoviePosition(QString movieId, std::chrono::microseconds position,
                                        std::chrono::microseconds duration);
    QCoro::Task<bool> syncEpisodePosition(QString episodeId, std::chrono::microseconds position,
                                          std::chrono::microseconds duration);

private:
    ProgressService(std::shared_ptr<TavroClient> client, Clock& clock, TimerFactory& timers)
        : client_(std::move(client)), clock_(clock), timers_(timers) {}

    QCoro::Task<void> sync(std::weak_ptr<ProgressSubject> player, QString id, bool episode);
    QCoro::Task<bool> mutation(QString id, SyncPair pair, bool episode);
    QCoro::Task<bool> syncPosition(QString id, std::chrono::microseconds position, std::chrono::microseconds duration,
                                   bool episode);

    std::shared_ptr<TavroClient> client_;
    Clock& clock_;
    TimerFactory& timers_;
    std::unique_ptr<Timer> timer_;
    std::optional<qint64> lastSentAt_;  // monotonic ms
    struct Pending {
        QString id;
        SyncPair pair;
        bool episode = false;
    };
    std::optional<Pending> pending_;
};

}  // namespace tavro
