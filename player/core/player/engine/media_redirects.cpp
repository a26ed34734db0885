#include "player/core/player/engine/media_redirects.h"

#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_exchange_rules.h"
#include "player/foundation/http/http_failure.h"

#include <QDebug>
#include <QUrl>

namespace tavro {

namespace {

// As many hops as the application's client follows.
constexpr int kMaxHops = 10;
constexpr std::chrono::seconds kHopTimeout{10};

QMap<QString, QString> fieldsAllowedAt(const QUrl& at, const QUrl& first, const QMap<QString, QString>& headers) {
    if (sameOrigin(at, first)) return headers;
    QMap<QString, QString> kept;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (!HttpClient::isCredentialHeader(it.key().toUtf8())) kept.insert(it.key(), it.value());
    return kept;
}

}  // namespace

bool carriesCredentials(const QMap<QString, QString>& headers) {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (HttpClient::isCredentialHeader(it.key().toUtf8())) return true;
    return false;
}

QCoro::Task<Media> resolveRedirects(Media media) {
    const QUrl first(media.uri);
    const QString scheme = first.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !carriesCredentials(media.httpHeaders))
        co_return media;
    HttpClient client;
    QUrl at = first;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        HttpClientRequest request;
        request.method = "HEAD";
        request.url = at;
        request.maxRedirects = 0;
        request.acceptAnyStatus = true;
        request.timeout = kHopTimeout;
        const QMap<QString, QString> fields = fieldsAllowedAt(at, first, media.httpHeaders);
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) request.headers.set(it.key().toUtf8(), it.value().toUtf8());
        std::optional<HttpClientResponse> response;
        try {
            response = co_await client.send(std::move(request));
        } catch (const HttpFailure&) {
        }
        if (!response) break;
        const std::optional<QByteArray> location = response->headers.value("Location");
        if (!isRedirectStatus(response->status) || !location) break;
        QString refusal;
        const QUrl next = redirectTarget(at, *location, refusal);
        // A target the client refuses (not http, or down from https): the
        // engine is handed the hop that names it and, following nothing
        // while it holds credentials, refuses it too.
        if (next.isEmpty()) break;
        at = next;
    }
    if (at == first) co_return media;
    const bool kept = sameOrigin(at, first);
    qInfo().noquote() << QStringLiteral("[VideoEngine] %1 redirects to %2; the engine opens that, %3")
                             .arg(redactedUrl(first), redactedUrl(at),
                                  kept ? QStringLiteral("with the credentials (same origin)")
                                       : QStringLiteral("without the credentials (another origin)"));
    co_return Media(at.toString(QUrl::FullyEncoded), fieldsAllowedAt(at, first, media.httpHeaders), media.start);
}

}  // namespace tavro
