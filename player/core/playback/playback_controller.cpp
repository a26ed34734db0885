/*
 * Turns a playback plan into a playable source: a direct file URL, or a server streaming session
 * whose playlist has become ready. On the HLS path a session is started, recorded as owned, polled
 * until it can play, and then matched to the file's timeline. One completer, read when open()
 * begins, is handed down so that each step can tell whether the playback was ended meanwhile. Once
 * a session is owned, a failure ends it on the server before the error goes on. Concurrent ends of
 * one session share a single request through endingSessions_.
 */
#include "player/core/playback/playback_controller.h"

#include "player/core/logging/log_line.h"
#include "player/domain/duration_text.h"
#include "graphql_documents.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {


namespace {

// A whole number of seconds the server sent, within reason; none otherwise.
std::optional<qint64> wholeNumber(const Json& object, std::string_view key) {
    return jsonInt(object, key);
}

// A duration in seconds the server sent; negative, NaN or absurd values
// count as absent.
std::optional<microseconds> durationOf(const Json& object) {
    const auto seconds = jsonNumber(object, "duration");
    // NaN needs its own test, since it compares false with both bounds and would slip through to
    // llround.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 1e9) return std::nullopt;
    // Rounds to whole milliseconds before scaling: 12.3456 s becomes 12346 ms, then 12346000
    // microseconds. The upper bound keeps the product at 1e15, well inside 64 bits.
    return microseconds(std::llround(*seconds * 1000.0) * 1000);
}

}  // namespace

QCoro::Task<PlaylistResponse> httpPlaylistProbe(QString url, QMap<QString, QString> headers) {
    HttpClientRequest request;
    request.url = QUrl(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) request.headers.set(it.key().toUtf8(), it.value().toUtf8());
    // A playlist that is not ready may answer with an error status; passing these through lets
    // waitForPlaylist read the status instead of handling an exception.
    for (int status = 300; status < 600; ++status) request.passThrough.insert(status);
    HttpClient client;
    const HttpClientResponse response = co_await client.send(std::move(request));
    co_return PlaylistResponse{response.status, response.body};
}

// Grows by 750 ms per attempt within the clamp: attempt 2 gives (1 * 1.5 + 1) * 500 = 1250, while
// attempt 5 gives 3500 and is cut to 3000. Attempts count from 1.
std::chrono::milliseconds PlaybackController::retryDelay(int attempt) {
    const double ms = ((attempt - 1) * 1.5 + 1) * 500;
    return std::chrono::milliseconds(std::clamp(static_cast<qint64>(ms), qint64(500), qint64(3000)));
}

std::shared_ptr<PlaybackController> PlaybackController::create(std::shared_ptr<TavroClient> client, bool relayed,
                                                               std::shared_ptr<StreamUrls> urls, Options options) {
    // The constructor is private, so make_shared cannot be used. The object has to live in a
    // shared_ptr, because its coroutines call shared_from_this().
    return std::shared_ptr<PlaybackController>(
        new PlaybackController(std::move(client), relayed, std::move(urls), std::move(options)));
}

PlaybackController::PlaybackController(std::shared_ptr<TavroClient> client, bool relayed,
                                       std::shared_ptr<StreamUrls> urls, Options options)
    : SessionOwningTransport(options.timers ? *options.timers : TimerFactory::system()),
      client_(std::move(client)),
      relayed_(relayed),
      urls_(std::move(urls)),
      probe_(options.probe ? std::move(options.probe) : PlaylistProbe(&httpPlaylistProbe)),
      delay_(std::move(options.delay)) {
    if (!delay_) {
        // A plain pointer into the controller, so the delay must not outlive it. Capturing a
        // shared_ptr to the controller here would form a cycle through delay_.
        TimerFactory* timers = &timers_;
        delay_ = [timers](std::chrono::milliseconds wait) -> QCoro::Task<void> { co_await timers->sleep(wait); };
    }
}

QCoro::Task<PlaybackSource> PlaybackController::open(PlaybackPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                                     microseconds startAt, std::optional<microseconds> total) {
    // Keeps the controller alive while this coroutine is suspended, even if the caller drops its
    // pointer.
    auto self = shared_from_this();
    // Read once, before the first await, so that all steps of this open look at the same
    // completer.
    const Completer ended = ended_.current();
    if (std::holds_alternative<DirectPlayPlan>(plan)) {
        auto urls = urls_;
        const ResolvedSource direct = co_await raceEnded(urls->directPlay(fileId), ended);
        checkNotEnded(ended);
        logLine(QStringLiteral("[PlaybackController] Direct play for file_id=") + fileId);
        // startAt plays no part on this path: the timeline has offset zero. The session id and
        // rung stay empty, as no server session exists.
        co_return PlaybackSource{direct.url, direct.headers, StreamTimeline{microseconds(0), total}, false, true,
                                 std::nullopt, std::nullopt};
    }
    // This outer race lets the caller return on an end even while the start request is pending.
    // openHls holds its own self and ended, so it can still deal with a session that arrives late.
    co_return co_await raceEnded(
        openHls(std::get<HlsPlan>(plan), std::move(fileId), std::move(setLoadingStep), startAt, total, ended), ended);
}

