/*
 * Takes errors from the user interface, the platform, async tasks and start-up, and posts them to
 * the relay as sanitised JSON. An ordinary report passes consent, duplicate check and throttle, in
 * that order, and then enters a queue that retries with growing waits. A start-up report skips
 * queue, duplicate check and throttle: its controller sends directly and shows the outcome as a
 * state. The work runs in coroutines, so members can change during a co_await. Async errors and
 * std::terminate are handled here only once install() has run.
 */
#include "player/core/crash_reporting/crash_reporter.h"

#include "player/core/crash_reporting/guarded_application.h"
#include "player/core/crash_reporting/stack_trace.h"

#include "player/core/diagnostics/diagnostics_settings.h"
#include "player/core/logging/log_sink.h"
#include "player/core/relay/relay_settings.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSysInfo>

#include <cxxabi.h>
#include <exception>

namespace tavro {

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
constexpr std::int64_t kFirstRetryMs = 60'000;
constexpr std::int64_t kMaxRetryMs = 480'000;
constexpr std::chrono::seconds kSendLimit{10};

// Only logs: a failure within the reporter is not turned into a report of its own, which could go
// round in circles.
void internalError(const QString& what) {
    qWarning().noquote() << QStringLiteral("[CrashReporter] Internal error: ") + what;
}

}  // namespace

// Sorts the answer by what the queue does next: sent and rejected both end the item, so a body
// refused with 400 is not tried again, while rateLimited and failed leave it for another attempt.
SendResult SendResult::fromStatus(int status, const std::optional<QByteArray>& retryAfter) {
    if (status >= 200 && status <= 299) return {SendOutcome::sent, std::nullopt};
    if (status == 400) return {SendOutcome::rejected, std::nullopt};
    if (status == 429) {
        std::optional<std::chrono::seconds> wait;
        if (retryAfter) {
            bool ok = false;
            const qlonglong seconds = retryAfter->trimmed().toLongLong(&ok);
            // Only a positive count of seconds is used. An HTTP date, zero or a negative number
            // leaves wait empty, and the queue falls back to its own backoff.
            if (ok && seconds > 0) wait = std::chrono::seconds(seconds);
        }
        return {SendOutcome::rateLimited, wait};
    }
    return {SendOutcome::failed, std::nullopt};
}

CrashReportQueue::CrashReportQueue(RelayPost post, QUrl endpoint, Clock& clock, TimerFactory& timers)
    : post_(std::move(post)), endpoint_(std::move(endpoint)), clock_(clock), timers_(timers) {}

// drain() holds its own share of the alive flag, so after a send it can tell that the queue is
// gone without touching the destroyed object.
CrashReportQueue::~CrashReportQueue() {
    *alive_ = false;
    timer_.reset();
}

void CrashReportQueue::enqueue(nlohmann::ordered_json body) {
    // When the queue is full, the oldest report makes room for the newest. This can hit the very
    // item that drain() is sending, which is why drain() looks it up again afterwards.
    if (items_.size() >= static_cast<std::size_t>(kMaxQueued)) items_.pop_front();
    const std::int64_t now = clock_.monotonicMs();
    // Due at once. If a drain is already running, the one started below returns straight away, and
    // the running one arms the timer for this item when it ends.
    items_.push_back(Item{std::move(body), now, now, 0});
    spawnGuarded(QStringLiteral("crash report queue"), [this] { return drain(); });
}

// A single attempt, shared by the queue and the start-up path. Standard exceptions become the
// failed outcome, so callers have just the result to look at.
QCoro::Task<SendResult> CrashReportQueue::sendOnce(nlohmann::ordered_json body) {
    try {
        const RelayHeaders headers{{"content-type", "application/json"}};
        // By default dump throws on invalid UTF-8; with replace, bad bytes become U+FFFD and the
        // report can still go out.
        const QByteArray bytes = QByteArray::fromStdString(
            body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        const RelayAnswer answer = co_await post_(endpoint_, headers, bytes, kSendLimit);
        co_return SendResult::fromStatus(answer.status, answer.retryAfter);
    } catch (const TimeoutError&) {
        qWarning().noquote() << QStringLiteral("[CrashReporter] Send failed: crash report send timed out");
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CrashReporter] Send failed: ") + QString::fromUtf8(e.what());
    }
    co_return SendResult{SendOutcome::failed, std::nullopt};
}

