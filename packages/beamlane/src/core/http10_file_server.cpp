/*
 * Writes HTTP/1.0 answers for DLNA renderers by hand, from the status line down, for a local file
 * or a piece-by-piece source. Both serving paths go through writeAnswerHead, which settles the
 * status, writes the head and hands back the span of bytes still to send, or nothing when the head
 * is the whole answer. The span comes from parseRange, and the DLNA helpers decide from the
 * request headers whether to refuse and what to echo. The serving functions then send exactly that
 * span and end the answer.
 */
#include "packages/beamlane/src/core/http10_file_server.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include "player/foundation/http/http_date.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_socket_stream.h"
#include "player/foundation/http/served_file.h"

#include <QDateTime>
#include <QRegularExpression>

#include <limits>
#include <stdexcept>

namespace beamlane {

namespace {

// A run of ASCII digits as a number; none when it does not fit in 64 bits.
std::optional<qint64> digitsValue(const QString& digits) {
    // Callers test for empty text first, so overflow is the one way to fail here:
    // 9223372036854775807 converts, 9223372036854775808 does not.
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Carries its own line end, so it can be joined straight between two other head lines.
QByteArray dateLine() { return "Date: " + tavro::formatHttpDate(QDateTime::currentDateTimeUtc()) + "\r\n"; }

// A start and a length, unlike Http10Range, whose two ends are both included: bytes 100 to 199
// become first 100, count 100.
struct BodySpan {
    qint64 first = 0;
    qint64 count = 0;
};

// Writes the head of the answer for a body of `size` bytes (406, 416, or 200
// or 206 with the range and DLNA headers); the bytes to send after it, or
// none when the head is all.
std::optional<BodySpan> writeAnswerHead(const tavro::HttpResponderPtr& responder, qint64 size, const QString& mimeType,
                                        const tavro::FileValidators* validators) {
    const tavro::HttpRequest& request = responder->request();
    // A copy, so that a failed If-Range check can drop it; parseRange then sees no header and the
    // answer is a 200 with the whole body.
    std::optional<QByteArray> rangeHeader = request.headers.value("Range");
    // A receiver that holds another version of the file gets all of it.
    if (!tavro::ifRangeAllows(request.headers, validators)) rangeHeader.reset();
    const Http10Range range = Http10FileServer::parseRange(rangeHeader, size);
    const tavro::HttpHeaders dlna =
        DlnaContentFeatures::responseHeaders(request.headers, DlnaContentFeatures::forByteSeekableMime(mimeType));
    // Comes ahead of the range check, so a request with both an unoffered transfer mode and an
    // unsatisfiable range gets 406. Its head is complete, and the caller has nothing left but to
    // end the answer.
    if (const auto reason = DlnaContentFeatures::notAcceptableReason(request.headers)) {
        BEAMLANE_DEBUG() << "Http10FileServer: 406 —" << *reason;
        responder->writeRawHead("HTTP/1.0 406 Not Acceptable\r\n" + dateLine() + "Content-Length: 0\r\n\r\n");
        return std::nullopt;
    }
    // The star form of Content-Range carries the real size, from which a client can work out a
    // valid range.
    if (range.kind == Http10Range::Kind::unsatisfiable) {
        responder->writeRawHead("HTTP/1.0 416 Range Not Satisfiable\r\n" + dateLine() + "Content-Range: bytes */" +
                                QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n");
        return std::nullopt;
    }
    const bool partial = range.kind == Http10Range::Kind::satisfiable;
    const qint64 first = partial ? range.first : 0;
    // An empty body gives last -1 and count 0, so it goes out as a 200 with Content-Length 0.
    const qint64 last = partial ? range.last : size - 1;
    const qint64 count = last - first + 1;
    QByteArray head = partial ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n";
    head += dateLine();
    head += "Content-Type: " + mimeType.toUtf8() + "\r\n";
    head += "Content-Length: " + QByteArray::number(count) + "\r\n";
    head += "Accept-Ranges: bytes\r\n";
    if (partial)
        head += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                QByteArray::number(size) + "\r\n";
    if (validators) {
        head += "ETag: " + QByteArray::fromStdString(validators->etag) + "\r\n";
        head += "Last-Modified: " + QByteArray::fromStdString(validators->lastModified) + "\r\n";
    }
    for (const auto& [name, value] : dlna.fields()) head += name + ": " + value + "\r\n";
    head += "\r\n";
    responder->writeRawHead(head);
    BEAMLANE_DEBUG() << "Http10FileServer:" << request.method << mimeType
                     << (partial ? QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size)
                                 : QStringLiteral("full file"))
                     << "(" << count << "bytes) status=" << (partial ? 206 : 200);
    // HEAD gets the same head as GET, with the length the body would have, but no span, so no body
    // follows.
    if (request.isHead() || count <= 0) return std::nullopt;
    return BodySpan{first, count};
}

}  // namespace

namespace Http10FileServer {

// For a length of 1000: "bytes=0-99" gives 0 to 99, "bytes=500-" gives 500 to 999 and "bytes=-200"
// gives 800 to 999.
Http10Range parseRange(const std::optional<QByteArray>& header, qint64 length) {
    using Kind = Http10Range::Kind;
    if (!header) return {};
    const QString text = QString::fromLatin1(*header);
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) return {};
    if (text.left(equals).trimmed().toLower() != QLatin1String("bytes")) return {};
    const QString spec = text.mid(equals + 1);
    if (spec.contains(u',')) return {};
    static const QRegularExpression rangeSpec(QStringLiteral(R"re(^\s*(\d*)\s*-\s*(\d*)\s*$)re"));
    const auto match = rangeSpec.match(spec);
    if (!match.hasMatch()) return {};
    const QString firstText = match.captured(1);
    const QString lastText = match.captured(2);
    // A number too long to hold lies past the end of any file: as a start
    // it is past the end, as an end it is the end, as a suffix all of it.
    if (!firstText.isEmpty()) {
        const auto first = digitsValue(firstText);
        const auto last = lastText.isEmpty() ? std::nullopt : digitsValue(lastText);
        if (!first) return {Kind::unsatisfiable};
        // Tested before the length, so a reversed range counts as malformed even past the end:
        // "bytes=1500-1200" of 1000 bytes sends the whole body, not a 416.
        if (last && *last < *first) return {};
        if (*first >= length) return {Kind::unsatisfiable};
        // An end past the body is pulled back to its last byte: "bytes=900-5000" of 1000 gives 900
        // to 999. An end that overflowed is already none here and gives the same result.
        return {Kind::satisfiable, *first, last ? std::min(*last, length - 1) : length - 1};
    }
    if (lastText.isEmpty()) return {};
    const auto suffix = digitsValue(lastText).value_or(std::numeric_limits<qint64>::max());
    if (suffix == 0) return {Kind::unsatisfiable};
    // An empty body has no last byte to count back from; without this line the range would run
    // from 0 to -1.
    if (length == 0) return {};
    return {Kind::satisfiable, suffix < length ? length - suffix : 0, length - 1};
}

// Both the failed open and the throw come before any byte of the head, so the caller can still
// answer with an error status.
QCoro::Task<void> serve(tavro::HttpResponderPtr responder, QString path, QByteArray contentType) {
    const QString mime = QString::fromLatin1(contentType.split(';').first().trimmed());
    // Shared with the server's other answers, and copied by the kernel
    // straight to the socket: a renderer that stops reading holds no bytes
    // here and no descriptor of its own.
    const std::shared_ptr<const tavro::ServedFile> file = responder->openFile(path);
    if (!file || !file->isRegular()) throw std::runtime_error("file cannot be read");
    const tavro::FileValidators validators = file->validators(QDateTime::currentSecsSinceEpoch());
    const std::optional<BodySpan> span = writeAnswerHead(responder, file->size(), mime, &validators);
    // A false result means the receiver has gone; it is only logged, and the answer is ended
    // either way.
    if (span && !co_await responder->writeFile(file, span->first, span->count))
        BEAMLANE_DEBUG() << "MediaProxy: client closed the connection";
    responder->end();
}

QCoro::Task<void> serveSource(tavro::HttpResponderPtr responder, MediaSource source) {
    // The source is not opened until the head calls for a body, so HEAD, 406 and 416 answers never
    // touch it.
    const std::optional<BodySpan> span =
        writeAnswerHead(responder, source.size, source.mimeType, source.validators ? &*source.validators : nullptr);
    if (!span) {
        responder->end();
        co_return;
    }
    // What waits for a renderer that stops reading before the source is
    // read again: a relay's queue (the socket's default is a mebibyte).
    responder->setQueueLimit(tavro::kRelayQueue);
    // The end passed to open is exclusive: first 100 and count 50 ask for 100 up to 150.
    auto reader = source.open(span->first, span->first + span->count);
    for (;;) {
        const QByteArray piece = co_await reader->next();
        // An empty piece marks the end of the source.
        if (piece.isEmpty()) break;
        if (!co_await responder->write(piece)) {
            BEAMLANE_DEBUG() << "MediaProxy: client closed the connection";
            break;
        }
    }
    responder->end();
}

}  // namespace Http10FileServer

namespace DlnaContentFeatures {

// Compares the bare type, so the caller must have cut off parameters; any other type gives none,
// and no contentFeatures header is sent for it.
std::optional<QByteArray> forByteSeekableMime(const QString& mime) {
    const QString lower = mime.toLower();
    if (lower == QLatin1String("video/mp2t") || lower == QLatin1String("video/x-matroska") ||
        lower == QLatin1String("video/mp4"))
        return QByteArray(kByteSeekable);
    return std::nullopt;
}

tavro::HttpHeaders responseHeaders(const tavro::HttpHeaders& request, const std::optional<QByteArray>& features) {
    tavro::HttpHeaders headers;
    if (request.valueOr("getcontentFeatures.dlna.org").trimmed() == "1" && features)
        headers.add("contentFeatures.dlna.org", *features);
    if (const auto mode = request.value("transferMode.dlna.org")) {
        const QByteArray value = mode->trimmed();
        // The listed spelling is sent, not the request's own text: "streaming" comes back as
        // "Streaming", and an unknown word adds no header.
        for (const char* word : {"Streaming", "Interactive", "Background"}) {
            if (value.compare(word, Qt::CaseInsensitive) == 0) headers.add("transferMode.dlna.org", word);
        }
    }
    return headers;
}

// A request without a transferMode header passes. The mode is looked at before the time seek, so
// when both are wrong the reason names the mode.
std::optional<QString> notAcceptableReason(const tavro::HttpHeaders& request) {
    if (const auto mode = request.value("transferMode.dlna.org")) {
        const QByteArray value = mode->trimmed().toLower();
        if (value != "streaming" && value != "background")
            return QStringLiteral("transferMode.dlna.org \"") + QString::fromLatin1(value) +
                   QStringLiteral("\" is not offered");
    }
    if (request.contains("TimeSeekRange.dlna.org"))
        return QStringLiteral("TimeSeekRange.dlna.org on a byte-seek-only resource");
    return std::nullopt;
}

}  // namespace DlnaContentFeatures

}  // namespace beamlane
