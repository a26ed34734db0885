#include "player/core/sources/connection/parse_server_url.h"

namespace tavro {

QUrl ParsedServerUrl::toUrl() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (port) url.setPort(*port);
    if (path) url.setPath(*path, QUrl::TolerantMode);
    return url;
}

std::optional<ParsedServerUrl> parseServerUrl(const QString& typed) {
    QString text = typed.trimmed();
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    ParsedServerUrl parsed{scheme, url.host(), std::nullopt, std::nullopt};
    // A port equal to the scheme's default is no port.
    const int standard = scheme == u"https" ? 443 : 80;
    if (url.port() >= 0 && url.port() != standard) parsed.port = url.port();
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/')) path.chop(1);
    if (!path.isEmpty()) parsed.path = path;
    return parsed;
}

}  // namespace tavro
