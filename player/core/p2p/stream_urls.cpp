#include "player/core/p2p/stream_urls.h"

#include "player/core/p2p/media_routes.h"

#include <QUrl>

namespace tavro {

HttpStreamUrls::HttpStreamUrls(QString serverUrl, QString accessToken, MediaTokenProvider mediaToken)
    : serverUrl_(std::move(serverUrl)), accessToken_(std::move(accessToken)), mediaToken_(std::move(mediaToken)) {}

QMap<QString, QString> HttpStreamUrls::bearer() const {
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken_}};
}

QCoro::Task<ResolvedSource> HttpStreamUrls::directPlay(QString fileId) {
    // Copied before the wait: the builder may be gone when the token comes.
    const QString url = serverUrl_ + QStringLiteral("/api/v1/stream/file/") + encodePathSegment(fileId) +
                        QStringLiteral("?strategy=DIRECT_PLAY");
    const auto headers = bearer();
    auto tokenOf = mediaToken_;
    std::optional<QString> token;
    if (tokenOf) token = co_await tokenOf();
    if (token && !token->isEmpty())
        co_return ResolvedSource{url + QStringLiteral("&token=") + QString::fromLatin1(QUrl::toPercentEncoding(*token)),
                                 {}, {}};
    co_return ResolvedSource{url, headers, {}};
}

ResolvedSource HttpStreamUrls::hls(const QString& sessionId) {
    return ResolvedSource{MediaRoutes::hls(serverUrl_ + QStringLiteral("/api/v1"), sessionId), {}, bearer()};
}

ResolvedSource HttpStreamUrls::hlsFile(const QString& sessionId, const QString& name) {
    return ResolvedSource{MediaRoutes::hlsFile(serverUrl_ + QStringLiteral("/api/v1"), sessionId, name), {}, bearer()};
}

ProxyStreamUrls::ProxyStreamUrls(std::shared_ptr<MediaProxy> proxy, QString target)
    : proxy_(std::move(proxy)), target_(std::move(target)) {}

QCoro::Task<ResolvedSource> ProxyStreamUrls::directPlay(QString fileId) {
    co_return ResolvedSource{proxy_->buildDirectStreamUrl(fileId, target_), {}, {}};
}

ResolvedSource ProxyStreamUrls::hls(const QString& sessionId) {
    return ResolvedSource{proxy_->buildHlsUrl(sessionId, target_), {}, {}};
}

ResolvedSource ProxyStreamUrls::hlsFile(const QString& sessionId, const QString& name) {
    return ResolvedSource{MediaRoutes::hlsFile(proxy_->targetBaseUrl(target_), sessionId, name), {}, {}};
}

QString buildStreamUrl(const QString& fileId, const std::optional<QString>& token, const QString& baseUrl,
                       StreamingStrategy strategy) {
    QString url = baseUrl + QStringLiteral("/api/v1/stream/file/") + encodePathSegment(fileId) +
                  QStringLiteral("?strategy=") +
                  (strategy == StreamingStrategy::directPlay ? QStringLiteral("DIRECT_PLAY") : QStringLiteral("TRANSCODE"));
    if (token) url += QStringLiteral("&token=") + QString::fromLatin1(QUrl::toPercentEncoding(*token));
    return url;
}

}  // namespace tavro
