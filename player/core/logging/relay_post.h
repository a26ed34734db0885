#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace tavro {

class TimerFactory;

// One answer of the relay service: status, the headers the callers read, body.
struct RelayAnswer {
    int status = 0;
    std::optional<QByteArray> retryAfter;  // the "retry-after" header
    QByteArray body;
};

using RelayHeaders = QList<QPair<QByteArray, QByteArray>>;

// Posts `body` to `url`; the whole exchange is limited to `limit` (the
// request is aborted then and TimeoutError thrown). Network failures throw.
using RelayPost = std::function<QCoro::Task<RelayAnswer>(QUrl url, RelayHeaders headers, QByteArray body,
                                                         std::chrono::milliseconds limit)>;

// The process's default poster over Qt's network stack.
RelayPost defaultRelayPost(TimerFactory& timers);

}  // namespace tavro
