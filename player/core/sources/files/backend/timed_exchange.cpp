#include "player/core/sources/files/backend/timed_exchange.h"

#include "player/foundation/async/timeout.h"

namespace tavro {

QCoro::Task<TimedResponse> timedExchange(HttpClient& client, HttpClientRequest request,
                                         std::chrono::milliseconds bodyLimit, TimerFactory& timers) {
    request.acceptAnyStatus = true;
    request.maxRedirects = 0;
    const qint64 maxBody = request.maxBodyBytes;
    std::unique_ptr<HttpStream> stream = co_await client.stream(std::move(request));
    TimedResponse response{stream->status(), stream->headers(), {}};
    HttpStream* raw = stream.get();
    Deadline deadline(bodyLimit, [raw] { raw->cancel(); }, timers);
    try {
        for (;;) {
            QByteArray piece = co_await stream->read();
            if (piece.isEmpty()) break;
            if (response.body.size() + piece.size() > maxBody)
                throw HttpFailure(HttpFailureKind::unreadableBody, QStringLiteral("answer body too large"),
                                  response.status);
            response.body += piece;
        }
    } catch (const HttpFailure&) {
        if (deadline.expired())
            throw HttpFailure(HttpFailureKind::timeout, QStringLiteral("timed out reading the answer"), response.status);
        throw;
    }
    deadline.disarm();
    co_return response;
}

}  // namespace tavro
