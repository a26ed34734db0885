#pragma once

// The URL scheme of the local streaming proxy below a target's base URL, and
// the reading of a request path back into a peer session id and path.
#include "player/domain/source_navigation.h"

#include <QString>

#include <variant>

namespace tavro {

enum class MediaRouteKind { hls, byteStream };

struct MediaRouteMatch {
    QString sessionId;
    QString path;
    MediaRouteKind kind = MediaRouteKind::hls;
    friend bool operator==(const MediaRouteMatch&, const MediaRouteMatch&) = default;
};

struct MediaRouteFailure {
    int status = 400;
    QString message;
    friend bool operator==(const MediaRouteFailure&, const MediaRouteFailure&) = default;
};

// Ids and names from servers are written as single percent-encoded path
// segments, so none of them can climb out of its place in the path or add a
// query.
namespace MediaRoutes {
QString hls(const QString& base, const QString& sessionId);
QString hlsBase(const QString& base, const QString& sessionId);
QString hlsFile(const QString& base, const QString& sessionId, const QString& file);
QString directStream(const QString& base, const QString& fileId);
QString download(const QString& base, const QString& jobId);
QString peerFile(const QString& base, const QString& accountId, const QString& path);
QString artwork(const QString& base, const QString& name);
// The UTF-8 path in base64url without "=".
QString peerFileToken(const QString& path);
// Whether a poster name is one the own server hosts.
bool isHostedPosterName(const QString& name);
// The rest of a proxy path after "/t/<target>" (it begins with "/").
std::variant<MediaRouteMatch, MediaRouteFailure> resolve(const QString& path);
}  // namespace MediaRoutes

}  // namespace tavro