// Walks the queue once, one send at a time. index is the next item to look at: it moves on past an
// item that is kept and stays put after an erase, because the next item has slid into its place.
QCoro::Task<void> CrashReportQueue::drain() {
    // One walk at a time: a second one during a send would find the same item still queued and
    // send it twice.
    if (draining_) co_return;
    draining_ = true;
    timer_.reset();
    const std::shared_ptr<bool> alive = alive_;
    // A snapshot: reports enqueued meanwhile wait for the next drain.
    std::vector<std::int64_t> snapshot;
    for (const Item& item : items_) snapshot.push_back(item.enqueuedAt);
    std::size_t index = 0;
    // n limits the steps to the number of items present at the start, while index is checked
    // against the live size, which shrinks with each erase.
    for (std::size_t n = 0; n < snapshot.size() && index < items_.size(); ++n) {
        Item* item = &items_[index];
        const std::int64_t now = clock_.monotonicMs();
        if (item->nextAttemptAt > now) {
            ++index;
            continue;
        }
        // Age counts from the moment of enqueueing and not from the last attempt, so an item that
        // has waited a day is dropped without another send.
        if (now - item->enqueuedAt >= kDayMs) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        // Copies, because item can dangle after the co_await: an enqueue during the send may pop
        // this very element.
        const nlohmann::ordered_json body = item->body;
        const std::int64_t enqueuedAt = item->enqueuedAt;
        const SendResult result = co_await sendOnce(body);
        // Has to come before members are used again, as the queue may have been destroyed during
        // the send. The local shared pointer keeps the flag itself alive.
        if (!*alive) co_return;
        // The queue may have dropped its oldest while the send ran.
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& candidate) { return candidate.enqueuedAt == enqueuedAt && candidate.body == body; });
        if (it == items_.end()) continue;
        index = static_cast<std::size_t>(it - items_.begin());
        if (result.outcome == SendOutcome::sent || result.outcome == SendOutcome::rejected) {
            items_.erase(it);
            continue;
        }
        it->attempts += 1;
        const std::int64_t after = clock_.monotonicMs();
        // Checked against a fresh clock reading, since the send takes time of its own. An item
        // that has used up its attempts or its day is dropped for good.
        if (it->attempts >= kMaxAttempts || after - it->enqueuedAt >= kDayMs) {
            items_.erase(it);
            continue;
        }
        // A wait named by the server wins over the backoff. Otherwise the shift doubles the first
        // wait: 60 s after attempt 1, 120 s after 2, 240 s after 3, and from 480 s on the cap
        // holds it, as far as kMaxAttempts lets it get.
        const std::int64_t wait = result.retryAfter
                                      ? std::chrono::duration_cast<std::chrono::milliseconds>(*result.retryAfter).count()
                                      : std::min(kFirstRetryMs << (it->attempts - 1), kMaxRetryMs);
        it->nextAttemptAt = after + wait;
        ++index;
    }
    // Cleared on the way out so that the drain started by the timer can run.
    draining_ = false;
    scheduleNext();
}

void CrashReportQueue::scheduleNext() {
    timer_.reset();
    if (items_.empty()) return;
    std::int64_t earliest = items_.front().nextAttemptAt;
    for (const Item& item : items_) earliest = std::min(earliest, item.nextAttemptAt);
    // An item that fell due during the walk gives a negative difference; clamping it to 0 starts
    // the next drain without delay. Reports enqueued while draining are picked up this way.
    const std::int64_t delay = std::max<std::int64_t>(0, earliest - clock_.monotonicMs());
    timer_ = timers_.singleShot(std::chrono::milliseconds(delay), [this] {
        spawnGuarded(QStringLiteral("crash report queue"), [this] { return drain(); });
    });
}

