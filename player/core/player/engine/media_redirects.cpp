/*
 * Walks the redirects of an http(s) media one address at a time and returns the media at the
 * address where the walk stopped. Each round of the loop picks the fields the current address may
 * have, puts one question to it, and gives a redirect's target to the hop rules, which name the
 * next address or a refusal. An HttpFailure on the way is not passed on: it ends the walk at the
 * address that failed.
 */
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

// Compares with the first origin, not with the hop before: in a chain A, B, A the credential
// fields are left out at B and sent again at A.
QMap<QString, QString> fieldsAllowedAt(const QUrl& at, const QUrl& first, const QMap<QString, QString>& headers) {
    if (sameOrigin(at, first)) return headers;
    QMap<QString, QString> kept;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (!HttpClient::isCredentialHeader(it.key().toUtf8())) kept.insert(it.key(), it.value());
    return kept;
}

bool refusesHead(int status) { return status == 403 || status == 405 || status == 501; }

struct HopAnswer {
    int status = 0;
    std::optional<QByteArray> location;
    std::optional<QByteArray> contentType;
};

// The answer to one hop, none when it failed.
QCoro::Task<std::optional<HopAnswer>> askHop(HttpClient& client, QUrl at, QMap<QString, QString> fields) {
    HttpClientRequest request;
    request.method = "HEAD";
    request.url = at;
    request.maxRedirects = 0;
    // Redirects and refusals of HEAD must come back as answers, since the status decides what
    // follows; as an HttpFailure they would end the walk.
    request.acceptAnyStatus = true;
    request.timeout = kHopTimeout;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) request.headers.set(it.key().toUtf8(), it.value().toUtf8());
    try {
        const HttpClientResponse head = co_await client.send(request);
        if (!refusesHead(head.status))
            co_return HopAnswer{head.status, head.headers.value("Location"), head.headers.value("Content-Type")};
        // Its head only: the stream closes its connection when it goes.
        request.method = "GET";
        const std::unique_ptr<HttpStream> get = co_await client.stream(request, ByteRange::bounded(0, 0));
        co_return HopAnswer{get->status(), get->headers().value("Location"), get->headers().value("Content-Type")};
    } catch (const HttpFailure&) {
    }
    co_return std::nullopt;
}

}  // namespace

bool carriesCredentials(const QMap<QString, QString>& headers) {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (HttpClient::isCredentialHeader(it.key().toUtf8())) return true;
    return false;
}

QCoro::Task<ResolvedMedia> resolveRedirects(Media media) {
    const QUrl first(media.uri);
    const QString scheme = first.scheme().toLower();
    // A plain path has an empty scheme and returns here too, before any request is made.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return ResolvedMedia{media, {}, {}};
    HttpClient client;
    RedirectHops hops;
    QUrl at = first;
    std::optional<QString> refusal;
    std::optional<QByteArray> contentType;
    // Ten addresses are asked at most. If the tenth also redirects, its target becomes the result
    // without having been asked, and no content type is known.
    for (int hop = 0; hop < kMaxHops; ++hop) {
        const auto answer = co_await askHop(client, at, fieldsAllowedAt(at, first, media.httpHeaders));
        // A redirect's own type describes its body, not the media, so it is passed over.
        if (answer && !isRedirectStatus(answer->status)) contentType = answer->contentType;
        if (!answer || !isRedirectStatus(answer->status) || !answer->location) break;
        const RedirectHops::Hop next = co_await hops.next(at, *answer->location);
        // A target refused (not http, down from https, to this machine): the
        // engine is handed the hop that names it and, following nothing,
        // fails it.
        if (next.url.isEmpty()) {
            refusal = next.refusal;
            qWarning().noquote() << QStringLiteral("[VideoEngine] %1 redirects where the player does not follow: %2")
                                        .arg(redactedUrl(at), next.refusal);
            break;
        }
        at = next.url;
    }
    // Also true when the first hop failed or was refused; the media keeps its address exactly as
    // it was written.
    if (at == first) co_return ResolvedMedia{media, refusal, contentType};
    const bool kept = sameOrigin(at, first);
    qInfo().noquote() << QStringLiteral("[VideoEngine] %1 redirects to %2; the engine opens that, %3")
                             .arg(redactedUrl(first), redactedUrl(at),
                                  kept ? QStringLiteral("with the credentials (same origin)")
                                       : QStringLiteral("without the credentials (another origin)"));
    // When A leads to B and B's target is refused, this is B, with the refusal beside it.
    co_return ResolvedMedia{Media(at.toString(QUrl::FullyEncoded), fieldsAllowedAt(at, first, media.httpHeaders), media.start),
                            refusal, contentType};
}

}  // namespace tavro
