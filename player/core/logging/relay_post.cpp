/*
 * Sends each relay request as one HTTP POST in a coroutine and turns the reply into a status, an
 * optional retry header and a body. The network manager lives in the returned function and owns
 * its replies, so that function must outlive every exchange it starts.
 */
#include "player/core/logging/relay_post.h"

#include "player/foundation/async/clock.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/http/http_tls_policy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <stdexcept>

namespace tavro {

RelayPost defaultRelayPost(TimerFactory& timers) {
    auto manager = std::make_shared<QNetworkAccessManager>();
    // A redirect is not followed; its 3xx status comes back as the answer.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    TimerFactory* factory = &timers;
    return [manager, factory](QUrl url, RelayHeaders headers, QByteArray body,
                              std::chrono::milliseconds limit) -> QCoro::Task<RelayAnswer> {
        QNetworkRequest request(url);
        // The TLS every client of the app speaks.
        if (url.scheme() == QLatin1String("https")) request.setSslConfiguration(secureTlsConfiguration());
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        QPointer<QNetworkReply> reply = manager->post(request, body);
        // Aborting finishes the reply, which resumes the await below.
        Deadline deadline(limit, [reply] { if (reply) reply->abort(); }, *factory);
        co_await reply.data();
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
        // Tested before the status, since an aborted reply would otherwise pass for a network
        // failure.
        if (deadline.expired()) throw TimeoutError(limit);
        deadline.disarm();
        const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a reply without any HTTP status throws; a 404 or 500 is returned as an answer.
        if (!status.isValid()) throw std::runtime_error(owned->errorString().toStdString());
        RelayAnswer answer;
        answer.status = status.toInt();
        if (owned->hasRawHeader("retry-after")) answer.retryAfter = owned->rawHeader("retry-after");
        answer.body = owned->readAll();
        co_return answer;
    };
}

}  // namespace tavro
