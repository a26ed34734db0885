/*
 * Sends how far a movie or an episode has been watched to the server as a GraphQL mutation. Timer
 * ticks and explicit saves meet in sync, which reads the player, checks the numbers and sends no
 * more often than once a period; numbers that come too early wait in pending_ until a later sync
 * replaces or outdates them, or dispose sends them. syncMoviePosition and syncEpisodePosition take
 * the caller's numbers to mutation past the spacing and pending_. The service must be owned by a
 * shared_ptr, as create makes it, because its coroutines hold on to it with shared_from_this.
 */
#include "player/core/player/progress_service.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

const char* const kProgressFragment =
    "fragment ProgressFragment on Progress {\n  positionSeconds\n  durationSeconds\n  percentage\n  watched\n"
    "  lastWatchedAt\n  __typename\n}";

// %1 becomes Episode or Movie and %2 the id's name; the dollar sign before %2 stays, so an episode
// gives UpdateEpisodeProgress($episodeId: ID!, ...). The fragment is appended because the spread
// ...ProgressFragment needs its definition in the same document.
QString updateDocument(bool episode) {
    const QString kind = episode ? QStringLiteral("Episode") : QStringLiteral("Movie");
    const QString id = episode ? QStringLiteral("episodeId") : QStringLiteral("movieId");
    return QStringLiteral("mutation Update%1Progress($%2: ID!, $positionSeconds: Int!, $durationSeconds: Int) {\n"
                          "  update%1Progress(%2: $%2, positionSeconds: $positionSeconds, "
                          "durationSeconds: $durationSeconds) {\n    ...ProgressFragment\n    __typename\n  }\n"
                          "  __typename\n}\n\n")
               .arg(kind, id) +
           QString::fromLatin1(kProgressFragment);
}

QString kindName(bool episode) {
    return episode ? QStringLiteral("episode") : QStringLiteral("movie");
}

// Cuts toward zero: 1.9 s gives 1 and -0.5 s gives 0. Used for log lines; the numbers sent come
// from resolveSync.
qint64 wholeSeconds(std::chrono::microseconds value) {
    return std::chrono::duration_cast<std::chrono::seconds>(value).count();
}

std::chrono::microseconds micros(std::chrono::milliseconds value) {
    return std::chrono::duration_cast<std::chrono::microseconds>(value);
}

}  // namespace

std::shared_ptr<ProgressService> ProgressService::create(std::shared_ptr<TavroClient> client, Clock& clock,
                                                         TimerFactory& timers) {
    return std::shared_ptr<ProgressService>(new ProgressService(std::move(client), clock, timers));
}

void ProgressService::start(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) {
    const bool episode = mediaType == u"episode";
    if (!episode && mediaType != u"movie") return;
    timer_.reset();
    // Weak on both sides: timer_ belongs to the service, so a strong reference in its callback
    // would keep the service alive through itself, and the player may be released while the timer
    // still runs. A tick that finds either gone does nothing.
    std::weak_ptr<ProgressService> weak = shared_from_this();
    std::weak_ptr<ProgressSubject> target = player;
    timer_ = timers_.periodic(period, [weak, target, itemId, episode] {
        auto self = weak.lock();
        if (!self || target.expired()) return;
        spawnGuarded(QStringLiteral("progress sync"), self->sync(target, itemId, episode));
    });
}

QCoro::Task<void> ProgressService::save(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) {
    const bool episode = mediaType == u"episode";
    if (!episode && mediaType != u"movie") co_return;
    co_await sync(player, std::move(itemId), episode);
}

// Leaves pending_ alone, so numbers held back before are still sent by dispose.
void ProgressService::stopSync() {
    timer_.reset();
}

void ProgressService::dispose() {
    timer_.reset();
    // A position the spacing held back is still sent once: the last numbers
    // of a playback must reach the server.
    if (auto held = std::exchange(pending_, std::nullopt)) {
        auto self = shared_from_this();
        spawnGuarded(QStringLiteral("progress sync"), [self, held = *held]() -> QCoro::Task<void> {
            co_await self->mutation(held.id, held.pair, held.episode);
        });
    }
}

bool ProgressService::isWatched(const ProgressSubject& player) const {
    return isWatchedAt(micros(player.position()), micros(player.duration()), timeline_);
}

