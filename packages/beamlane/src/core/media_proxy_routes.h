#pragma once

// The proxy's route handlers. Each gets, by value, everything it needs from
// the proxy as the request arrived, and never touches the proxy itself: the
// proxy may clean up or stop while an answer is on its way.
#include "packages/beamlane/src/core/media_proxy.h"

#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/http/http_server.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace beamlane::proxy_routes {

// A relayed stream body holds at most this much read from upstream (its
// socket's window) and twice this queued for its receiver.
inline constexpr qint64 kRelayWindow = 128 * 1024;
// Stream answers one proxy gives at once (more are answered 503): with the
// windows above, under 64 MiB held for receivers that stop reading.
inline constexpr int kMaxRelays = 128;

struct RequestContext {
    QString baseUrl;
    std::shared_ptr<UpstreamClient> upstream;
    std::shared_ptr<HlsStreamHandler> hlsHandler;
    std::shared_ptr<HlsAltAudioSegmentMuxer> muxer;
    QString key;
    std::optional<ProxyRoute> route;
    std::optional<SyntheticContent> synthetic;
    QStringList routeKeys;  // for the not-found debug line
    std::shared_ptr<tavro::AsyncSemaphore> relays;
};

void addCorsHeaders(tavro::HttpHeaders& headers, const tavro::HttpRequest& request);
void answerWithCors(const tavro::HttpResponderPtr& responder, int status);

QCoro::Task<void> handleStream(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleSynthetic(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleHlsStream(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleAltAudio(RequestContext context, tavro::HttpResponderPtr responder);
QCoro::Task<void> handleFile(RequestContext context, tavro::HttpResponderPtr responder);

}  // namespace beamlane::proxy_routes
