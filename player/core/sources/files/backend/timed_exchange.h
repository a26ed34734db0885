#pragma once

// One HTTP exchange of a storage backend with two limits: the answer's head
// must arrive within the request's timeout, and the whole body within
// `bodyLimit` after that. Every status is answered (nothing fails for a
// status) and redirects are not followed, so the caller sees 3xx answers.
#include "player/foundation/async/clock.h"
#include "player/foundation/http/http_client.h"

#include <chrono>

namespace tavro {

struct TimedResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Fails with HttpFailure: kind timeout when either limit passes, kind
// unreadableBody when the body is longer than request.maxBodyBytes, the
// client's kinds otherwise.
QCoro::Task<TimedResponse> timedExchange(HttpClient& client, HttpClientRequest request,
                                         std::chrono::milliseconds bodyLimit,
                                         TimerFactory& timers = TimerFactory::system());

}  // namespace tavro
