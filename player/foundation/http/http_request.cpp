/*
 * Parses one request head and offers decoded forms of its path and query. parseHttpRequestHead()
 * splits the head into lines, checks the request line, then walks the header fields, and settles
 * the body length last, once every field has been seen. The first rule broken decides the HTTP
 * status it returns. The request may by then be partly filled, so its fields count only after a 0.
 */
#include "player/foundation/http/http_server.h"

#include "player/foundation/http/http_syntax.h"

#include <QUrl>

namespace tavro {

using namespace http_syntax;

QUrlQuery HttpRequest::queryItems() const {
    return QUrlQuery(QString::fromUtf8(query));
}

QString HttpRequest::decodedPath() const {
    return QUrl::fromPercentEncoding(path);
}

int parseHttpRequestHead(QByteArrayView head, const HttpServerLimits& limits, HttpRequest& request,
                         qint64& bodyLength) {
    bodyLength = 0;
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // The `<=` makes even an empty head yield one empty line, so lines.first() has something to
    // return; the missing spaces then give 400.
    while (start <= head.size()) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0) end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    // Request line: method SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.first();
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = requestLine.lastIndexOf(' ');
    // The first and last space bound the target, so "GET /a b HTTP/1.1" gets past here with target
    // "/a b" and fails the space check below. An empty target, two adjacent spaces, fails here.
    if (sp1 <= 0 || sp2 <= sp1 + 1) return 400;
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (!isToken(method)) return 400;
    if (target.contains(' ') || target.isEmpty()) return 400;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 400;
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else if (version.startsWith("HTTP/"))
        return 505;
    else
        return 400;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    QByteArrayView pathAndQuery = target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // Absolute form: keep what follows the authority.
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        pathAndQuery = slash < 0 ? QByteArrayView("/") : target.sliced(slash);
    } else if (!(target.startsWith('/') || (target == "*" && method == "OPTIONS"))) {
        return 400;
    }
    const qsizetype q = pathAndQuery.indexOf('?');
    request.path = (q < 0 ? pathAndQuery : pathAndQuery.first(q)).toByteArray();
    request.query = q < 0 ? QByteArray() : pathAndQuery.sliced(q + 1).toByteArray();

    if (lines.size() - 1 > limits.maxHeaderCount) return 431;
    std::optional<qint64> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty()) continue;
        // Folded continuation lines are obsolete and refused.
        if (line.front() == ' ' || line.front() == '\t') return 400;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return 400;
        const QByteArrayView name = line.first(colon);
        if (!isToken(name)) return 400;
        const QByteArrayView value = trimmedView(line.sliced(colon + 1));
        // A bare CR would end the line for some readers and not for others.
        if (value.contains('\0') || value.contains('\r')) return 400;
        if (HttpHeaders::sameName(name, "Content-Length")) {
            bool overflow = false;
            const auto parsed = parseLength(value, overflow);
            if (overflow) return 413;
            if (!parsed) return 400;
            // Repeats that agree are let through; differing ones leave the end of the body
            // undecided.
            if (contentLength && *contentLength != *parsed) return 400;
            contentLength = parsed;
        }
        request.headers.add(name.toByteArray(), value.toByteArray());
    }
    // The body is measured by Content-Length alone, so a transfer coding is refused rather than
    // have its bytes taken for the next request.
    if (request.headers.contains("Transfer-Encoding")) return 501;
    if (request.minorVersion == 1 && !request.headers.contains("Host")) return 400;
    if (contentLength) {
        // With maxBodyBytes 0, "Content-Length: 0" still passes and 1 gets 413.
        if (*contentLength > limits.maxBodyBytes) return 413;
        bodyLength = *contentLength;
    }
    return 0;
}

}  // namespace tavro
