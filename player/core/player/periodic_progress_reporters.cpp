/*
 * Turns the player's timer ticks, state changes and jumps into progress reports, and sends them to
 * Jellyfin, Plex, Stash or the local stores. Every trigger ends in report, which reads the
 * position, calls the subclass's sendProgress and then, at most once, sendWatched. dispose ends
 * the triggers and queues sendStopped behind the latest tracked send. Send failures are logged in
 * guarded and do not reach the player.
 */
#include "player/core/player/periodic_progress_reporters.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

std::chrono::microseconds micros(std::chrono::milliseconds value) {
    return std::chrono::duration_cast<std::chrono::microseconds>(value);
}

}  // namespace

// ---- Periodic -----------------------------------------------------------------

PeriodicProgressReporter::~PeriodicProgressReporter() {
    // Ends the subscriptions only. No stop report goes out from here, since shared_from_this no
    // longer works in a destructor; dispose has to be called earlier for that.
    if (endPlaying_) endPlaying_();
    if (endPosition_) endPosition_();
}

void PeriodicProgressReporter::start(std::shared_ptr<ProgressSubject> player, QString, QString) {
    // A second start would otherwise leave the earlier subscriptions running beside the new ones.
    stopSync();
    // The callbacks hold weak pointers, so neither the timer nor the player's subscriptions keep
    // the reporter alive, and a late callback finds nothing to do.
    std::weak_ptr<PeriodicProgressReporter> weak = shared_from_this();
    std::weak_ptr<ProgressSubject> target = player;
    auto fire = [weak, target] {
        if (auto self = weak.lock()) spawnGuarded(QStringLiteral("progress report"), self->report(target));
    };
    timer_ = timers_.periodic(period, fire);
    endPlaying_ = player->onPlayingChanged([fire](bool) { fire(); });
    // Forgets the position of an earlier start, so the first position of this one is never taken
    // for a jump.
    lastPosition_.reset();
    endPosition_ = player->onPosition([weak, fire](std::chrono::milliseconds position) {
        auto self = weak.lock();
        if (!self) return;
        const auto last = self->lastPosition_;
        self->lastPosition_ = position;
        // Measured between neighbouring position updates, in either direction. Going from 10 s to
        // 10.25 s is ordinary playback; from 10 s to 14 s, or back to 6 s, is 4 s and reports at
        // once. Exactly 3 s does not.
        if (last && std::chrono::abs(position - *last) > jump) fire();
    });
}

// Sends a report right away, outside the timer, and finishes only when its sends have ended. The
// player parameter keeps the subject alive meanwhile.
QCoro::Task<void> PeriodicProgressReporter::save(std::shared_ptr<ProgressSubject> player, QString, QString) {
    co_await report(player);
}

void PeriodicProgressReporter::stopSync() {
    timer_.reset();
    // The member is emptied before its callback runs, so calling stopSync again, even from within
    // that callback, does not end a subscription twice.
    if (auto end = std::exchange(endPlaying_, {})) end();
    if (auto end = std::exchange(endPosition_, {})) end();
}

bool PeriodicProgressReporter::isWatched(const ProgressSubject& player) const {
    return isWatchedAt(micros(player.position()), micros(player.duration()), timeline_);
}