StartupReportController::StartupReportController(SendFunction send, QObject* parent)
    : QObject(parent), send_(std::move(send)) {}

// Emits only on a real change, so listeners are not called twice in a row for the same state.
void StartupReportController::setState(StartupReportState state) {
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged();
}

void StartupReportController::press() {
    spawnGuarded(QStringLiteral("start-up report"), send(true));
}

QCoro::Task<void> StartupReportController::send(bool manual) {
    // A press during a send or after a successful one does nothing, while a failed one can be
    // tried again. The state is set before the first co_await, so two calls cannot both get
    // through.
    if (state_ == StartupReportState::sending || state_ == StartupReportState::sent) co_return;
    setState(StartupReportState::sending);
    const bool sent = co_await send_(manual);
    setState(sent ? StartupReportState::sent : StartupReportState::failed);
}

CrashReporter::CrashReporter(RelayPost post, QUrl endpoint, bool enabled, ContextLoader contextLoader,
                             ConsentLoader consentLoader, Clock& clock, TimerFactory& timers)
    : enabled_(enabled),
      contextLoader_(std::move(contextLoader)),
      consentLoader_(std::move(consentLoader)),
      clock_(clock),
      timers_(timers),
      queue_(std::move(post), std::move(endpoint), clock, timers) {}

std::unique_ptr<CrashReporter> CrashReporter::production() {
    // Set before the reporter exists, so that none of its reports is sanitised without the domain.
    setCrashServiceDomain(relayServiceDomain());
    auto settings = std::make_shared<std::optional<DiagnosticsSettings>>();
    return std::make_unique<CrashReporter>(
        defaultRelayPost(TimerFactory::system()), relayEndpoint(QStringLiteral("/crashes/report")), true,
        []() -> QCoro::Task<CrashAppContext> { co_return loadCrashAppContext(); },
        [settings]() -> QCoro::Task<bool> {
            // The settings object is made on the first consent read and kept in the shared
            // optional for later reads.
            if (!*settings) settings->emplace();
            const DiagnosticsState state = co_await (*settings)->load();
            co_return state.crashes;
        },
        Clock::system(), TimerFactory::system());
}

std::unique_ptr<CrashReporter> CrashReporter::inert() {
    RelayPost never = [](QUrl, RelayHeaders, QByteArray, std::chrono::milliseconds) -> QCoro::Task<RelayAnswer> {
        throw std::logic_error("CrashReporter.inert() never sends");
        // Not reached, but the co_return makes this lambda a coroutine, so the exception is stored
        // in the task and surfaces at the co_await instead of leaving the call itself.
        co_return RelayAnswer{};
    };
    // enabled is false here, so report() and reportStartupFailure() return before they use the
    // sender or the loaders.
    return std::make_unique<CrashReporter>(
        std::move(never), QUrl(), false, []() -> QCoro::Task<CrashAppContext> { co_return CrashAppContext{}; },
        []() -> QCoro::Task<bool> { co_return false; }, Clock::system(), TimerFactory::system());
}

namespace {
CrashReporter* g_installed = nullptr;

// current_exception gives the uncaught exception if there is one, and is null for causes such as
// destroying a joinable thread. A terminate handler must not return, hence the abort.
[[noreturn]] void onTerminate() {
    QString what = QStringLiteral("terminate called without an active exception");
    if (std::exception_ptr error = std::current_exception()) what = describeException(error);
    recordFatalError(QStringLiteral("Terminating: ") + what);
    std::abort();
}
}  // namespace

void recordFatalError(const QString& message) {
    if (LogSink* sink = LogSink::instance()) {
        sink->recordError(message, captureStackTrace());
        // Flushed here and now, since onTerminate aborts next and abort runs no destructors that
        // could do it later.
        sink->flushBlocking();
    }
}

