#pragma once

#include "player/core/crash_reporting/crash_report.h"
#include "player/core/logging/relay_post.h"

#include <QObject>
#include <QSet>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class Clock;
class Timer;
class TimerFactory;

enum class SendOutcome { sent, rejected, rateLimited, failed };

struct SendResult {
    SendOutcome outcome = SendOutcome::failed;
    std::optional<std::chrono::seconds> retryAfter;  // only with rateLimited

    bool operator==(const SendResult&) const = default;
    // 201 is sent. Another 2xx means the relay took the report with an answer
    // of its own: it counts as sent rather than being posted again.
    static SendResult fromStatus(int status, const std::optional<QByteArray>& retryAfter);
};

// Posts crash reports to "/crashes/report" and retries them in memory: after
// 60 s doubling to 480 s (or the relay's Retry-After), at most ten attempts
// within 24 hours, at most 20 waiting.
class CrashReportQueue {
public:
    static constexpr int kMaxQueued = 20;
    static constexpr int kMaxAttempts = 10;

    CrashReportQueue(RelayPost post, QUrl endpoint, Clock& clock, TimerFactory& timers);
    ~CrashReportQueue();

    void enqueue(nlohmann::ordered_json body);
    QCoro::Task<SendResult> sendOnce(nlohmann::ordered_json body);
    std::size_t size() const { return items_.size(); }

private:
    struct Item {
        nlohmann::ordered_json body;
        std::int64_t enqueuedAt = 0;  // monotonic ms
        std::int64_t nextAttemptAt = 0;
        int attempts = 0;
    };
    QCoro::Task<void> drain();
    void scheduleNext();

    RelayPost post_;
    QUrl endpoint_;
    Clock& clock_;
    TimerFactory& timers_;
    std::deque<Item> items_;
    std::unique_ptr<Timer> timer_;
    bool draining_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum class StartupReportState { idle, sending, sent, failed };

// The one report of a failed start-up, as the start-up error screen's button.
class StartupReportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
public:
    using SendFunction = std::function<QCoro::Task<bool>(bool manual)>;
    explicit StartupReportController(SendFunction send, QObject* parent = nullptr);

    StartupReportState state() const { return state_; }
    int stateValue() const { return int(state_); }
    // Does nothing while sending or sent.
    QCoro::Task<void> send(bool manual = true);
    // The button of the error screen: sends without waiting.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(StartupReportState state);
    SendFunction send_;
    StartupReportState state_ = StartupReportState::idle;
};

// Catches the errors nothing else handled and, with the user's consent, sends
// them as sanitised crash reports.
class CrashReporter {
public:
    using ContextLoader = std::function<QCoro::Task<CrashAppContext>()>;
    using ConsentLoader = std::function<QCoro::Task<bool>()>;

    static constexpr int kThrottleCount = 10;
    static constexpr std::chrono::seconds kThrottleWindow{60};
    static constexpr std::chrono::seconds kConsentTimeout{2};

    CrashReporter(RelayPost post, QUrl endpoint, bool enabled, ContextLoader contextLoader,
                  ConsentLoader consentLoader, Clock& clock, TimerFactory& timers);

    // Reports to the relay of the build, with consent read from secure storage.
    static std::unique_ptr<CrashReporter> production();
    // Never builds, queues or sends anything.
    static std::unique_ptr<CrashReporter> inert();

    bool enabled() const { return enabled_; }

    // Makes this the reporter of guarded coroutines' failures.
    void install();

    // An error of the user interface (a QML script error).
    void handleFrameworkError(const QString& error, const std::optional<QString>& stackTrace, bool silent);
    // An error that no other handler caught. Always answers true.
    bool handlePlatformError(const QString& errorType, const QString& error, const std::optional<QString>& stackTrace);

    QCoro::Task<void> report(QString errorType, QString errorMessage, std::optional<QString> stackTrace,
                             CrashCapture capture);
    void applyConsent(bool crashes);
    std::shared_ptr<StartupReportController> reportStartupFailure(QString errorType, QString errorMessage,
                                                                  std::optional<QString> stackTrace);

    std::size_t queued() const { return queue_.size(); }

private:
    QCoro::Task<bool> consentGranted();
    QCoro::Task<nlohmann::ordered_json> body(QString errorType, QString errorMessage,
                                             std::optional<QString> stackTrace, CrashCapture capture, bool manual,
                                             std::int64_t occurredAtMicros);
    bool throttleAllows();

    bool enabled_;
    ContextLoader contextLoader_;
    ConsentLoader consentLoader_;
    Clock& clock_;
    TimerFactory& timers_;
    CrashReportQueue queue_;
    QSet<QString> seen_;
    std::optional<std::int64_t> windowStart_;
    int windowCount_ = 0;
    std::optional<bool> consent_;
    int consentGeneration_ = 0;
    std::optional<CrashAppContext> context_;
};

// Records an error that ends the process, with the current stack, and writes
// the log out before returning.
void recordFatalError(const QString& message);

// The class name of a caught exception, e.g. "std::runtime_error".
QString exceptionTypeName(std::exception_ptr error);

// The application's platform and OS facts for crash reports and log uploads.
CrashAppContext loadCrashAppContext();

}  // namespace tavro