QCoro::Task<void> ProgressService::sync(std::weak_ptr<ProgressSubject> target, QString id, bool episode) {
    auto self = shared_from_this();
    auto player = target.lock();
    if (!player) co_return;
    const auto position = micros(player->position());
    const auto duration = micros(player->duration());
    const auto pair = resolveSync(position, duration, timeline_);
    if (!pair) {
        qInfo().noquote() << QStringLiteral("[ProgressService] Skipping %1 sync: invalid position/duration "
                                            "(position=%2s, playerDuration=%3s, resolvedDuration=%4s)")
                                 .arg(kindName(episode))
                                 .arg(wholeSeconds(position))
                                 .arg(wholeSeconds(duration))
                                 .arg(wholeSeconds(timeline_.resolveDuration(duration)));
        co_return;
    }
    const qint64 now = clock_.monotonicMs();
    // With a period of 10 s and a request at 10 s, a save at 14 s is held, and the tick at 20 s
    // sends, as 10 is not less than 10. A held pair is overwritten by the next, so only the newest
    // numbers wait.
    if (lastSentAt_ && now - *lastSentAt_ < std::chrono::milliseconds(period).count()) {
        pending_ = Pending{id, *pair, episode};
        co_return;
    }
    // Set before the request, so a call made while it is in flight is spaced too, and a failed
    // request uses up the period as well. Pending numbers are older than these and are dropped.
    lastSentAt_ = now;
    pending_.reset();
    co_await mutation(id, *pair, episode);
}

QCoro::Task<bool> ProgressService::mutation(QString id, SyncPair pair, bool episode) {
    auto client = client_;
    qInfo().noquote() << QStringLiteral("[ProgressService] Syncing %1 progress: %2=%3, position=%4, duration=%5")
                             .arg(kindName(episode), episode ? QStringLiteral("episodeId") : QStringLiteral("movieId"), id)
                             .arg(pair.positionSeconds)
                             .arg(pair.durationSeconds);
    Json variables = Json::object();
    variables[episode ? "episodeId" : "movieId"] = id.toStdString();
    variables["positionSeconds"] = pair.positionSeconds;
    variables["durationSeconds"] = pair.durationSeconds;
    std::exception_ptr failure;
    bool sourceFailure = false;
    try {
        co_await client->request(updateDocument(episode), variables);
        co_return true;
    } catch (const SourceException&) {
        // Both handlers only keep the exception; the text is made below, from logText() for a
        // SourceException, logged as Error, and from describeException for the rest, logged as
        // Exception.
        sourceFailure = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const SourceException& e) {
        text = e.logText();
    } catch (...) {
        text = describeException(failure);
    }
    qWarning().noquote() << QStringLiteral("[ProgressService] %1 syncing %2 progress: ")
                                    .arg(sourceFailure ? QStringLiteral("Error") : QStringLiteral("Exception"),
                                         kindName(episode)) +
                                text;
    co_return false;
}

// Needs no player and sends at once; lastSentAt_ and pending_ stay as they are. The answer is
// false both for rejected numbers and for a failed request.
QCoro::Task<bool> ProgressService::syncPosition(QString id, std::chrono::microseconds position,
                                                std::chrono::microseconds duration, bool episode) {
    auto self = shared_from_this();
    const auto pair = resolveSync(position, duration, timeline_);
    if (!pair) {
        qInfo().noquote() << QStringLiteral("[ProgressService] Skipping %1 sync: invalid position/duration "
                                            "(position=%2s, duration=%3s)")
                                 .arg(kindName(episode))
                                 .arg(wholeSeconds(position))
                                 .arg(wholeSeconds(duration));
        co_return false;
    }
    co_return co_await mutation(id, *pair, episode);
}

QCoro::Task<bool> ProgressService::syncMoviePosition(QString movieId, std::chrono::microseconds position,
                                                     std::chrono::microseconds duration) {
    return syncPosition(std::move(movieId), position, duration, false);
}

QCoro::Task<bool> ProgressService::syncEpisodePosition(QString episodeId, std::chrono::microseconds position,
                                                       std::chrono::microseconds duration) {
    return syncPosition(std::move(episodeId), position, duration, true);
}

}  // namespace tavro
