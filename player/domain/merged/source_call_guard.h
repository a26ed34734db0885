#pragma once

// One call to one source of the "All servers" view under a time limit. Any
// failure, the time-out included, is logged as
// "All servers: <source id> <failure>: <error>" and answered with none; the
// call is not retried.
//
// Sources have no way to stop a call, so a late call is abandoned: its answer,
// if it ever comes, is dropped. The source object is kept alive until the
// abandoned call has ended.
#include "player/domain/media_source.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QCoro/QCoroTask>
#include <QDebug>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tavro::merged {

// Runs the call while holding its source. The answer travels as a shared
// value, so the time limit's wrapper does not copy whole rows.
template <typename T>
QCoro::Task<std::shared_ptr<T>> holdingSource(std::shared_ptr<MediaSource> source, QCoro::Task<T> call) {
    co_return std::make_shared<T>(co_await std::move(call));
}

// `call` is invoked inside the guard, so a call that throws before it returns
// its task is caught like any other failure. `failure` is "failed" or
// "browse failed".
template <typename T, typename Call>
QCoro::Task<std::optional<T>> guardedCall(std::shared_ptr<MediaSource> source, Call call,
                                          std::chrono::milliseconds limit, TimerFactory& timers, QString failure) {
    const SourceId id = source->id();
    QString error;
    try {
        auto limited = withTimeout(holdingSource<T>(source, call()), limit, timers);
        std::shared_ptr<T> answer = co_await std::move(limited);
        co_return std::optional<T>(std::move(*answer));
    } catch (...) {
        error = describeException(std::current_exception());
    }
    qDebug().noquote() << QStringLiteral("All servers: ") + id.value + u' ' + failure + QStringLiteral(": ") + error;
    co_return std::nullopt;
}

}  // namespace tavro::merged
