#include "packages/beamlane/src/core/media_proxy_routes.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/hls_stream_handler.h"
#include "packages/beamlane/src/core/http10_file_server.h"
#include "packages/beamlane/src/core/subtitle_converter.h"
#include "packages/beamlane/src/core/ts_dvb_stripper.h"
#include "packages/beamlane/src/core/upstream_client.h"

#include "player/foundation/async/next_turn.h"
#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/heap_trim.h"
#include "player/foundation/http/http_date.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_socket_stream.h"
#include "player/foundation/http/served_file.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace beamlane::proxy_routes {

using namespace std::chrono_literals;

namespace {

// The value of one query parameter, percent-decoded once; none when absent.
std::optional<QString> queryParameter(const QByteArray& query, const QByteArray& name) {
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (key != name) continue;
        return QUrl::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1));
    }
    return std::nullopt;
}

QString identifyByteSignature(const QByteArray& b) {
    const auto at = [&b](int i) { return uchar(b[i]); };
    if (b.isEmpty()) return QStringLiteral("empty");
    if (at(0) == 0x47) return QStringLiteral("mpeg-ts (0x47)");
    if (b.size() >= 2 && at(0) == 0xFF && (at(1) & 0xF0) == 0xF0) return QStringLiteral("aac-adts (0xFFFx)");
    if (b.size() >= 8 && b.mid(4, 4) == "ftyp") return QStringLiteral("fmp4 (ftyp)");
    if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xD8) return QStringLiteral("jpeg (real)");
    if (b.size() >= 4 && b.left(4) == "\x89PNG") return QStringLiteral("png");
    return QStringLiteral("unknown (0x%1)").arg(at(0), 2, 16, QLatin1Char('0'));
}

// Whether a body the route took for a playlist by its URL or its type is
// one: its type says so, or it carries HLS tags wherever they stand (a
// comment or a byte order mark may come before #EXTM3U). Anything else, an
// error page for one, goes on as it came.
bool readsAsPlaylist(const QString& text, const std::optional<QByteArray>& type) {
    if (MediaProxy::isHlsResponse(QString(), type)) return true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u"#EXTM3U") || trimmed.startsWith(u"#EXTINF:") || trimmed.startsWith(u"#EXT-X-"))
            return true;
    }
    return false;
}

bool isTransportStreamType(const std::optional<QByteArray>& type) {
    return type && type->trimmed().compare("video/mp2t", Qt::CaseInsensitive) == 0;
}

// Whether a body opens as a playlist does: "#EXTM3U", after a byte order
// mark and white space. None while the bytes so far cannot tell.
std::optional<bool> opensAsPlaylist(QByteArrayView bytes) {
    static constexpr QByteArrayView kMark("\xEF\xBB\xBF");
    static constexpr QByteArrayView kTag("#EXTM3U");
    if (bytes.startsWith(kMark))
        bytes = bytes.sliced(kMark.size());
    else if (kMark.startsWith(bytes))
        return std::nullopt;
    while (!bytes.isEmpty() && std::isspace(static_cast<unsigned char>(bytes.front()))) bytes = bytes.sliced(1);
    if (bytes.size() >= kTag.size()) return bytes.startsWith(kTag);
    if (!bytes.isEmpty() && !kTag.startsWith(bytes)) return false;
    return std::nullopt;
}

// The first bytes of a body, as many as it takes to tell whether it is a
// playlist (a piece, mostly); whatever they are, they go on first.
QCoro::Task<std::pair<QByteArray, bool>> readOpening(tavro::HttpSocketStream& stream) {
    // A body that is still only white space this far in is no playlist.
    constexpr qsizetype kUndecidedLimit = 4096;
    QByteArray opening;
    for (;;) {
        QByteArray piece = co_await stream.read(tavro::kRelayPiece);
        if (piece.isEmpty()) co_return std::pair(std::move(opening), false);
        if (opening.isEmpty())
            opening = std::move(piece);
        else
            opening += piece;
        const std::optional<bool> verdict = opensAsPlaylist(opening);
        if (verdict) co_return std::pair(std::move(opening), *verdict);
        if (opening.size() >= kUndecidedLimit) co_return std::pair(std::move(opening), false);
    }
}

