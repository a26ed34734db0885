#pragma once

#include "player/core/logging/log_store.h"
#include "player/core/logging/log_upload_failure.h"
#include "player/core/logging/relay_post.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

class Clock;
class Timer;
class TimerFactory;

struct LogUploadMeta {
    QString deviceId;
    QString deviceName;
    QString platform;
    QString osVersion;
    QString appVersion;
    QString build;
    bool operator==(const LogUploadMeta&) const = default;

    // The meta line heading every upload ("kind" is "stream" or "report").
    nlohmann::ordered_json toJson(const QString& kind, const std::optional<QString>& report = std::nullopt,
                                  const std::optional<QString>& note = std::nullopt) const;
};

QString toName(LogUploadFailure failure);

class LogUploadException : public std::runtime_error {
public:
    LogUploadException(LogUploadFailure failure, std::optional<int> status = std::nullopt);
    LogUploadFailure failure() const { return failure_; }
    std::optional<int> status() const { return status_; }
    QString text() const;

private:
    LogUploadFailure failure_;
    std::optional<int> status_;
};

// Sends the log files to the relay's "/player-logs": while log sharing is on,
// new lines in batches every 60 s and after every 256 KiB written; on request,
// everything logged so far as one report whose code the relay returns.
class LogUploader {
public:
    struct Settings {
        std::chrono::milliseconds tickInterval{60'000};
        std::int64_t batchBudget = 2 * 1024 * 1024;
        std::int64_t minimumBudget = 64 * 1024;
        std::int64_t flushTrigger = 256 * 1024;
        std::chrono::milliseconds requestLimit{30'000};
        std::chrono::milliseconds firstBackoff{30'000};
        std::chrono::milliseconds maxBackoff{1'800'000};
        std::chrono::milliseconds notFoundPause{3'600'000};
        std::chrono::milliseconds defaultRetryAfter{60'000};
        // The longest pause a relay's Retry-After can ask for.
        std::chrono::milliseconds maxRetryAfter{3'600'000};
    };
    using MetaLoader = std::function<QCoro::Task<LogUploadMeta>()>;

    LogUploader(RelayPost post, QUrl endpoint, LogStore* store, QString sessionId, MetaLoader metaLoader,
                Clock& clock, TimerFactory& timers, Settings settings);
    LogUploader(RelayPost post, QUrl endpoint, LogStore* store, QString sessionId, MetaLoader metaLoader,
                Clock& clock, TimerFactory& timers);
    ~LogUploader();

    QCoro::Task<void> activate(bool fromNow);
    QCoro::Task<void> deactivate();
    QCoro::Task<void> tick();
    QCoro::Task<void> flushNow();
    QCoro::Task<QString> sendReport(std::optional<QString> note);

    bool isActive() const { return state_->active; }
    // False where no relay service is named (an empty endpoint): nothing
    // can be sent, and the diagnostics screen says so.
    bool hasRelay() const { return !endpoint_.isEmpty(); }
    std::chrono::milliseconds backoff() const { return state_->backoff; }
    // Monotonic time before which no streaming pass runs, if any.
    std::optional<std::int64_t> notBeforeMonotonicMs() const { return state_->notBefore; }

private:
    struct State {
        bool active = false;
        bool busy = false;
        std::int64_t bytesSinceTick = 0;
        std::optional<std::int64_t> notBefore;  // monotonic ms
        std::chrono::milliseconds backoff{0};
        int generation = 0;
        std::unique_ptr<Timer> timer;
    };
    struct Outcome {
        // `wait`: the relay asked for a pause (busy); `absent`: it has no log
        // endpoint at this address (404), which streaming also sits out.
        enum Kind { sent, rejected, wait, absent, shrink } kind;
        std::optional<QString> code;
        std::int64_t waitUntil = 0;  // monotonic ms, with `wait` and `absent`
    };

    QCoro::Task<void> drain();
    QCoro::Task<Outcome> post(const nlohmann::ordered_json& meta, const QStringList& lines, std::int64_t budget);
    void onFlushed(std::int64_t bytes);
    QString gapRecordLine() const;

    RelayPost post_;
    QUrl endpoint_;
    LogStore* store_;
    QString sessionId_;
    MetaLoader metaLoader_;
    Clock& clock_;
    TimerFactory& timers_;
    Settings settings_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavro
