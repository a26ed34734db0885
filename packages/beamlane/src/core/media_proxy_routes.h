#pragma once

// The proxy's route handlers. Each gets, by value, everything it needs from
// the proxy as the request arrived, and never touches the proxy itself: the
// proxy may clean up or stop while an answer is on its way.
#include "packages/beamlane/src/core/media_proxy.h"

#include "player/foundation/http/http_server.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace beamlane::proxy_routes {

inline constexpr qint64 kMaxHeldPlaylistBytes = 64 * 1024 * 1024;

struct RequestContext {
    QString baseUrl;
    std::shared_ptr<UpstreamClient> upstream;
    std::shared_ptr<HlsStreamHandler> hlsHandler;
    std::shared_ptr<HlsAltAudioSegmentMuxer> muxer;
    // Turns for rewriting playlists, which is done off the event loop: so
    // many at once, so that what they hold stays bounded.
    std::shared_ptr<tavro::AsyncSemaphore> rewrites;
    // Bytes of rewritten playlists on their way to receivers, at most
    // kMaxHeldPlaylistBytes.
    std::shared_ptr<qint64> heldPlaylistBytes;
    QString key;
    std::optional<ProxyRoute> route;
    std::optional<SyntheticContent> synthetic;
    QStringList routeKeys;  // for the not-found debug line
};

void addCorsHeaders(tavro::HttpHeaders& headers, const tavro::HttpRequest& request);
void answerWithCors(const tavro::HttpResponderPtr& responder, int status);

QCoro::Task<void> handleStream(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleSynthetic(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleHlsStream(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleAltAudio(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleFile(RequestContext context, tavro::HttpResponderPtr responder);

}  // namespace beamlane::proxy_routes