// Reads a whole upstream body after what was read of it already, up to
// `limit` bytes (std::length_error past it).
QCoro::Task<QByteArray> readWhole(tavro::HttpSocketStream& stream, QByteArray body = {},
                                  qint64 limit = kMaxWholeBodyBytes) {
    if (body.size() > limit) throw std::length_error("upstream body larger than allowed");
    for (;;) {
        const QByteArray piece = co_await stream.read();
        if (piece.isEmpty()) break;
        body += piece;
        if (body.size() > limit) throw std::length_error("upstream body larger than allowed");
    }
    co_return body;
}

// URLs taken into a route's allowed ones per turn of the event loop.
constexpr qsizetype kUrlsPerTurn = 4096;

// What a body read as a playlist is answered with.
struct PlaylistAnswer {
    QByteArray body;
    bool rewritten = false;  // else the body as it came
    QStringList placedUrls;
    std::optional<QString> refusal;
};

// The rewritten playlist of a body taken for one, or the body as it came when
// it is none; touches nothing but its arguments (it runs on a worker thread).
PlaylistAnswer rewriteAnswer(QByteArray bytes, std::optional<QByteArray> type, QString effectiveUrl, QString baseUrl,
                             QString key) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // A byte order mark has no place in a playlist: it goes.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    PlaylistAnswer answer;
    if (!readsAsPlaylist(text, type)) {
        answer.body = std::move(bytes);
        return answer;
    }
    bytes = QByteArray();
    if ((answer.refusal = HlsParser::refusalOf(text))) return answer;
    HlsRewrite rewrite = HlsParser::rewritePlaylist(text, effectiveUrl, baseUrl, key);
    if (rewrite.tooLarge) {
        answer.refusal = QStringLiteral("rewritten, it would pass %1 bytes").arg(kMaxRewrittenPlaylistBytes);
        return answer;
    }
    answer.rewritten = true;
    answer.body = std::move(rewrite.text);
    answer.placedUrls = std::move(rewrite.placedUrls);
    return answer;
}

// A muxed segment on its way to the receiver: the head goes with the first
// piece (a HEAD is answered with the length, once all of it was counted).
struct SegmentOut {
    explicit SegmentOut(tavro::HttpResponderPtr responder) : responder(std::move(responder)) {}

    QCoro::Task<bool> write(QByteArray piece) {
        length += piece.size();
        if (responder->request().isHead()) co_return !responder->isClientGone();
        if (!responder->headSent()) responder->writeHead(200, headers, std::nullopt);
        co_return co_await responder->write(std::move(piece));
    }
    void end() {
        if (!responder->headSent()) responder->writeHead(200, headers, length);
        responder->end();
    }

    tavro::HttpResponderPtr responder;
    tavro::HttpHeaders headers;
    qint64 length = 0;
};

}  // namespace

void addCorsHeaders(tavro::HttpHeaders& headers, const tavro::HttpRequest& request) {
    const QByteArray origin = request.headers.valueOr("Origin").trimmed();
    headers.set("Access-Control-Allow-Origin", origin.isEmpty() ? QByteArray("*") : origin);
    headers.set("Vary", "Origin");
    headers.set("Access-Control-Allow-Methods", "GET, POST, HEAD, OPTIONS");
    headers.set("Access-Control-Allow-Headers", "Range, Content-Type, Accept, Accept-Encoding, Origin");
    headers.set("Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges");
}

void answerWithCors(const tavro::HttpResponderPtr& responder, int status) {
    tavro::HttpHeaders headers;
    addCorsHeaders(headers, responder->request());
    responder->respond(status, headers);
}

