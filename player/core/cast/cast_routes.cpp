/*
 * Builds the URLs a receiver fetches for an own-server file and reports progress of casts from
 * other sources. CastRouteResolver::resolve() first picks the LAN bridge or the server, then
 * splits by protocol: a Chromecast gets a server HLS session, other receivers a progressive
 * stream. The session id names the playlist and subtitle URLs and travels in the route so that the
 * session can be ended later. ReporterCastProgressSink is separate from this path and remembers
 * the last valid position, which its stop message needs.
 */
#include "player/core/cast/cast_routes.h"

#include "player/core/playback/playback_controller.h"
#include "graphql_documents.h"
#include "player/domain/source_exception.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace tavro {

// Rethrowing is the way to get the type back out of an exception_ptr, so `error` must hold an
// exception; an empty pointer is undefined behaviour here.
QString castErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached through the catch-all, for thrown values that match neither handler above.
    return QStringLiteral("unknown error");
}

// An unknown codec counts as not copyable. The whole name has to match, so "AVC1" passes after
// lowercasing while a longer form such as "avc1.640028" does not.
bool receiverCanCopyVideo(const std::optional<QString>& codec) {
    if (!codec) return false;
    const QString lower = codec->toLower();
    return lower == QLatin1String("h264") || lower == QLatin1String("avc") || lower == QLatin1String("avc1");
}

// "/a" becomes "/a?token=T" and "/a?x=1" becomes "/a?x=1&token=T". A second call changes nothing,
// because the result already contains "token=".
QString withMediaToken(const QString& url, const std::optional<QString>& token) {
    if (!token || url.contains(QStringLiteral("token="))) return url;
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&token=") : QStringLiteral("?token=")) + *token;
}

// For example, "/g/abc/hls/s/index.m3u8?token=T&x=1" becomes "/hls/s/index.m3u8?x=1".
QString withoutMediaCredentials(const QString& url) {
    QUrl parsed(url);
    if (!parsed.isValid()) return url;
    QUrlQuery query(parsed);
    query.removeAllQueryItems(QStringLiteral("token"));
    // A null string removes the query component altogether, so no bare "?" stays at the end of the
    // URL.
    if (query.isEmpty()) parsed.setQuery(QString());
    else parsed.setQuery(query);
    // Anchored at the start: only a leading "/g/<segment>" is cut, and a "/g/" deeper in the path
    // stays.
    static const QRegularExpression lanAccess(QStringLiteral("^/g/[^/]+"));
    // Working on the encoded path keeps an escaped slash (%2F) inside its segment, and tolerant
    // mode takes the existing percent escapes back without encoding them again.
    parsed.setPath(parsed.path(QUrl::FullyEncoded).remove(lanAccess), QUrl::TolerantMode);
    return parsed.toString(QUrl::FullyEncoded);
}

QCoro::Task<TavroCastStreamingSessionService::Started> TavroCastStreamingSessionService::start(
    QString fileId, std::chrono::microseconds startPosition, bool forceTranscode) {
    Json variables = Json::object();
    variables["fileId"] = fileId.toStdString();
    variables["strategy"] = forceTranscode ? "TRANSCODE" : "HLS_COPY";
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(startPosition).count();
    // The test is on microseconds, the value sent is in whole seconds: 59.9 s sends 59, 0.4 s
    // sends 0, and a start at zero sends no field.
    if (startPosition.count() > 0) variables["startPosition"] = seconds;
    // The coroutine's own reference keeps the client alive while the request is suspended.
    auto client = client_;
    Json data;
    try {
        data = co_await client->request(gql::startStreamingSessionDocument(), variables);
    } catch (const SourceException& e) {
        // Translated so that callers can handle a failed start by its cast failure kind; the
        // source's log text is kept in the message.
        throw CastBackendException(QStringLiteral("Could not start a streaming session: ") + e.logText(),
                                   CastFailureKind::unreachable);
    }
    const auto it = data.find("startStreamingSession");
    const std::optional<QString> sessionId = it != data.end() ? jsonText(*it, "sessionId") : std::nullopt;
    if (!sessionId)
        throw CastBackendException(QStringLiteral("The server returned no streaming session."), CastFailureKind::unreachable);
    // `it` is valid here, since a session id can only have come from an existing field. The offset
    // is the server's answer, not the requested position: 12.5 becomes 12,500,000 µs, and a
    // missing value counts as 0.
    const double offset = jsonNumber(*it, "startPosition").value_or(0);
    co_return Started{*sessionId, std::chrono::microseconds(qint64(offset * 1'000'000))};
}

// Ending is best effort: a failure must not interrupt the caller's own teardown. SourceException
// has its own handler because its log text is what gets written.
QCoro::Task<void> TavroCastStreamingSessionService::end(QString sessionId) {
    auto client = client_;
    try {
        Json variables{{"sessionId", sessionId.toStdString()}};
        co_await client->request(gql::endStreamingSessionDocument(), variables);
    } catch (const SourceException& e) {
        qWarning().noquote() << QStringLiteral("[CastStreamingSession] Ignoring end error for ") + sessionId +
                                    QStringLiteral(": ") + e.logText();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CastStreamingSession] Ignoring end error for ") + sessionId +
                                    QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
}

