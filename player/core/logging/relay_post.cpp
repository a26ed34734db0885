#include "player/core/logging/relay_post.h"

#include "player/foundation/async/clock.h"
#include "player/foundation/async/timeout.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <stdexcept>
#include <zlib.h>

namespace tavro {

RelayPost defaultRelayPost(TimerFactory& timers) {
    auto manager = std::make_shared<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    TimerFactory* factory = &timers;
    return [manager, factory](QUrl url, RelayHeaders headers, QByteArray body,
                              std::chrono::milliseconds limit) -> QCoro::Task<RelayAnswer> {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        QPointer<QNetworkReply> reply = manager->post(request, body);
        Deadline deadline(limit, [reply] { if (reply) reply->abort(); }, *factory);
        co_await reply.data();
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
        if (deadline.expired()) throw TimeoutError(limit);
        deadline.disarm();
        const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) throw std::runtime_error(owned->errorString().toStdString());
        RelayAnswer answer;
        answer.status = status.toInt();
        if (owned->hasRawHeader("retry-after")) answer.retryAfter = owned->rawHeader("retry-after");
        answer.body = owned->readAll();
        co_return answer;
    };
}

QByteArray gzipCompress(const QByteArray& data, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: could not start the compressor");
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: compression failed");
    out.resize(static_cast<qsizetype>(stream.total_out));
    return out;
}

std::optional<QByteArray> gzipDecompress(const QByteArray& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace tavro
