#include "player/foundation/http/http_file_response.h"

#include "player/foundation/http/byte_range.h"

#include <QFile>

namespace tavro {

std::optional<ByteRange> requestedRange(const HttpRequest& request) {
    const auto header = request.headers.value("Range");
    if (!header) return std::nullopt;
    // These answers carry no validator, so an If-Range never matches one: the
    // whole body is sent, never a range of a file that may have changed.
    if (request.headers.contains("If-Range")) return std::nullopt;
    for (char c : *header) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7e)) return std::nullopt;
    }
    return ByteRange::parse(QByteArrayView(*header));
}

QCoro::Task<void> serveFile(HttpResponderPtr responder, QString path, QByteArray contentType,
                            HttpHeaders extraHeaders) {
    const HttpRequest& request = responder->request();
    if (request.method != "GET" && request.method != "HEAD") {
        responder->respond(405, {{"Allow", "GET, HEAD"}});
        co_return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.exists()) {
        responder->respond(404);
        co_return;
    }
    const auto size = static_cast<std::uint64_t>(file.size());
    HttpHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    int status = 200;
    ResolvedRange span{0, size ? size - 1 : 0};
    std::uint64_t length = size;
    if (const auto range = requestedRange(request)) {
        const auto resolved = range->resolve(size);
        if (!resolved) {
            headers.add("Content-Range", ByteRange::unsatisfiedContentRange(size));
            for (const auto& f : extraHeaders.fields()) headers.add(f.first, f.second);
            responder->respond(416, std::move(headers));
            co_return;
        }
        status = 206;
        span = *resolved;
        length = span.length();
        headers.add("Content-Range", ByteRange::contentRange(span, size));
    }
    for (const auto& f : extraHeaders.fields()) headers.add(f.first, f.second);
    responder->writeHead(status, std::move(headers), qint64(length));
    if (length > 0) co_await responder->writeFile(file, qint64(span.first), qint64(length));
    responder->end();
}

}  // namespace tavro