QCoro::Task<void> handleStream(RequestContext context, tavro::HttpResponderPtr responder) {
    const tavro::HttpRequest& request = responder->request();
    if (!context.route || context.route->type != ProxyRouteType::remote || !context.upstream) {
        answerWithCors(responder, 404);
        co_return;
    }
    const ProxyRoute route = *context.route;
    const std::optional<QString> urlParameter = queryParameter(request.query, "url");
    if (urlParameter && !route.allowedUpstreamUrls->contains(*urlParameter)) {
        answerWithCors(responder, 404);
        co_return;
    }
    // Each relay holds at most a window upstream and a queue for its
    // receiver; so many at once and no more, shared fairly among the
    // addresses that ask.
    if (!responder->takeStreamPlace()) {
        answerWithCors(responder, 503);
        co_return;
    }
    const QString upstreamUrl = urlParameter.value_or(route.target);
    auto upstream = context.upstream;
    const auto range = request.headers.value("Range");
    const bool passRange = range && !MediaProxy::isHlsResponse(upstreamUrl, std::nullopt) &&
                           !MediaProxy::isSubtitleResponse(upstreamUrl, std::nullopt);
    const auto ifRange = request.headers.value("If-Range");
    const auto openUpstream = [&](bool ranged) {
        tavro::HttpClientRequest upstreamRequest = upstream->streamFor(upstreamUrl, responder);
        upstreamRequest.acceptAnyStatus = true;
        for (const auto& [name, value] : route.upstreamHeaders.fields()) upstreamRequest.headers.add(name, value);
        if (ranged) {
            upstreamRequest.headers.set("Range", *range);
            // The upstream decides whether the receiver's version is still
            // the current one.
            if (ifRange) upstreamRequest.headers.set("If-Range", *ifRange);
            upstreamRequest.headers.set("Accept-Encoding", "identity");
        } else {
            // Asked for here so that the stream inflates it itself and says so.
            upstreamRequest.headers.set("Accept-Encoding", "gzip, deflate");
        }
        // Read only as the receiver takes it: a receiver that stops holds the
        // upstream back instead of letting the body pile up here.
        return tavro::HttpSocketStream::open(std::move(upstreamRequest), tavro::kRelayPiece, tavro::kRelayTlsWindow);
    };
    std::unique_ptr<tavro::HttpSocketStream> body = co_await openUpstream(passRange);
    bool sentRange = passRange;
    if (passRange && ifRange && body->status() == 206) {
        const tavro::FileValidators current = tavro::validatorsOfAnswer(body->headers());
        if (!tavro::ifRangeAllows(request.headers, &current)) {
            // The upstream sent a range of a version the receiver does not
            // hold (it ignored If-Range): the whole current one instead.
            body->cancel();
            body = co_await openUpstream(false);
            sentRange = false;
        }
    }
    const bool decompressed = body->decompressed();
    const int status = body->status();
    if (status == 206 && !tavro::partialAnswerFits(sentRange ? range : std::nullopt,
                                                   body->headers().value("Content-Range"), body->contentLength())) {
        // Passed on, the receiver would place these bytes where they do not
        // belong.
        body->cancel();
        qCWarning(beamlaneLog).noquote() << "MediaProxy: the upstream's range does not fit the request (" +
                                                range.value_or("none").left(64) + " answered " +
                                                body->headers().valueOr("Content-Range", "none").left(64) +
                                                "); answered 502";
        answerWithCors(responder, 502);
        co_return;
    }
    const std::optional<QByteArray> upstreamType = body->headers().value("Content-Type");
    const QString effectiveUrl = body->url().toString(QUrl::FullyEncoded);
    BEAMLANE_DEBUG() << "MediaProxy: upstream" << status << "type=" + upstreamType.value_or("-")
                     << "len=" + body->headers().valueOr("Content-Length", "-")
                     << "url=" + MediaProxy::summarizeUrl(upstreamUrl);

    tavro::HttpHeaders headers;
    addCorsHeaders(headers, request);
    std::optional<QByteArray> servedType = upstreamType;
    if (urlParameter && upstreamType &&
        upstreamType->split('/').first().trimmed().compare("image", Qt::CaseInsensitive) == 0) {
        BEAMLANE_DEBUG() << "MediaProxy: upstream returned" << *upstreamType
                         << "for a media segment — rewriting Content-Type to video/mp2t";
        servedType = QByteArray("video/mp2t");
    }
    if (servedType) headers.set("Content-Type", *servedType);
    if (const auto contentRange = body->headers().value("Content-Range"); contentRange && !decompressed) {
        headers.set("Content-Range", *contentRange);
        headers.set("Accept-Ranges", "bytes");
    }
    const bool subtitle = MediaProxy::isSubtitleResponse(upstreamUrl, upstreamType);
    bool playlist = MediaProxy::isHlsResponse(upstreamUrl, upstreamType);
    // A playlist that neither its URL nor its type names (served as
    // application/octet-stream, say) is known by its first bytes.
    QByteArray opening;
    if (!subtitle && !playlist && status == 200) std::tie(opening, playlist) = co_await readOpening(*body);
    const bool strip = isTransportStreamType(servedType) && route.stripDvbTables && status != 206;
    const bool changes = strip || subtitle || playlist;
    std::optional<qint64> length;
    if (!changes && !decompressed) {
        length = body->contentLength();
        // The body goes on as it came: so do its validators, for the
        // receiver's If-Range.
        for (const char* name : {"ETag", "Last-Modified"})
            if (const auto value = body->headers().value(name)) headers.set(name, *value);
    }

    if (subtitle && status == 200) {
        const QByteArray bytes = co_await readWhole(*body);
        QString text = SubtitleConverter::decodeText(bytes);
        const bool srt = SubtitleConverter::isSrt(text);
        BEAMLANE_DEBUG() << "MediaProxy: subtitle response (" << text.size() << "chars, isSrt=" << srt
                         << ", hasTimestampMap=" << text.contains(QStringLiteral("X-TIMESTAMP-MAP")) << ")";
        if (srt) text = SubtitleConverter::srtToVtt(text);
        if (!urlParameter && text.contains(QStringLiteral("X-TIMESTAMP-MAP")))
            text = SubtitleConverter::stripTimestampMap(text);
        headers.set("Content-Type", "text/vtt");
        responder->respond(status, headers, text.toUtf8());
        co_return;
    }
    if (playlist && status == 200) {
        QByteArray bytes;
        try {
            bytes = co_await readWhole(*body, std::move(opening), kMaxPlaylistBytes);
        } catch (const std::length_error&) {
            BEAMLANE_WARN() << "MediaProxy: playlist refused: more than" << kMaxPlaylistBytes << "bytes"
                            << "url=" + MediaProxy::summarizeUrl(upstreamUrl);
            body->cancel();
            answerWithCors(responder, 502);
            co_return;
        }
        // Decoding, reading and rewriting a long playlist takes a while: it
        // is done off the event loop, a turn at a time.
        tavro::AsyncSemaphore::Permit turn = co_await context.rewrites->acquire();
        // A receiver that left while it waited for its turn is not rewritten for.
        if (responder->isClientGone()) co_return;
        const PlaylistAnswer answer =
            co_await QtConcurrent::run(rewriteAnswer, std::move(bytes), upstreamType, effectiveUrl, context.baseUrl,
                                       context.key);
        turn.release();
        tavro::trimFreedMemorySoon();
        if (answer.refusal) {
            BEAMLANE_WARN() << "MediaProxy: playlist refused:" << *answer.refusal
                            << "url=" + MediaProxy::summarizeUrl(upstreamUrl);
            answerWithCors(responder, 502);
            co_return;
        }
        if (!answer.rewritten) {
            responder->writeHead(status, headers, std::nullopt);
            co_await responder->write(answer.body);
            responder->end();
            co_return;
        }
        // A slice of the URLs at a time, for the same reason.
        for (qsizetype i = 0; i < answer.placedUrls.size(); ++i) {
            if (i > 0 && i % kUrlsPerTurn == 0) co_await tavro::NextTurn{};
            route.allowedUpstreamUrls->insert(answer.placedUrls[i]);
        }
        BEAMLANE_DEBUG() << "MediaProxy: rewritten HLS playlist (" << answer.body.size() << "bytes)";
        // Rewritten playlists waiting for their receivers share one budget:
        // past it a receiver is asked to come again (a stalled one holds its
        // playlist until the server's send timeout).
        const qint64 size = answer.body.size();
        if (*context.heldPlaylistBytes + size > kMaxHeldPlaylistBytes) {
            BEAMLANE_WARN() << "MediaProxy: playlist of" << size << "bytes not answered:" << *context.heldPlaylistBytes
                            << "bytes of playlists wait for their receivers";
            answerWithCors(responder, 503);
            co_return;
        }
        *context.heldPlaylistBytes += size;
        // Given back to the system too once the answer is gone: a rewrite
        // leaves the heap with more free pages than it keeps.
        const auto held = qScopeGuard([counter = context.heldPlaylistBytes, size] {
            *counter -= size;
            tavro::trimFreedMemorySoon();
        });
        headers.set("Content-Type", "application/x-mpegURL");
        responder->setQueueLimit(tavro::kRelayQueue);
        responder->writeHead(status, headers, size);
        if (request.isHead()) {
            responder->end();
            co_return;
        }
        for (qint64 at = 0; at < size; at += tavro::kRelayPiece)
            if (!co_await responder->write(answer.body.mid(at, tavro::kRelayPiece))) co_return;
        responder->end();
        co_return;
    }

    responder->writeHead(status, headers, length);
    if (request.isHead()) {
        // The head is all a HEAD gets; the upstream body is not read on.
        body->cancel();
        responder->end();
        co_return;
    }
    std::optional<TsDvbStripper> stripper;
    if (strip) stripper.emplace();
    responder->setQueueLimit(tavro::kRelayQueue);
    bool first = true;
    // Bytes read since the stripper last let a packet through: the receiver's
    // pace holds the upstream back only while something goes out.
    qint64 withoutPacket = 0;
    for (;;) {
        QByteArray chunk = std::exchange(opening, {});
        if (chunk.isEmpty()) chunk = co_await body->read(tavro::kRelayPiece);
        if (chunk.isEmpty()) break;
        if (first) {
            first = false;
            BEAMLANE_DEBUG() << "MediaProxy: first bytes of" << identifyByteSignature(chunk) << "body —"
                             << chunk.left(16).toHex(' ') << "(" << chunk.size() << "b in chunk)";
        }
        const qint64 read = chunk.size();
        // Filtered in place: the piece read is the piece sent.
        const QByteArray out = stripper ? stripper->process(std::move(chunk)) : std::move(chunk);
        if (stripper) {
            withoutPacket = out.isEmpty() ? withoutPacket + read : 0;
            if (withoutPacket > TsDvbStripper::kMaxBytesWithoutPacket) {
                BEAMLANE_WARN() << "MediaProxy: the upstream's" << servedType.value_or("-") << "body carried no"
                                << "transport-stream packet in" << withoutPacket << "bytes; the answer stops"
                                << "url=" + MediaProxy::summarizeUrl(upstreamUrl);
                body->cancel();
                responder->abort();
                co_return;
            }
        }
        if (!out.isEmpty() && !co_await responder->write(out)) {
            body->cancel();
            co_return;
        }
    }
    if (stripper) {
        const QByteArray rest = stripper->flush();
        if (!rest.isEmpty()) co_await responder->write(rest);
        QStringList pids;
        for (const int pid : stripper->firstSeenPids().mid(0, 16))
            pids.append(QStringLiteral("0x%1×%2").arg(pid, 4, 16, QLatin1Char('0')).arg(stripper->packetsOn(pid)));
        BEAMLANE_DEBUG() << "MediaProxy: TS stripper kept=" << stripper->kept() << "dropped=" << stripper->dropped()
                         << "hasPAT=" << stripper->sawPat() << "firstPids=[" + pids.join(u' ') + "]";
    }
    responder->end();
}