// Returns the session object of the answer. It is certain to carry a sessionId text, which openHls
// dereferences without a further test.
QCoro::Task<Json> PlaybackController::startStreamingSession(const HlsPlan& plan, QString fileId, microseconds startAt,
                                                            Completer ended) {
    checkNotEnded(ended);
    Json variables = Json::object();
    variables["fileId"] = fileId.toStdString();
    variables["strategy"] = plan.strategy == HlsStrategy::copy ? "HLS_COPY" : "TRANSCODE";
    std::optional<qint64> maxBitrate = plan.rung.maxBitrate;
    std::optional<int> maxHeight = plan.rung.maxHeight;
    // The caps also fill in absent limits: 8000 kbps or no limit becomes 3000, while 1500 stays
    // 1500. They apply to copy and transcode alike.
    if (relayed_) {
        maxBitrate = std::min(maxBitrate.value_or(relayedMaxBitrateKbps), relayedMaxBitrateKbps);
        maxHeight = std::min(maxHeight.value_or(relayedMaxHeight), relayedMaxHeight);
    }
    if (maxBitrate) variables["maxBitrate"] = *maxBitrate;
    if (maxHeight) variables["maxHeight"] = *maxHeight;
    const qint64 startSeconds = std::chrono::duration_cast<std::chrono::seconds>(startAt).count();
    // Part seconds are cut off, so 90.7 s is sent as 90. A start below one second, or one that
    // does not fit an int, is left out of the request.
    if (startSeconds >= 1 && startSeconds <= std::numeric_limits<int>::max()) variables["startPosition"] = startSeconds;
    variables["playlistMode"] = "FULL";

    // Not raced with the end: a session the server starts is always owned,
    // so that an end during the request still ends it.
    auto client = client_;
    Json data;
    std::exception_ptr failure;
    try {
        data = co_await client->request(gql::startStreamingSessionDocument(), variables);
    } catch (const SourceException& e) {
        qWarning().noquote() << QStringLiteral("[PlaybackController] Failed to start streaming session: ") +
                                    e.logText();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    const auto it = data.find("startStreamingSession");
    if (it == data.end() || !it->is_object() || !jsonText(*it, "sessionId"))
        throw std::runtime_error("No session data returned from server");
    co_return *it;
}

QCoro::Task<PlaybackSource> PlaybackController::openHls(HlsPlan plan, QString fileId, SetLoadingStep setLoadingStep,
                                                        microseconds startAt, std::optional<microseconds> total,
                                                        Completer ended) {
    auto self = shared_from_this();
    checkNotEnded(ended);
    if (setLoadingStep) setLoadingStep(LoadingStep{LoadingStepKind::startingStream, 0, 0, 0});
    const Json answer = co_await startStreamingSession(plan, fileId, startAt, ended);
    const QString sessionId = *jsonText(answer, "sessionId");
    // Must come before the first check that can throw. endOwned() ignores ids that are not in this
    // set, so a session whose playback ended during the request would otherwise keep running on
    // the server.
    ownedSessions_.insert(sessionId);

    // The cleanup has to await, and co_await is not allowed inside a catch handler, so the
    // exception is kept and handled after the block.
    std::exception_ptr failure;
    try {
        checkNotEnded(ended);
        // Set only after the check above, so an open that was already ended does not replace the
        // id sessionFile() uses.
        currentSessionId_ = sessionId;
        logLine(QStringLiteral("[PlaybackController] HLS session started: ") + sessionId);
        const bool full = jsonText(answer, "playlistMode") == QStringLiteral("FULL");
        // A total given by the caller wins; the server's duration only fills the gap.
        if (!total) total = durationOf(answer);
        const auto maxBitrate = wholeNumber(answer, "maxBitrate");
        auto maxHeight = wholeNumber(answer, "maxHeight");
        // A height too large for int is dropped before the cast and counts as unknown.
        const auto rung = effectiveRungLabel(
            maxBitrate, maxHeight && *maxHeight <= std::numeric_limits<int>::max()
                            ? std::optional<int>(static_cast<int>(*maxHeight))
                            : std::nullopt);
        const ResolvedSource playlist = urls_->hls(sessionId);
        logLine(QStringLiteral("[PlaybackController] HLS URL: ") + playlist.url);
        const bool complete = co_await waitForPlaylist(playlist, setLoadingStep, ended);
        checkNotEnded(ended);
        // Takes both the server's word and an end marker in the playlist itself; either one
        // missing makes it a window.
        const bool whole = full && complete;
        if (full && !complete)
            logLine(QStringLiteral("[PlaybackController] Session ") + sessionId +
                    QStringLiteral(" answered FULL but its playlist does not end; treating it as a window at ") +
                    durationText(startAt));
        microseconds offset{0};
        // A whole playlist starts at zero. A window that was announced as FULL is placed at the
        // requested start, any other at the server's own startPosition: an answer of 600 gives an
        // offset of 600 s, and a missing, zero or out-of-range value leaves 0.
        if (!whole) {
            if (full) {
                offset = startAt;
            } else {
                const auto start = wholeNumber(answer, "startPosition");
                if (start && *start > 0 && *start < 1'000'000'000) offset = std::chrono::seconds(*start);
            }
        }
        co_return PlaybackSource{playlist.url, playlist.headers, StreamTimeline{offset, total}, whole, whole,
                                 sessionId, rung};
    } catch (...) {
        failure = std::current_exception();
    }
    // Left alone after an end, or once another open has stored its own id.
    if (!ended.isCompleted() && currentSessionId_ == sessionId) currentSessionId_.reset();
    // endOwned() logs a failed end request without throwing it, so the caller still gets the
    // original failure.
    co_await endOwned(sessionId);
    std::rethrow_exception(failure);
}

QCoro::Task<bool> PlaybackController::waitForPlaylist(ResolvedSource playlist, SetLoadingStep setLoadingStep,
                                                      Completer ended) {
    auto self = shared_from_this();
    auto step = [&setLoadingStep](LoadingStep value) {
        if (setLoadingStep) setLoadingStep(value);
    };
    // If no probe succeeds, the waits alone add up to 500 + 1250 + 2000 + 2750 + 16 * 3000 = 54500
    // ms.
    for (int attempt = 1; attempt <= maxPlaylistAttempts; ++attempt) {
        checkNotEnded(ended);
        std::optional<PlaylistResponse> response;
        std::exception_ptr failure;
        try {
            auto probe = probe_;
            response = co_await raceEnded(probe(playlist.url, playlist.probeHeaders), ended);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // An end leaves the loop at once; any other probe failure only uses up an attempt.
            if (ended.isCompleted()) std::rethrow_exception(failure);
            qWarning().noquote() << QStringLiteral("[PlaybackController] Playlist probe failed (attempt %1/%2): ")
                                            .arg(attempt)
                                            .arg(maxPlaylistAttempts) +
                                        describeException(failure);
            step(LoadingStep{LoadingStepKind::startingTranscode, 0, attempt, maxPlaylistAttempts});
        } else {
            checkNotEnded(ended);
            if (response->status == 200) {
                // Segments are counted as occurrences of ".ts" in the text. Below three, the count
                // becomes a percentage for the loading step: one gives 33, two give 67.
                const auto segments = response->body.count(".ts");
                if (segments >= 3) co_return response->body.contains("#EXT-X-ENDLIST");
                step(LoadingStep{LoadingStepKind::preparingStream,
                                 static_cast<int>(std::lround(static_cast<double>(segments) / 3.0 * 100.0)), 0, 0});
            } else {
                step(LoadingStep{LoadingStepKind::startingTranscode, 0, attempt, maxPlaylistAttempts});
            }
        }
        auto delay = delay_;
        co_await raceEnded(delay(retryDelay(attempt)), ended);
    }
    throw std::runtime_error("Playlist not ready after maximum retry attempts");
}

QCoro::Task<void> PlaybackController::endOwned(QString sessionId) {
    auto self = shared_from_this();
    // Has to be tested before ownership: the first caller has already taken the id out of
    // ownedSessions_, so a second one would otherwise return before the session has ended.
    if (auto it = endingSessions_.find(sessionId); it != endingSessions_.end()) {
        // Copied, because the map entry is erased before the completer completes.
        const Completer inFlight = it->second;
        co_await inFlight.future();
        co_return;
    }
    // Erasing claims the id, so the end request is sent once. Nothing suspends between here and
    // the entry in endingSessions_, so a later caller finds one or the other.
    if (!ownedSessions_.erase(sessionId)) co_return;
    logLine(QStringLiteral("[PlaybackController] Terminating HLS session: ") + sessionId);
    const Completer done;
    endingSessions_[sessionId] = done;
    std::exception_ptr failure;
    Json variables = Json::object();
    variables["sessionId"] = sessionId.toStdString();
    try {
        auto client = client_;
        co_await client->request(gql::endStreamingSessionDocument(), variables);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[PlaybackController] Could not end session ") + sessionId +
                                    QStringLiteral(": ") + describeException(failure);
    // Reached after a failed request too, or the waiters would hang. The entry goes first, so that
    // a resumed waiter does not find a finished end.
    endingSessions_.erase(sessionId);
    done.complete();
}

QCoro::Task<void> PlaybackController::endsInFlight() {
    // Copied first, since endOwned() erases map entries while this is suspended, which would break
    // the iteration. Ends that start later are not waited for.
    std::vector<Completer> running;
    for (const auto& [id, done] : endingSessions_) running.push_back(done);
    for (const auto& done : running) co_await done.future();
}

std::optional<ResolvedSource> PlaybackController::sessionFile(const QString& name) {
    // Empty until an HLS session has started, and again after an open failed without being ended.
    if (!currentSessionId_) return std::nullopt;
    return urls_->hlsFile(*currentSessionId_, name);
}

}  // namespace tavro
