/*
 * Builds the proxy's request paths and reads them back into a session id and a path. The builders
 * append encoded segments to a base URL they take as given; resolve() receives what follows that
 * base, picks a branch by its prefix and answers a match or a failure with an HTTP status. The two
 * sides share their prefixes only by spelling, so a changed path has to change in both. The
 * MediaProxy builders at the end join a target's base URL to these routes.
 */
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/media_proxy.h"

#include <QRegularExpression>
#include <QUrl>

namespace tavro {

namespace MediaRoutes {

QString hls(const QString& base, const QString& sessionId) {
    return hlsBase(base, sessionId) + QStringLiteral("index.m3u8");
}

QString hlsBase(const QString& base, const QString& sessionId) {
    // The closing slash makes relative playlist entries resolve below the session instead of
    // beside it.
    return base + QStringLiteral("/hls/") + encodePathSegment(sessionId) + u'/';
}

QString hlsFile(const QString& base, const QString& sessionId, const QString& file) {
    return hlsBase(base, sessionId) + encodePathSegment(file);
}

QString directStream(const QString& base, const QString& fileId) {
    return base + QStringLiteral("/direct/") + encodePathSegment(fileId) + QStringLiteral("/stream");
}

QString download(const QString& base, const QString& jobId) {
    return base + QStringLiteral("/download/") + encodePathSegment(jobId) + QStringLiteral("/file");
}

QString peerFile(const QString& base, const QString& accountId, const QString& path) {
    return base + QStringLiteral("/peerfile/") + encodePathSegment(accountId) + u'/' + peerFileToken(path) +
           QStringLiteral("/stream");
}

QString artwork(const QString& base, const QString& name) {
    return base + QStringLiteral("/artwork/") + encodePathSegment(name);
}

QString peerFileToken(const QString& path) {
    // The base64url alphabet has no slash, so a whole path fits in one segment: "ab" becomes
    // "YWI". An empty path gives an empty token, which resolve() refuses.
    return QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isHostedPosterName(const QString& name) {
    // Anchored, so the whole name must fit: "1a2b-0123abcd.jpg" passes, while a capital letter, a
    // slash or a seven-digit tail fails.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f-]+-[0-9a-f]{8}\\.(jpg|png|webp)")));
    return pattern.match(name).hasMatch();
}

namespace {

struct ByteStreamRoute {
    const char* prefix;  // "/direct/"
    const char* label;   // "File ID"
    const char* sessionPrefix;
    const char* fixedPath;  // none: the second part is the path token
    const char* expected;
};

std::variant<MediaRouteMatch, MediaRouteFailure> byteStream(const QString& rest, const ByteStreamRoute& route) {
    const QStringList parts = rest.split(u'/');
    const bool token = route.fixedPath == nullptr;
    const QString name = QString::fromLatin1(route.prefix).remove(u'/');
    // With a fixed path, "42/stream" needs two parts and yields session "direct:42"; with a token,
    // "7/YWI/stream" needs three and yields session "peerfile:7" with path "YWI".
    if (parts.size() < (token ? 3 : 2) || (token && parts[1].isEmpty()))
        return MediaRouteFailure{400, QStringLiteral("Invalid %1 path format. Expected: %2")
                                          .arg(name, QString::fromLatin1(route.expected))};
    if (parts[0].isEmpty()) return MediaRouteFailure{400, QString::fromLatin1(route.label) + QStringLiteral(" is required")};
    return MediaRouteMatch{QString::fromLatin1(route.sessionPrefix) + parts[0],
                           token ? parts[1] : QString::fromLatin1(route.fixedPath), MediaRouteKind::byteStream};
}

}  // namespace

std::variant<MediaRouteMatch, MediaRouteFailure> resolve(const QString& path) {
    if (path.startsWith(u"/hls/")) {
        const QStringList parts = path.mid(5).split(u'/');
        if (parts.size() < 2)
            return MediaRouteFailure{400, QStringLiteral("Invalid HLS path format. Expected: /hls/{session_id}/{path}")};
        // The HLS path may span several segments: "s1/a/b.ts" gives session "s1" and path
        // "a/b.ts", while "s1/" leaves the path empty and is refused.
        const QString rest = parts.mid(1).join(u'/');
        if (parts[0].isEmpty() || rest.isEmpty())
            return MediaRouteFailure{400, QStringLiteral("Session ID and path are required")};
        return MediaRouteMatch{parts[0], rest, MediaRouteKind::hls};
    }
    static const ByteStreamRoute direct{"/direct/", "File ID", "direct:", "stream", "/direct/{file_id}/stream"};
    static const ByteStreamRoute download{"/download/", "Job ID", "download:", "file", "/download/{job_id}/file"};
    static const ByteStreamRoute peer{"/peerfile/", "Account ID", "peerfile:", nullptr,
                                      "/peerfile/{account_id}/{path_token}/stream"};
    for (const auto* route : {&direct, &download, &peer}) {
        const QString prefix = QString::fromLatin1(route->prefix);
        if (path.startsWith(prefix)) return byteStream(path.mid(prefix.size()), *route);
    }
    if (path.startsWith(u"/artwork/")) {
        // The name check below keeps out slashes, so what follows the prefix is a single segment.
        const QString name = path.mid(9);
        if (!isHostedPosterName(name))
            return MediaRouteFailure{400, QStringLiteral("Invalid artwork path format. Expected: /artwork/{file}")};
        return MediaRouteMatch{QStringLiteral("artwork:") + name, QStringLiteral("file"), MediaRouteKind::hls};
    }
    // 404 is for an unknown prefix; a known prefix with a bad shape has already failed with 400.
    return MediaRouteFailure{404, QStringLiteral("Not Found")};
}

}  // namespace MediaRoutes

QString MediaProxy::buildDirectStreamUrl(const QString& fileId, const QString& target) const {
    return MediaRoutes::directStream(targetBaseUrl(target), fileId);
}

QString MediaProxy::buildHlsUrl(const QString& sessionId, const QString& target) const {
    return MediaRoutes::hls(targetBaseUrl(target), sessionId);
}

const Provider<std::shared_ptr<MediaProxy>> mediaProxyProvider{
    "mediaProxyProvider", [](Ref) { return std::shared_ptr<MediaProxy>(); }};

}  // namespace tavro