QCoro::Task<void> handleSynthetic(RequestContext context, tavro::HttpResponderPtr responder) {
    if (!context.synthetic) {
        responder->respond(404);
        co_return;
    }
    const QByteArray body = context.synthetic->text.toUtf8();
    BEAMLANE_DEBUG() << "MediaProxy: serving synthetic content token=" + context.key
                     << "contentType=" + context.synthetic->contentType << "size=" << context.synthetic->text.size()
                     << "chars";
    const QByteArray head = "HTTP/1.0 200 OK\r\nDate: " + tavro::formatHttpDate(QDateTime::currentDateTimeUtc()) +
                            "\r\nContent-Type: " + context.synthetic->contentType + "; charset=utf-8\r\n" +
                            "Content-Length: " + QByteArray::number(body.size()) + "\r\n" +
                            "Access-Control-Allow-Origin: *\r\n\r\n";
    responder->writeRawHead(head);
    if (!responder->request().isHead()) co_await responder->write(body);
    responder->end();
}

QCoro::Task<void> handleHlsStream(RequestContext context, tavro::HttpResponderPtr responder) {
    if (!context.hlsHandler) {
        responder->respond(503);
        co_return;
    }
    if (!context.route || context.route->type != ProxyRouteType::hlsStream) {
        answerWithCors(responder, 404);
        co_return;
    }
    if (!responder->takeStreamPlace()) {
        answerWithCors(responder, 503);
        co_return;
    }
    responder->setQueueLimit(tavro::kRelayQueue);
    const tavro::HttpRequest& request = responder->request();
    std::optional<QByteArray> seek = request.headers.value("TimeSeekRange.dlna.org");
    if (!seek) seek = request.headers.value("X-Seek-Range");
    std::chrono::milliseconds start =
        MediaProxy::parseTimeSeekRange(seek ? std::optional<QString>(QString::fromLatin1(*seek)) : std::nullopt);
    if (start.count() == 0) {
        bool ok = false;
        const double t = queryParameter(request.query, "t").value_or(QString()).toDouble(&ok);
        if (ok && std::isfinite(t) && t > 0) start = MediaProxy::secondsToMilliseconds(t);
    }
    BEAMLANE_DEBUG() << "MediaProxy: ts-stream request (TimeSeekRange=" + seek.value_or("none") +
                            ", Range=" + request.headers.valueOr("Range", "none") +
                            ", startAt=" + QByteArray::number(start.count() / 1000) + "s)";
    auto handler = context.hlsHandler;
    const QString target = context.route->target;
    co_await handler->streamAsTransportStream(target, responder, start);
}

