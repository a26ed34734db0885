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

// The most a relay takes from its upstream at once. Over plain HTTP the
// body is read straight from the socket, only as the relay asks, so this is
// just the largest piece: big pieces mean fewer wake-ups for the relay and
// for its receiver. Over TLS Qt's socket holds this much unread, so there
// it is the smaller window.
inline constexpr qint64 kRelayPiece = 512 * 1024;
inline constexpr qint64 kRelayTlsWindow = 128 * 1024;
// What a relay lets wait for its receiver before it reads again.
inline constexpr qint64 kRelayQueue = 256 * 1024;
// Stream answers one proxy gives at once (more are answered 503): with the
// sizes above, under 96 MiB held for receivers that stop reading.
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