QCoro::Task<void> PeriodicProgressReporter::guarded(QCoro::Task<void> send) {
    std::exception_ptr failure;
    try {
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[Progress] Could not report progress: ") + describeException(failure);
}

QCoro::Task<void> PeriodicProgressReporter::report(std::weak_ptr<ProgressSubject> target) {
    // Holds the reporter across the awaits below, because the callbacks that start a report keep
    // only weak pointers.
    auto self = shared_from_this();
    auto player = target.lock();
    if (!player) co_return;
    const auto pair = resolveSync(micros(player->position()), micros(player->duration()), timeline_);
    // Without a valid position and duration nothing is sent, and lastReport_ keeps the earlier
    // numbers for the stop.
    if (!pair || disposed_) co_return;
    // Recorded before the send, so a dispose during the request already stops at this position.
    lastReport_ = pair;
    const bool paused = !player->playing();
    Completer sent;
    // Published before the await so that dispose can wait for this send. It relies on copies of a
    // Completer sharing one completion.
    lastSend_ = sent;
    co_await guarded(sendProgress(pair->durationSeconds, paused, pair->positionSeconds));
    // Reached even when the send failed, because guarded swallows the exception. If it were
    // skipped, a stop waiting on this completer would never go out.
    sent.complete();
    // Checked again after the await, since the reporter may have been disposed or another report
    // may have sent the mark meanwhile. The player's current position decides here, not the one
    // just reported.
    if (disposed_ || watchedSent_ || !isWatched(*player)) co_return;
    // Set before the request, so overlapping reports cannot send the mark twice. A failed one is
    // not tried again.
    watchedSent_ = true;
    Completer watched;
    lastSend_ = watched;
    co_await guarded(sendWatched());
    watched.complete();
}

void PeriodicProgressReporter::dispose() {
    if (disposed_) return;
    // Set first, so a report that is waiting on its send sees it and does not go on to the watched
    // mark.
    disposed_ = true;
    stopSync();
    // With no valid report there are no numbers to stop with, so the server hears nothing.
    if (!lastReport_ || stopSent_) return;
    stopSent_ = true;
    // The task owns the reporter and copies of the numbers, so the stop still goes out after the
    // caller has dropped its last pointer.
    auto self = shared_from_this();
    const SyncPair last = *lastReport_;
    const Completer previous = lastSend_;
    // The stop never overtakes the report in flight.
    spawnGuarded(QStringLiteral("progress stop"), [self, last, previous]() -> QCoro::Task<void> {
        co_await previous.future();
        co_await self->guarded(self->sendStopped(last.durationSeconds, last.positionSeconds));
    });
}

// ---- Jellyfin ------------------------------------------------------------------

std::shared_ptr<JellyfinProgressReporter> JellyfinProgressReporter::create(std::shared_ptr<JellyfinClient> client,
                                                                           QString itemId, QString mediaSourceId,
                                                                           std::function<QString()> playMethod,
                                                                           QString playSessionId, TimerFactory& timers) {
    // Uses new because std::make_shared cannot reach the private constructor. The shared pointer
    // is required: the base class calls shared_from_this.
    return std::shared_ptr<JellyfinProgressReporter>(new JellyfinProgressReporter(
        std::move(client), std::move(itemId), std::move(mediaSourceId), std::move(playMethod), std::move(playSessionId),
        timers));
}

JellyfinProgressReporter::JellyfinProgressReporter(std::shared_ptr<JellyfinClient> client, QString itemId,
                                                   QString mediaSourceId, std::function<QString()> playMethod,
                                                   QString playSessionId, TimerFactory& timers)
    : PeriodicProgressReporter(timers),
      client_(std::move(client)),
      itemId_(std::move(itemId)),
      mediaSourceId_(std::move(mediaSourceId)),
      playMethod_(std::move(playMethod)),
      playSessionId_(std::move(playSessionId)) {}

Json JellyfinProgressReporter::body(int positionSeconds, std::optional<bool> paused) const {
    Json body = Json::object();
    body["ItemId"] = itemId_.toStdString();
    body["MediaSourceId"] = mediaSourceId_.toStdString();
    body["PlaySessionId"] = playSessionId_.toStdString();
    // A tick is 100 ns, so 90 s becomes 900,000,000. The widening comes before the multiplication
    // because a 32-bit int would overflow from 215 s on.
    body["PositionTicks"] = static_cast<qint64>(positionSeconds) * 10'000'000LL;
    // Asked anew for each request, so a play method that changes during playback is reported as it
    // stands then.
    body["PlayMethod"] = (playMethod_ ? playMethod_() : QStringLiteral("DirectPlay")).toStdString();
    body["CanSeek"] = true;
    // The stop passes no paused state, and the field is then left out of the body.
    if (paused) body["IsPaused"] = *paused;
    return body;
}

QCoro::Task<void> JellyfinProgressReporter::sendProgress(int, bool paused, int positionSeconds) {
    auto client = client_;
    // Set before the request: a failed first report is not sent as a start
    // again.
    const bool wasStarted = std::exchange(started_, true);
    co_await client->send(QByteArrayLiteral("POST"), wasStarted ? QStringLiteral("/Sessions/Playing/Progress") : QStringLiteral("/Sessions/Playing"),
                          body(positionSeconds, paused));
}

QCoro::Task<void> JellyfinProgressReporter::sendStopped(int, int positionSeconds) {
    auto client = client_;
    co_await client->send(QByteArrayLiteral("POST"), QStringLiteral("/Sessions/Playing/Stopped"), body(positionSeconds, std::nullopt));
}

QCoro::Task<void> JellyfinProgressReporter::sendWatched() {
    auto client = client_;
    // Encoded so that an id with reserved characters stays a single path segment.
    const QString path = QStringLiteral("/UserPlayedItems/") + QString::fromLatin1(QUrl::toPercentEncoding(itemId_));
    QueryItems query;
    query.emplace_back(QStringLiteral("userId"), client->userId());
    co_await client->send(QByteArrayLiteral("POST"), path, std::nullopt, query);
}

// ---- Plex -----------------------------------------------------------------------

std::shared_ptr<PlexProgressReporter> PlexProgressReporter::create(std::shared_ptr<PlexServerClient> client,
                                                                   QString ratingKey, TimerFactory& timers) {
    return std::shared_ptr<PlexProgressReporter>(new PlexProgressReporter(std::move(client), std::move(ratingKey), timers));
}

// All three Plex states share this request. Times go out in milliseconds, so 90 s is sent as
// "90000"; the widening to 64 bits keeps long values from overflowing.
QCoro::Task<void> PlexProgressReporter::timeline(QString state, int positionSeconds, int durationSeconds) {
    auto client = client_;
    QueryItems query;
    query.emplace_back(QStringLiteral("ratingKey"), ratingKey_);
    query.emplace_back(QStringLiteral("key"), QStringLiteral("/library/metadata/") + ratingKey_);
    query.emplace_back(QStringLiteral("state"), state);
    query.emplace_back(QStringLiteral("time"), QString::number(qint64(positionSeconds) * 1000));
    query.emplace_back(QStringLiteral("duration"), QString::number(qint64(durationSeconds) * 1000));
    co_await client->ping(QStringLiteral("/:/timeline"), query);
}

QCoro::Task<void> PlexProgressReporter::sendProgress(int durationSeconds, bool paused, int positionSeconds) {
    co_await timeline(paused ? QStringLiteral("paused") : QStringLiteral("playing"), positionSeconds, durationSeconds);
}

QCoro::Task<void> PlexProgressReporter::sendStopped(int durationSeconds, int positionSeconds) {
    co_await timeline(QStringLiteral("stopped"), positionSeconds, durationSeconds);
}

QCoro::Task<void> PlexProgressReporter::sendWatched() {
    auto client = client_;
    QueryItems query;
    query.emplace_back(QStringLiteral("identifier"), QStringLiteral("com.plexapp.plugins.library"));
    // Here "key" is the bare rating key, while the timeline request puts the full metadata path
    // under that name.
    query.emplace_back(QStringLiteral("key"), ratingKey_);
    co_await client->ping(QStringLiteral("/:/scrobble"), query);
}

// ---- Stash ----------------------------------------------------------------------

std::shared_ptr<StashProgressReporter> StashProgressReporter::create(std::shared_ptr<StashClient> client, QString sceneId,
                                                                     Clock& clock, TimerFactory& timers) {
    return std::shared_ptr<StashProgressReporter>(new StashProgressReporter(std::move(client), std::move(sceneId), clock, timers));
}

// A duration of zero or less never counts as finished, which also guards the division, so the
// position is then saved as it is. playDuration is the play time in seconds to pass along with
// this save.
QCoro::Task<void> StashProgressReporter::saveActivity(int durationSeconds, int positionSeconds, double playDuration) {
    auto client = client_;
    // A position at the watched mark or past it saves 0: the scene counts as
    // finished, resumes from its start and leaves Continue Watching.
    const bool finished = durationSeconds > 0 && double(positionSeconds) / durationSeconds >= kWatchedThreshold;
    Json variables = Json::object();
    variables["id"] = sceneId_.toStdString();
    variables["resume_time"] = finished ? 0.0 : static_cast<double>(positionSeconds);
    variables["playDuration"] = playDuration;
    co_await client->query(kStashSaveActivity, variables);
}

QCoro::Task<void> StashProgressReporter::sendProgress(int durationSeconds, bool paused, int positionSeconds) {
    const qint64 now = clock_.nowMs();
    // Counts the time since the previous report only if the player was playing at that report.
    // Playing at 0 s, paused at 10 s and playing again at 40 s gives 0, 10 and 0 seconds: the
    // pause adds nothing.
    const double played = lastReportAt_ && !lastPaused_ ? static_cast<double>(now - *lastReportAt_) / 1000.0 : 0.0;
    // Both fields change before the await, so a report that starts during the request measures
    // from this one and counts no time twice.
    lastReportAt_ = now;
    lastPaused_ = paused;
    co_await saveActivity(durationSeconds, positionSeconds, played);
}

QCoro::Task<void> StashProgressReporter::sendStopped(int durationSeconds, int positionSeconds) {
    co_await saveActivity(durationSeconds, positionSeconds, 0.0);
}

QCoro::Task<void> StashProgressReporter::sendWatched() {
    co_await stashAddPlay(client_, sceneId_);
}

// ---- Local ----------------------------------------------------------------------

std::shared_ptr<LocalProgressReporter> LocalProgressReporter::create(LocalProgressParts parts, Clock& clock,
                                                                     TimerFactory& timers) {
    return std::shared_ptr<LocalProgressReporter>(new LocalProgressReporter(std::move(parts), clock, timers));
}

// A peer-sync record, where one exists, decides alone; the local store is asked only without one.
// Below the watched mark, 30 s is the first position that counts as in progress and 29 s still
// means not started. An unknown or zero duration can never give watched.
LocalStanding LocalProgressReporter::standing() const {
    const ItemRef ref = parts_.currentRef();
    const auto key = parts_.syncKeyFor ? parts_.syncKeyFor(ref) : std::nullopt;
    if (key && parts_.peerSync) {
        if (const auto record = parts_.peerSync->watchRecord(*key)) {
            if (record->watched) return LocalStanding::watched;
            const int duration = record->durationSeconds.value_or(0);
            const int position = record->positionSeconds.value_or(0);
            if (duration >= 1 && static_cast<double>(position) / duration >= kWatchedThreshold)
                return LocalStanding::watched;
            return position > 29 ? LocalStanding::inProgress : LocalStanding::notStarted;
        }
    }
    const auto local = parts_.store ? parts_.store->get(progressKey(ref)) : std::nullopt;
    if (!local) return LocalStanding::notStarted;
    if (local->durationSeconds > 0 &&
        static_cast<double>(local->positionSeconds) / local->durationSeconds >= kWatchedThreshold)
        return LocalStanding::watched;
    return local->positionSeconds > 29 ? LocalStanding::inProgress : LocalStanding::notStarted;
}

QCoro::Task<bool> LocalProgressReporter::store(int positionSeconds, int durationSeconds) {
    // Taken before either store is written, because the result compares it with the standing
    // afterwards.
    const LocalStanding before = standing();
    const ItemRef ref = parts_.currentRef();
    // Every kind other than an episode is recorded as a movie.
    if (parts_.store)
        recordLocalProgress(*parts_.store, ref, ref.kind == ItemKind::episode ? QStringLiteral("episode") : QStringLiteral("movie"),
                            std::chrono::seconds(positionSeconds), std::chrono::seconds(durationSeconds), clock_.now());
    const auto key = parts_.syncKeyFor ? parts_.syncKeyFor(ref) : std::nullopt;
    if (key && parts_.peerSync) {
        auto peerSync = parts_.peerSync;
        co_await peerSync->recordProgress(*key, durationSeconds, clock_.nowMs(), positionSeconds, kWatchedThreshold);
        // Comes after the awaited write, so whoever is notified can already find the new record.
        if (parts_.notifyLocalMutation) parts_.notifyLocalMutation();
    }
    co_return standing() != before;
}

QCoro::Task<void> LocalProgressReporter::sendProgress(int durationSeconds, bool, int positionSeconds) {
    // Most reports leave the standing as it was, so the views are refreshed only when it moves,
    // for instance from 29 s to 30 s.
    if (co_await store(positionSeconds, durationSeconds) && parts_.invalidateWatched)
        co_await parts_.invalidateWatched(parts_.currentRef());
}

QCoro::Task<void> LocalProgressReporter::sendStopped(int durationSeconds, int positionSeconds) {
    // The result is dropped on purpose of the next line: a stop refreshes the views even when the
    // standing is unchanged.
    co_await store(positionSeconds, durationSeconds);
    if (parts_.invalidateWatched) co_await parts_.invalidateWatched(parts_.currentRef());
}

}  // namespace tavro