QCoro::Task<void> handleAltAudio(RequestContext context, tavro::HttpResponderPtr responder) {
    const QStringList segments = responder->request().decodedPath().split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 3) {
        responder->respond(404);
        co_return;
    }
    const QString token = segments[1];
    const QString name = segments[2];
    if (!context.route || context.route->type != ProxyRouteType::altAudioMuxed || !context.route->plan) {
        BEAMLANE_DEBUG() << "MediaProxy: alt-audio route not found — token=" + token + " (filename=" + name +
                                ", registered tokens: " + context.routeKeys.mid(0, 8).join(QStringLiteral(", ")) +
                                (context.routeKeys.size() > 8 ? QStringLiteral(", …") : QString()) + ")";
        answerWithCors(responder, 404);
        co_return;
    }
    const std::shared_ptr<const HlsAltAudioPlan> plan = context.route->plan;
    const QString prefix = context.baseUrl + QStringLiteral("/alt-audio/") + token;
    const auto answerPlaylist = [&responder](const QString& text) {
        tavro::HttpHeaders headers;
        addCorsHeaders(headers, responder->request());
        headers.set("Content-Type", "application/x-mpegURL");
        responder->respond(200, headers, text.toUtf8());
    };
    if (name == QLatin1String("master.m3u8")) {
        answerPlaylist(HlsAltAudioPlaylistRenderer::renderMaster(*plan, prefix + QStringLiteral("/variant.m3u8")));
        co_return;
    }
    if (name == QLatin1String("variant.m3u8")) {
        answerPlaylist(HlsAltAudioPlaylistRenderer::renderVariant(
            *plan, [&prefix](int i) { return prefix + QStringLiteral("/seg") + QString::number(i) + QStringLiteral(".ts"); }));
        co_return;
    }
    static const QRegularExpression segmentName(QStringLiteral(R"re(^seg(\d+)\.ts$)re"));
    const auto match = segmentName.match(name);
    if (!match.hasMatch()) {
        answerWithCors(responder, 404);
        co_return;
    }
    if (!context.muxer) {
        responder->respond(500);
        co_return;
    }
    bool ok = false;
    const int index = match.captured(1).toInt(&ok);
    // A segment goes out as its video comes in, for as long as the receiver
    // takes to read it: so many at once, shared fairly among the addresses
    // that ask, each holding its queue and the piece being muxed.
    if (!responder->takeStreamPlace()) {
        answerWithCors(responder, 503);
        co_return;
    }
    responder->setQueueLimit(tavro::kRelayQueue);
    auto out = std::make_shared<SegmentOut>(responder);
    addCorsHeaders(out->headers, responder->request());
    out->headers.set("Content-Type", "video/mp2t");
    auto muxer = context.muxer;
    const HlsAltAudioSegmentMuxer::Write write = [out](QByteArray piece) { return out->write(std::move(piece)); };
    std::optional<RemuxedSegment> segment;
    bool failed = false;
    try {
        segment = co_await muxer->streamSegment(plan, ok ? index : -1, nullptr, responder, write);
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "MediaProxy: alt-audio segment" << index << "mux failed:" << e.what();
        failed = true;
    }
    if (failed) {
        // Cut after its start, the segment must not pass for whole.
        if (responder->headSent())
            responder->abort();
        else
            responder->respond(502);
        co_return;
    }
    if (!segment) co_return;
    BEAMLANE_DEBUG() << "MediaProxy: alt-audio seg" + QString::number(index) + ".ts →" << segment->toString();
    out->end();
}

