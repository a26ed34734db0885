/*
 * Converts between the connection URI that describes an S3 source and an S3Location, and builds
 * the request URLs from that location. `fromConnectionUri` normalizes the prefix, and
 * `toConnectionUri` writes the location back in the same form. `bucketUri` and `objectUri` both
 * start from `_origin` and `_bucketPath`, so the choice between path and virtual-host style is
 * made in one place for each part of the URL.
 */
#include "player/core/sources/files/backend/s3_location.h"

#include "player/core/sources/files/backend/s3_signer.h"
#include "player/domain/source_navigation.h"

#include <QUrlQuery>

namespace tavro {

namespace {

// A segment that cannot be decoded is kept as written instead of rejecting the URI.
QString decodeSegment(const QString& segment) {
    return strictPercentDecode(segment).value_or(segment);
}

// The URI's path split at "/", each segment decoded.
QStringList decodedSegments(const QUrl& uri) {
    QStringList out;
    // Split while still encoded, so an escaped slash does not separate segments: "a%2Fb/c" gives
    // "a/b" and "c".
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/')) path.remove(0, 1);
    // Splitting an empty string would give one empty segment instead of none.
    if (path.isEmpty()) return out;
    for (const QString& segment : path.split(u'/')) out << decodeSegment(segment);
    return out;
}

// QUrl returns an IPv6 host without brackets, so "::1" has to become "[::1]" before a port can
// follow it.
QString bracketed(const QString& host) {
    return host.contains(u':') ? u'[' + host + u']' : host;
}

}  // namespace

// Empty when no port is set or it is the scheme's own. Port 443 on http is not a default and is
// returned.
std::optional<int> nonDefaultPort(const QUrl& url) {
    const int port = url.port();
    if (port < 0) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"https" && port == 443) || (scheme == u"http" && port == 80)) return std::nullopt;
    return port;
}

std::optional<S3Location> S3Location::fromConnectionUri(const QUrl& uri) {
    if (!uri.isValid()) return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    QString endpointScheme;
    if (scheme == u"s3+https") endpointScheme = QStringLiteral("https");
    else if (scheme == u"s3+http") endpointScheme = QStringLiteral("http");
    else return std::nullopt;
    if (uri.host().isEmpty()) return std::nullopt;

    const QUrlQuery query(uri);
    const QString region = query.queryItemValue(QStringLiteral("region"), QUrl::FullyDecoded);
    // Region and style have no fallback; a URI without either is rejected.
    if (region.isEmpty()) return std::nullopt;
    const auto style = enumFromName<S3Style>(query.queryItemValue(QStringLiteral("style"), QUrl::FullyDecoded));
    if (!style) return std::nullopt;

    // Empty segments around the bucket are skipped: the path "//bucket//films/" gives the bucket
    // "bucket" and the prefix "films/".
    QStringList segments = decodedSegments(uri);
    while (!segments.isEmpty() && segments.first().isEmpty()) segments.removeFirst();
    if (segments.isEmpty()) return std::nullopt;
    S3Location location;
    location.bucket = segments.takeFirst();
    while (!segments.isEmpty() && segments.first().isEmpty()) segments.removeFirst();
    QString prefix = segments.join(u'/');
    while (prefix.endsWith(u'/')) prefix.chop(1);
    // The prefix is either empty or ends in exactly one slash, so a relative key can be appended
    // directly.
    location.prefix = prefix.isEmpty() ? QString() : prefix + u'/';
    location.region = region;
    location.style = *style;

    QUrl endpoint;
    endpoint.setScheme(endpointScheme);
    endpoint.setHost(uri.host());
    if (uri.port() >= 0) endpoint.setPort(uri.port());
    location.endpoint = endpoint;
    return location;
}

QUrl S3Location::toConnectionUri() const {
    QStringList segments = bucket.split(u'/');
    // The prefix's closing slash yields an empty last segment, so "films/" ends the path as
    // "/films/". Reading the URI back trims and restores that slash.
    segments += prefix.split(u'/');
    QString path;
    for (const QString& segment : segments) path += u'/' + encodePathSegment(segment);
    QString text = QStringLiteral("s3+") + endpoint.scheme().toLower() + QStringLiteral("://") +
                   bracketed(endpoint.host());
    if (const auto port = nonDefaultPort(endpoint)) text += u':' + QString::number(*port);
    text += path + QStringLiteral("?region=") + QString::fromLatin1(QUrl::toPercentEncoding(region)) +
            QStringLiteral("&style=") + toName(style);
    return QUrl(text, QUrl::StrictMode);
}

// Names the endpoint without the bucket, even in virtual-host style, and hides a default port.
QString S3Location::displayHost() const {
    QString host = bracketed(endpoint.host());
    if (const auto port = nonDefaultPort(endpoint)) host += u':' + QString::number(*port);
    return host;
}

QString S3Location::_host() const {
    return style == S3Style::vhost ? bucket + u'.' + endpoint.host() : endpoint.host();
}

QString S3Location::_origin() const {
    QString origin = endpoint.scheme() + QStringLiteral("://") + bracketed(_host());
    // Unlike `displayHost`, this keeps an explicit default port, so the request URL has the port
    // as configured.
    if (endpoint.port() >= 0) origin += u':' + QString::number(endpoint.port());
    return origin;
}

QString S3Location::_bucketPath() const {
    return style == S3Style::path ? u'/' + s3UriEncode(bucket, true) : QString();
}

QUrl S3Location::bucketUri(const S3Query& query) const {
    QString text = _origin();
    const QString bucketPath = _bucketPath();
    // Virtual-host style has no bucket in the path and needs the bare "/". Path style gives
    // "/bucket" with no closing slash.
    text += bucketPath.isEmpty() ? QStringLiteral("/") : bucketPath;
    if (!query.empty()) {
        QStringList pairs;
        for (const auto& [key, value] : query) pairs << s3UriEncode(key, true) + u'=' + s3UriEncode(value, true);
        text += u'?' + pairs.join(u'&');
    }
    // The text is already percent-encoded; strict parsing keeps QUrl from trying to repair it.
    return QUrl(text, QUrl::StrictMode);
}

// In path style the key "films/a b.mkv" becomes "/bucket/films/a%20b.mkv": the flag false leaves
// the key's slashes as path separators.
QUrl S3Location::objectUri(const QString& key) const {
    return QUrl(_origin() + _bucketPath() + u'/' + s3UriEncode(key, false), QUrl::StrictMode);
}

}  // namespace tavro