QString exceptionTypeName(std::exception_ptr error) {
    if (!error) return QStringLiteral("Error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on a reference to a polymorphic class gives the dynamic type, so a
        // std::runtime_error is named as such and not as std::exception.
        return demangle(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

CrashReporter* installedCrashReporter() { return g_installed; }

void CrashReporter::install() {
    g_installed = this;
    std::set_terminate(onTerminate);
    // The handler holds a bare this, so the reporter has to outlive the async work that can fail.
    // No trace is passed on, so duplicates are recognised by type and message.
    setAsyncErrorReporter([this](const QString& what, std::exception_ptr error) {
        const QString message = what + QStringLiteral(": ") + describeException(error);
        if (LogSink* sink = LogSink::instance()) sink->recordError(message);
        spawnGuarded(QStringLiteral("crash report"),
                     report(exceptionTypeName(error), message, std::nullopt, CrashCapture::zone));
    });
}

void CrashReporter::handleFrameworkError(const QString& error, const std::optional<QString>& stackTrace, bool silent) {
    qWarning().noquote() << QStringLiteral("Error caught by the user interface: ") + error;
    qWarning().noquote() << QStringLiteral("Stack trace: ") + stackTrace.value_or(QString());
    // A silent error goes to the warning output alone; neither the log sink nor the relay gets it.
    if (silent) return;
    if (LogSink* sink = LogSink::instance()) sink->recordError(error, stackTrace);
    spawnGuarded(QStringLiteral("crash report"),
                 report(QStringLiteral("QmlError"), error, stackTrace, CrashCapture::frameworkError));
}

// Returns true in all cases, even when consent, the duplicate check or the throttle later holds
// the report back.
bool CrashReporter::handlePlatformError(const QString& errorType, const QString& error,
                                        const std::optional<QString>& stackTrace) {
    qWarning().noquote() << QStringLiteral("Platform error: ") + error;
    qWarning().noquote() << QStringLiteral("Stack trace: ") + stackTrace.value_or(QString());
    if (LogSink* sink = LogSink::instance()) sink->recordError(error, stackTrace);
    spawnGuarded(QStringLiteral("crash report"), report(errorType, error, stackTrace, CrashCapture::platformDispatcher));
    return true;
}

QCoro::Task<bool> CrashReporter::consentGranted() {
    if (consent_) co_return *consent_;
    // applyConsent() can run while the loader is awaited. A changed generation then shows that the
    // loaded answer is older than the applied one, and the applied one is returned instead.
    const int generation = consentGeneration_;
    try {
        const bool answer = co_await withTimeout(consentLoader_(), kConsentTimeout, timers_);
        if (generation == consentGeneration_) {
            consent_ = answer;
            co_return answer;
        }
        co_return consent_.value_or(false);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CrashReporter] Could not read consent: ") + QString::fromUtf8(e.what());
    }
    // Nothing is cached after an error or timeout, so this report is withheld and the next one
    // reads consent again.
    co_return false;
}

void CrashReporter::applyConsent(bool crashes) {
    ++consentGeneration_;
    consent_ = crashes;
}

// A fixed window, not a sliding one: it opens with the first report after the previous window ran
// out, lets kThrottleCount reports through and refuses the rest until kThrottleWindow has passed.
// report() calls it last, so duplicates do not use up the count.
bool CrashReporter::throttleAllows() {
    const std::int64_t now = clock_.monotonicMs();
    if (!windowStart_ || now - *windowStart_ >= std::chrono::duration_cast<std::chrono::milliseconds>(kThrottleWindow).count()) {
        windowStart_ = now;
        windowCount_ = 0;
    }
    if (windowCount_ >= kThrottleCount) return false;
    ++windowCount_;
    return true;
}

QCoro::Task<nlohmann::ordered_json> CrashReporter::body(QString errorType, QString errorMessage,
                                                        std::optional<QString> stackTrace, CrashCapture capture,
                                                        bool manual, std::int64_t occurredAtMicros) {
    // Loaded by the first report and reused by later ones.
    if (!context_) context_ = co_await contextLoader_();
    const CrashReport report = CrashReport::fromError(std::move(errorType), std::move(errorMessage), stackTrace,
                                                      capture, *context_, manual, occurredAtMicros);
    co_return sanitizeReport(report.toJson());
}

QCoro::Task<void> CrashReporter::report(QString errorType, QString errorMessage, std::optional<QString> stackTrace,
                                        CrashCapture capture) {
    if (!enabled_) co_return;
    // Taken before the awaits, so the time is that of the error and not of the consent answer.
    // Milliseconds times 1000 leave no microsecond rest, so the timestamp has three decimals.
    const std::int64_t occurredAt = clock_.nowMs() * 1000;
    try {
        if (!co_await consentGranted()) co_return;
        const nlohmann::ordered_json json =
            co_await body(std::move(errorType), std::move(errorMessage), std::move(stackTrace), capture, false, occurredAt);
        // Taken from the sanitised JSON: without frames, messages that differ only in a masked
        // host or token count as one crash.
        const QString key = crashDedupKey(json);
        // No co_await lies between this check and the insert, so two coroutines with the same
        // crash cannot both pass.
        if (seen_.contains(key)) co_return;
        seen_.insert(key);
        if (throttleAllows()) queue_.enqueue(json);
    } catch (const std::exception& e) {
        internalError(QString::fromUtf8(e.what()));
    } catch (...) {
        internalError(QStringLiteral("unknown error"));
    }
}

// Returns null when reporting is off, so callers must check. Otherwise one automatic send follows
// if consent is given, while press() on the controller sends without reading consent. The time is
// captured here, so a later press still reports when the failure happened.
std::shared_ptr<StartupReportController> CrashReporter::reportStartupFailure(QString errorType, QString errorMessage,
                                                                             std::optional<QString> stackTrace) {
    if (!enabled_) return nullptr;
    const std::int64_t occurredAt = clock_.nowMs() * 1000;
    auto controller = std::make_shared<StartupReportController>(
        [this, errorType, errorMessage, stackTrace, occurredAt](bool manual) -> QCoro::Task<bool> {
            try {
                const nlohmann::ordered_json json =
                    co_await body(errorType, errorMessage, stackTrace, CrashCapture::startup, manual, occurredAt);
                const SendResult result = co_await queue_.sendOnce(json);
                co_return result.outcome == SendOutcome::sent;
            } catch (const std::exception& e) {
                internalError(QString::fromUtf8(e.what()));
            }
            co_return false;
        });
    // Only a weak pointer is held while consent is read, so a controller the caller has let go is
    // not kept alive and nothing is sent. Once locked, strong keeps it alive until the send has
    // ended.
    std::weak_ptr<StartupReportController> weak = controller;
    spawnGuarded(QStringLiteral("start-up report"), [this, weak]() -> QCoro::Task<void> {
        try {
            if (!co_await consentGranted()) co_return;
            if (auto strong = weak.lock()) co_await strong->send(false);
        } catch (const std::exception& e) {
            internalError(QString::fromUtf8(e.what()));
        }
    });
    return controller;
}

CrashAppContext loadCrashAppContext() {
    CrashAppContext context;
    context.version = QCoreApplication::applicationVersion();
    context.buildNumber = QStringLiteral(TAVRO_BUILD_NUMBER);
    context.platform = QStringLiteral("linux");
    const QString os = QSysInfo::prettyProductName();
    // An empty product name gives "unknown" and a warning, so the field is not left blank in the
    // report.
    if (os.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[CrashReporter] Could not read the OS version: no release text");
        context.osVersion = QStringLiteral("unknown");
    } else {
        context.osVersion = QStringLiteral("Linux ") + os;
    }
    context.environment = QStringLiteral("prod");
    return context;
}

}  // namespace tavro