QCoro::Task<void> handleFile(RequestContext context, tavro::HttpResponderPtr responder) {
    const tavro::HttpRequest& request = responder->request();
    if (!context.route || context.route->type != ProxyRouteType::localFile || !QFileInfo(context.route->target).isFile()) {
        answerWithCors(responder, 404);
        co_return;
    }
    // Bodies read for as long as the renderer takes: so many at once, shared
    // fairly among the addresses that ask.
    if (!responder->takeStreamPlace()) {
        answerWithCors(responder, 503);
        co_return;
    }
    const QString path = context.route->target;
    const QString lower = path.toLower();
    if (lower.endsWith(QStringLiteral(".srt")) || lower.endsWith(QStringLiteral(".vtt"))) {
        QFile file(path);
        if (file.size() > kMaxWholeBodyBytes || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error("subtitle file cannot be read");
        QString text = SubtitleConverter::decodeText(file.readAll());
        BEAMLANE_DEBUG() << "MediaProxy: local subtitle file (" << text.size()
                         << "chars, isSrt=" << SubtitleConverter::isSrt(text) << ")";
        if (SubtitleConverter::isSrt(text)) text = SubtitleConverter::srtToVtt(text);
        if (text.contains(QStringLiteral("X-TIMESTAMP-MAP"))) text = SubtitleConverter::stripTimestampMap(text);
        tavro::HttpHeaders headers;
        addCorsHeaders(headers, request);
        QStringView trimmed(text);
        while (!trimmed.isEmpty() && trimmed.front().isSpace()) trimmed = trimmed.sliced(1);
        headers.set("Content-Type", trimmed.startsWith(u"WEBVTT") ? "text/vtt" : "text/srt");
        responder->respond(200, headers, text.toUtf8());
        co_return;
    }
    const auto start = queryParameter(request.query, "start");
    const auto end = queryParameter(request.query, "end");
    if (start && end) {
        bool okFirst = false;
        bool okLast = false;
        const qint64 first = start->toLongLong(&okFirst);
        const qint64 last = end->toLongLong(&okLast);
        if (!okFirst || !okLast) throw std::runtime_error("byte slice bounds are not integers");
        const std::shared_ptr<const tavro::ServedFile> file = responder->openFile(path);
        if (!file) throw std::runtime_error("file cannot be read");
        const qint64 size = file->size();
        if (first < 0 || first > last || last >= size) {
            // Never read or announce past the end of the file.
            tavro::HttpHeaders headers;
            addCorsHeaders(headers, request);
            headers.set("Content-Range", tavro::ByteRange::unsatisfiedContentRange(quint64(size)));
            responder->respond(416, headers);
            co_return;
        }
        const qint64 count = last - first + 1;
        BEAMLANE_DEBUG() << "MediaProxy: serving virtual segment bytes" << first << "-" << last << "(" << count
                         << "bytes)";
        tavro::HttpHeaders headers;
        addCorsHeaders(headers, request);
        headers.set("Content-Type", "video/mp2t");
        responder->writeHead(200, headers, count);
        if (!request.isHead()) co_await responder->writeFile(file, first, count);
        responder->end();
        co_return;
    }
    co_await Http10FileServer::serve(responder, path, MediaProxy::contentTypeForPath(path));
}

}  // namespace beamlane::proxy_routes