namespace {

// Tells absolute subtitle URLs from server paths; the scheme is matched in any case.
bool isHttpUrl(const QString& url) {
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Addresses are built from the track id and ignore the track's current URL: session "s" and track
// "3" give base + "s/subs_3.vtt". `base` must therefore end with a slash.
std::vector<CastSubtitleTrack> hlsSubtitles(const QString& base, const QString& sessionId,
                                            const std::vector<CastSubtitleTrack>& subtitles,
                                            const std::optional<QString>& token) {
    std::vector<CastSubtitleTrack> out;
    for (const CastSubtitleTrack& track : subtitles)
        out.push_back(track.copyWith(withMediaToken(base + sessionId + QStringLiteral("/subs_") + track.id + QStringLiteral(".vtt"), token)));
    return out;
}

}  // namespace

QCoro::Task<std::optional<CastRoute>> CastRouteResolver::resolve(QString fileId, bool forceBridge, bool forceTranscode,
                                                                CastProtocolKind protocol,
                                                                std::chrono::microseconds startPosition,
                                                                std::vector<CastSubtitleTrack> subtitles) {
    const bool chromecast = protocol == CastProtocolKind::chromecast;
    auto streaming = streaming_;
    if (forceBridge || prefersBridge_) {
        const std::optional<QString> base = bridgeBase_ ? bridgeBase_() : std::nullopt;
        // Returning before a session is started means nothing is left open on the server when
        // there is no bridge.
        if (!base) co_return std::nullopt;
        CastRoute route;
        route.kind = CastRouteKind::localBridge;
        if (chromecast) {
            // Even through the bridge a Chromecast plays a server HLS session. A failed start
            // leaves resolve() as an exception, unlike a missing base, which gives no route.
            const auto started = co_await streaming->start(fileId, startPosition, forceTranscode);
            route.url = *base + QStringLiteral("/hls/") + started.sessionId + QStringLiteral("/index.m3u8");
            route.mediaKind = CastMediaKind::hls;
            route.sessionId = started.sessionId;
            route.startOffset = started.startOffset;
            // Bridge URLs are built without the media token, and route.token stays unset.
            route.subtitles = hlsSubtitles(*base + QStringLiteral("/hls/"), started.sessionId, subtitles, std::nullopt);
        } else {
            // No session is opened on this way, so sessionId stays unset and startOffset stays 0.
            route.url = *base + QStringLiteral("/direct/") + fileId + QStringLiteral("/stream");
            route.mediaKind = CastMediaKind::progressive;
        }
        co_return route;
    }
    if (!serverUrl_) co_return std::nullopt;
    const QString server = *serverUrl_;
    auto tokenProvider = token_;
    // Asked for again on each server route. Without a provider or a token, the URLs below are left
    // as they are.
    const std::optional<QString> token = tokenProvider ? co_await tokenProvider() : std::nullopt;
    CastRoute route;
    route.kind = CastRouteKind::directServer;
    route.token = token;
    if (!chromecast) {
        // The URL already has a query, so the token is joined with "&".
        route.url = withMediaToken(server + QStringLiteral("/api/v1/stream/file/") + fileId + QStringLiteral("?strategy=") +
                                       (forceTranscode ? QStringLiteral("TRANSCODE") : QStringLiteral("DIRECT_PLAY")),
                                   token);
        route.mediaKind = CastMediaKind::progressive;
        for (const CastSubtitleTrack& track : subtitles) {
            // An empty URL would otherwise turn into the bare server address.
            if (track.url.isEmpty()) continue;
            const QString absolute = isHttpUrl(track.url) ? track.url : server + track.url;
            route.subtitles.push_back(track.copyWith(withMediaToken(absolute, token)));
        }
        co_return route;
    }
    // Must come before the URLs, which contain the new session's id.
    const auto started = co_await streaming->start(fileId, startPosition, forceTranscode);
    route.url = withMediaToken(server + QStringLiteral("/api/v1/hls/") + started.sessionId + QStringLiteral("/index.m3u8"),
                               token);
    route.mediaKind = CastMediaKind::hls;
    route.sessionId = started.sessionId;
    route.startOffset = started.startOffset;
    route.subtitles = hlsSubtitles(server + QStringLiteral("/api/v1/hls/"), started.sessionId, subtitles, token);
    co_return route;
}

// An exception thrown inside a send coroutine is held in its task and comes out at the co_await,
// so the await has to sit inside the try. The result is true only when the send completed.
QCoro::Task<bool> ReporterCastProgressSink::guarded(QCoro::Task<void> send) {
    try {
        co_await std::move(send);
        co_return true;
    } catch (const SourceException& e) {
        qWarning().noquote() << QStringLiteral("[Cast] Could not report progress: ") + e.logText();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Cast] Could not report progress: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<void> ReporterCastProgressSink::report(std::chrono::microseconds duration, bool paused,
                                                   std::chrono::microseconds position) {
    if (stopped_) co_return;
    const std::optional<SyncPair> pair = resolveSync(position, duration, StreamTimeline{});
    if (!pair) co_return;
    // Stored before the send, so stopped() has a position to report even if this send fails.
    last_ = pair;
    auto reporter = reporter_;
    QCoro::Task<void> progress = reporter->sendProgress(pair->durationSeconds, paused, pair->positionSeconds);
    co_await guarded(std::move(progress));
    if (watchedSent_ || !isWatchedAt(position, duration, StreamTimeline{})) co_return;
    QCoro::Task<void> watched = reporter->sendWatched();
    // Set only after a successful send, so a failed watched message is tried again with the next
    // valid report.
    if (co_await guarded(std::move(watched))) watchedSent_ = true;
}

QCoro::Task<void> ReporterCastProgressSink::stopped() {
    if (stopped_) co_return;
    // Set before the first suspension: a second stopped() or a late report() that arrives while
    // the stop is being sent returns at once.
    stopped_ = true;
    // With no valid pair so far there is no position to send, so the stop is left out.
    if (!last_) co_return;
    auto reporter = reporter_;
    QCoro::Task<void> stop = reporter->sendStopped(last_->durationSeconds, last_->positionSeconds);
    co_await guarded(std::move(stop));
}

}  // namespace tavro
