#include "packages/beamlane/src/core/hls_stream_handler.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/hls_alt_audio.h"
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/upstream_client.h"

#include "player/foundation/http/http_date.h"
#include "player/foundation/http/http_socket_stream.h"

#include <QDateTime>
#include <QStringTokenizer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <stdexcept>

namespace beamlane {

using namespace std::chrono_literals;

namespace {

QByteArray threeDecimals(double seconds) { return QByteArray::number(seconds, 'f', 3); }

// What the stream needs of a media playlist, read on a worker thread.
struct ParsedPlaylist {
    bool encrypted = false;
    bool initializationSection = false;
    QList<HlsMediaSegment> segments;
    qsizetype urlChars = 0;  // at most, resolved
    std::optional<qint64> total;
    std::optional<QString> durationError;
};

ParsedPlaylist parsePlaylist(QString playlist, QString playlistUrl) {
    ParsedPlaylist parsed;
    parsed.encrypted = HlsParser::isEncrypted(playlist);
    parsed.initializationSection = HlsParser::hasInitializationSection(playlist);
    if (parsed.encrypted || parsed.initializationSection) return parsed;
    // What the URLs come to once resolved, at most: known before they are.
    for (const QStringView line : QStringTokenizer(playlist, u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
        parsed.urlChars += trimmed.size() + (trimmed.contains(u"://") ? 0 : playlistUrl.size());
    }
    if (parsed.urlChars > HlsStreamHandler::kMaxSegmentUrlChars) return parsed;
    parsed.segments = HlsParser::extractMediaSegments(playlist, playlistUrl);
    try {
        parsed.total = HlsParser::totalDuration(playlist);
    } catch (const std::exception& e) {
        parsed.durationError = QString::fromUtf8(e.what());
    }
    return parsed;
}

void answerEmpty(const tavro::HttpResponderPtr& response, int status, tavro::HttpHeaders headers = {}) {
    if (response->headSent()) {
        response->end();
        return;
    }
    response->respond(status, std::move(headers));
}

}  // namespace

HlsStreamHandler::HlsStreamHandler(std::shared_ptr<UpstreamClient> client) : client_(std::move(client)) {}

std::pair<int, double> HlsStreamHandler::segmentsToSkip(const QList<double>& durations,
                                                        std::chrono::milliseconds startOffset) {
    if (startOffset < 1ms) return {0, 0.0};
    const double target = double(startOffset.count()) / 1000.0;
    double sum = 0;
    int i = 0;
    while (i < durations.size() && !(target < sum + durations[i])) {
        sum += durations[i];
        ++i;
    }
    BEAMLANE_DEBUG() << "HlsStreamHandler: time seek to " + QString::number(target, 'f', 1) + "s — skipping " +
                            QString::number(i) + "/" + QString::number(durations.size()) + " segments, starting at " +
                            QString::number(sum, 'f', 1) + "s";
    return {i, sum};
}

tavro::HttpHeaders HlsStreamHandler::streamHeaders(std::optional<double> total, double start) {
    tavro::HttpHeaders headers;
    headers.add("Content-Type", "video/mp2t");
    headers.add("Accept-Ranges", "none");
    headers.add("Access-Control-Allow-Origin", "*");
    headers.add("Date", tavro::formatHttpDate(QDateTime::currentDateTimeUtc()));
    const QByteArray s = threeDecimals(start);
    if (total) {
        const QByteArray t = threeDecimals(*total);
        headers.add("TimeSeekRange.dlna.org", "npt=" + s + '-' + t + '/' + t);
        headers.add("X-Seek-Range", "npt=" + s + '-' + t);
    } else {
        headers.add("TimeSeekRange.dlna.org", "npt=" + s + "-/*");
    }
    return headers;
}

QCoro::Task<void> HlsStreamHandler::streamAsTransportStream(QString url, tavro::HttpResponderPtr response,
                                                            std::chrono::milliseconds startOffset) {
    try {
        co_await stream(url, response, startOffset);
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "HlsStreamHandler: failed to stream TS playlist:" << e.what();
        if (!response->headSent()) response->respond(502);
    }
    if (!response->finished()) response->end();
}

QCoro::Task<void> HlsStreamHandler::stream(QString url, tavro::HttpResponderPtr response,
                                           std::chrono::milliseconds startOffset) {
    auto client = client_;
    const UpstreamClient::Playlist fetched = co_await client->fetchPlaylist(url, true);
    if (!HlsParser::isMasterPlaylist(fetched.body)) {
        co_await streamConcatenated(fetched.body, fetched.finalUrl, response, startOffset);
        co_return;
    }
    const QList<HlsVariantEntry> variants = HlsParser::extractVariants(fetched.body, fetched.finalUrl);
    if (variants.isEmpty()) {
        answerEmpty(response, 502);
        co_return;
    }
    const HlsVariantEntry top = variants.first();
    if (top.audioGroup && !top.audioGroup->isEmpty()) {
        for (const HlsAudioRendition& r : HlsParser::extractAudioRenditions(fetched.body, fetched.finalUrl)) {
            if (r.groupId == *top.audioGroup && r.uri) {
                co_await streamMuxedAltAudio(url, response, startOffset);
                co_return;
            }
        }
    }
    const UpstreamClient::Playlist variant = co_await client->fetchPlaylist(top.url, true);
    co_await streamConcatenated(variant.body, variant.finalUrl, response, startOffset);
}

QCoro::Task<void> HlsStreamHandler::streamConcatenated(QString playlist, QString playlistUrl,
                                                       tavro::HttpResponderPtr response,
                                                       std::chrono::milliseconds startOffset) {
    // Read off the event loop, two at a time: a long playlist takes a while.
    tavro::AsyncSemaphore::Permit turn = co_await parses_->acquire();
    const ParsedPlaylist parsed = co_await QtConcurrent::run(parsePlaylist, playlist, playlistUrl);
    turn.release();
    if (parsed.urlChars > kMaxSegmentUrlChars) {
        BEAMLANE_WARN() << "HlsStreamHandler: playlist refused: its segment URLs come to" << parsed.urlChars
                        << "characters, more than" << kMaxSegmentUrlChars;
        answerEmpty(response, 502);
        co_return;
    }
    if (parsed.encrypted) {
        BEAMLANE_DEBUG() << "HlsStreamHandler: playlist is encrypted (EXT-X-KEY) — cannot pipe it as plain MPEG-TS, "
                            "refusing with 502";
        answerEmpty(response, 502);
        co_return;
    }
    if (parsed.initializationSection) {
        BEAMLANE_DEBUG() << "HlsStreamHandler: playlist uses fMP4/CMAF segments (EXT-X-MAP) — cannot pipe them as "
                            "MPEG-TS, refusing with 502";
        answerEmpty(response, 502);
        co_return;
    }
    const QList<HlsMediaSegment>& segments = parsed.segments;
    if (segments.isEmpty()) {
        answerEmpty(response, 502);
        co_return;
    }
    if (parsed.durationError) throw std::runtime_error(parsed.durationError->toStdString());
    const std::optional<qint64> total = parsed.total;
    QList<double> durations;
    for (const HlsMediaSegment& s : segments) durations.append(s.duration);
    const auto [skip, start] = segmentsToSkip(durations, startOffset);
    if (skip >= segments.size()) {
        answerEmpty(response, 200, {{"Content-Type", "video/mp2t"}});
        co_return;
    }
    const std::optional<double> totalSeconds =
        total ? std::optional<double>(double(*total) / 1000.0) : std::optional<double>();
    response->writeHead(200, streamHeaders(totalSeconds, start), std::nullopt);
    for (qsizetype i = skip; i < segments.size(); ++i) {
        if (response->isClientGone()) break;
        try {
            if (!co_await pipeSegment(segments[i], response)) break;
        } catch (const std::exception& e) {
            // One broken segment leaves a gap; the next one follows.
            if (client_->isClosed()) break;
        }
    }
    response->end();
}

QCoro::Task<bool> HlsStreamHandler::pipeSegment(HlsMediaSegment segment, tavro::HttpResponderPtr response) {
    auto client = client_;
    tavro::HttpClientRequest request = client->streamFor(segment.url, response);
    request.acceptAnyStatus = true;
    const std::optional<QByteArray> range = segment.rangeHeader();
    if (range) request.headers.set("Range", *range);
    // Read only as the receiver takes it, as the stream route does.
    std::unique_ptr<tavro::HttpSocketStream> body =
        co_await tavro::HttpSocketStream::open(std::move(request), tavro::kRelayPiece, tavro::kRelayTlsWindow);
    const int status = body->status();
    const bool whole = (range && status == 206) || (!range && status == 200);
    const bool sliced = range && status == 200;
    if (!whole && !sliced) {
        // Another status contributes nothing.
        body->cancel();
        co_return !response->isClientGone();
    }
    const qint64 first = sliced ? *segment.byteRangeOffset : 0;
    const qint64 end = sliced ? first + *segment.byteRangeLength : 0;
    qint64 position = 0;
    for (;;) {
        const QByteArray chunk = co_await body->read(tavro::kRelayPiece);
        if (chunk.isEmpty()) break;
        QByteArray out = chunk;
        if (sliced) {
            const qint64 from = std::max<qint64>(0, first - position);
            const qint64 to = std::min<qint64>(chunk.size(), end - position);
            out = from < to ? chunk.mid(from, to - from) : QByteArray();
            position += chunk.size();
        }
        if (!out.isEmpty() && !co_await response->write(out)) {
            body->cancel();
            co_return false;
        }
        if (sliced && position >= end) {
            body->cancel();
            break;
        }
    }
    co_return true;
}

QCoro::Task<void> HlsStreamHandler::streamMuxedAltAudio(QString url, tavro::HttpResponderPtr response,
                                                        std::chrono::milliseconds startOffset) {
    auto client = client_;
    HlsAltAudioPlanner planner(client);
    const std::optional<HlsAltAudioPlan> plan = co_await planner.plan(url);
    if (!plan) {
        answerEmpty(response, 502);
        co_return;
    }
    auto shared = std::make_shared<const HlsAltAudioPlan>(*plan);
    QList<double> durations;
    double total = 0;
    for (const HlsAltAudioSegmentPair& pair : shared->pairs) {
        durations.append(pair.duration);
        total += pair.duration;
    }
    const auto [skip, start] = segmentsToSkip(durations, startOffset);
    const int count = int(shared->pairs.size());
    if (skip >= count) {
        answerEmpty(response, 200, {{"Content-Type", "video/mp2t"}});
        co_return;
    }
    BEAMLANE_DEBUG() << "HlsStreamHandler: streaming" << (count - skip) << "/" << count
                     << "alt-audio segments as concatenated muxed TS";
    response->writeHead(200, streamHeaders(total, start), std::nullopt);
    HlsAltAudioSegmentMuxer muxer(client);
    TsMuxContinuity continuity;
    const HlsAltAudioSegmentMuxer::Write write = [response](QByteArray piece) { return response->write(std::move(piece)); };
    for (int index = skip; index < count; ++index) {
        if (response->isClientGone()) break;
        try {
            // Read as the receiver takes it, as the other segments are.
            const auto segment = co_await muxer.streamSegment(shared, index, &continuity, response, write);
            if (!segment) break;
        } catch (const std::exception& e) {
            if (client->isClosed()) break;
            BEAMLANE_DEBUG() << "HlsStreamHandler: skipping segment" << index << "— mux failed:" << e.what();
        }
    }
    response->end();
}

QCoro::Task<std::optional<std::chrono::milliseconds>> HlsStreamHandler::probeDuration(QString url) {
    auto client = client_;
    try {
        UpstreamClient::Playlist fetched = co_await client->fetchPlaylist(url, true);
        if (HlsParser::isMasterPlaylist(fetched.body)) {
            const QList<HlsVariantEntry> variants = HlsParser::extractVariants(fetched.body, fetched.finalUrl);
            if (variants.isEmpty()) co_return std::nullopt;
            const QString top = variants.first().url;
            fetched = co_await client->fetchPlaylist(top, true);
        }
        const std::optional<qint64> total = HlsParser::totalDuration(fetched.body);
        if (!total) co_return std::nullopt;
        co_return std::chrono::milliseconds(*total);
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "HlsStreamHandler: duration probe failed:" << e.what();
    }
    co_return std::nullopt;
}

}  // namespace beamlane
