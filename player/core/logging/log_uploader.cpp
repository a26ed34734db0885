/*
 * Streams log lines to a relay while switched on, and sends the whole log as one report on
 * request. A periodic timer and the store's flushed-bytes listener both lead to tick, which lets
 * one pass run at a time and turns a throw into a growing back-off. The pass itself, drain, reads
 * batches from the saved cursor, hands them to post and moves the cursor only once the relay has
 * answered. The shared State holds the switch, the pause and a generation number that tells a
 * suspended pass it is out of date. Reports go through post too, but keep a cursor of their own
 * and turn every failure into a LogUploadException.
 */
#include "player/core/logging/log_uploader.h"

#include "player/core/logging/log_record.h"
#include "player/core/logging/log_redaction.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/json/json.h"

#include <QDebug>

namespace tavro {

namespace {

// An absent value becomes JSON null, so the key is still written and the meta line has the same
// members every time.
nlohmann::ordered_json textOrNull(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

// The "code" member of a JSON object body, if it is text.
std::optional<QString> reportCode(const QByteArray& body) {
    // An empty body, as with a 204, is no JSON at all; it counts as an answer without a code, as
    // malformed JSON does below.
    if (body.isEmpty()) return std::nullopt;
    try {
        return jsonText(parseJson(body), "code");
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// A whole number of seconds, at least 1.
std::optional<std::int64_t> retryAfterSeconds(const std::optional<QByteArray>& header) {
    if (!header) return std::nullopt;
    const QByteArray trimmed = header->trimmed();
    // Twelve digits at most keep the number well inside 64 bits, even after post multiplies it by
    // 1000 to get milliseconds.
    if (trimmed.isEmpty() || trimmed.size() > 12) return std::nullopt;
    for (char c : trimmed)
        if (c < '0' || c > '9') return std::nullopt;
    const std::int64_t seconds = trimmed.toLongLong();
    // Zero is refused along with dates and signs, so the caller falls back to its default pause
    // instead of retrying at once.
    return seconds >= 1 ? std::optional(seconds) : std::nullopt;
}

}  // namespace

nlohmann::ordered_json LogUploadMeta::toJson(const QString& kind, const std::optional<QString>& report,
                                             const std::optional<QString>& note) const {
    // The ordered JSON type keeps members in the order they are added, so "type" comes first and
    // the line reads the same each time.
    nlohmann::ordered_json json;
    json["type"] = "meta";
    json["kind"] = kind.toStdString();
    json["device_id"] = deviceId.toStdString();
    json["device_name"] = deviceName.toStdString();
    json["platform"] = platform.toStdString();
    json["os_version"] = osVersion.toStdString();
    json["app_version"] = appVersion.toStdString();
    json["build"] = build.toStdString();
    json["report"] = textOrNull(report);
    json["note"] = textOrNull(note);
    return json;
}

QString toName(LogUploadFailure failure) {
    switch (failure) {
        case LogUploadFailure::relayBusy: return QStringLiteral("relayBusy");
        case LogUploadFailure::relayRejected: return QStringLiteral("relayRejected");
        case LogUploadFailure::relayNoCode: return QStringLiteral("relayNoCode");
        case LogUploadFailure::relayUnreachable: return QStringLiteral("relayUnreachable");
        case LogUploadFailure::relayHttp: return QStringLiteral("relayHttp");
        case LogUploadFailure::noLogs: return QStringLiteral("noLogs");
        case LogUploadFailure::unavailable: return QStringLiteral("unavailable");
    }
    // Reached only by a value outside the enum, since the switch names each member.
    return QStringLiteral("unavailable");
}

namespace {
QString exceptionText(LogUploadFailure failure, std::optional<int> status) {
    QString out = QStringLiteral("LogUploadException(") + toName(failure);
    if (status) out += QStringLiteral(", ") + QString::number(*status);
    return out + QLatin1Char(')');
}
}  // namespace

// The text is built once and stored as what(), which is also what tick logs when a pass fails with
// this exception.
LogUploadException::LogUploadException(LogUploadFailure failure, std::optional<int> status)
    : std::runtime_error(exceptionText(failure, status).toStdString()), failure_(failure), status_(status) {}

QString LogUploadException::text() const { return QString::fromUtf8(what()); }

LogUploader::LogUploader(RelayPost post, QUrl endpoint, LogStore* store, QString sessionId, MetaLoader metaLoader,
                         Clock& clock, TimerFactory& timers)
    : LogUploader(std::move(post), std::move(endpoint), store, std::move(sessionId), std::move(metaLoader), clock,
                  timers, Settings{}) {}

LogUploader::LogUploader(RelayPost post, QUrl endpoint, LogStore* store, QString sessionId, MetaLoader metaLoader,
                         Clock& clock, TimerFactory& timers, Settings settings)
    : post_(std::move(post)),
      endpoint_(std::move(endpoint)),
      store_(store),
      sessionId_(std::move(sessionId)),
      metaLoader_(std::move(metaLoader)),
      clock_(clock),
      timers_(timers),
      settings_(settings) {}

LogUploader::~LogUploader() {
    // The timer goes first, as its callback captures this. The listener does too, but it is set
    // only between activate and deactivate, so an inactive uploader leaves the store alone.
    state_->timer.reset();
    if (state_->active) store_->setFlushedBytesListener({});
}

QCoro::Task<void> LogUploader::activate(bool fromNow) {
    // Starting from now moves the saved cursor to the end of the log, so older lines are not
    // streamed; otherwise streaming resumes at the saved cursor. The generation rises before the
    // first wait so that a pass already running cannot save its older cursor over the new one.
    if (fromNow) {
        ++state_->generation;
        const LogCursor end = co_await store_->endCursor();
        co_await store_->saveCursor(end);
    }
    // A second call may still move the cursor above, but it must not set up the timer and listener
    // again.
    if (state_->active) co_return;
    state_->active = true;
    state_->bytesSinceTick = 0;
    store_->setFlushedBytesListener([this](std::int64_t bytes) { onFlushed(bytes); });
    state_->timer = timers_.periodic(settings_.tickInterval, [this] {
        spawnGuarded(QStringLiteral("log upload"), [this] { return tick(); });
    });
}

QCoro::Task<void> LogUploader::deactivate() {
    if (!state_->active) co_return;
    // A pass waiting on the store or relay sees the new number when it resumes and stops. The
    // saved cursor, the back-off and any pause are kept for the next activation.
    ++state_->generation;
    state_->timer.reset();
    store_->setFlushedBytesListener({});
    state_->active = false;
}

void LogUploader::onFlushed(std::int64_t bytes) {
    // Bytes add up over several flushes: with a trigger of 256 KiB, three flushes of 100 KiB start
    // one pass at the third, and the count restarts at zero without carrying the extra 44 KiB.
    state_->bytesSinceTick += bytes;
    if (state_->bytesSinceTick < settings_.flushTrigger) return;
    state_->bytesSinceTick = 0;
    spawnGuarded(QStringLiteral("log upload"), [this] { return tick(); });
}

QCoro::Task<void> LogUploader::flushNow() {
    if (!state_->active) co_return;
    co_await store_->flush();
    // This is an ordinary pass, so a pause in force or a pass already running still makes it
    // return without sending.
    co_await tick();
}

QCoro::Task<void> LogUploader::tick() {
    const std::shared_ptr<State> state = state_;
    // Other coroutines can run whenever a pass waits, so busy keeps a second one from sending the
    // same lines from the same cursor.
    if (!state->active || state->busy) co_return;
    if (state->notBefore && clock_.monotonicMs() < *state->notBefore) co_return;
    state->busy = true;
    // A null string means the pass did not throw; each handler below leaves some text in it, even
    // for an exception with an empty message.
    QString failure;
    try {
        co_await drain();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty()) failure = QStringLiteral("unknown error");
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        // The first failure waits 30 s and each further one doubles that up to the cap: 30, 60,
        // 120, 240, 480, 960, then 1800 s instead of 1920. Only a pass that catches up with the
        // log sets it back to zero.
        state->backoff = state->backoff.count() == 0 ? settings_.firstBackoff
                                                     : std::min(state->backoff * 2, settings_.maxBackoff);
        state->notBefore = clock_.monotonicMs() + state->backoff.count();
        qInfo().noquote() << QStringLiteral("[LogUploader] Upload failed, retrying in %1s: %2")
                                 .arg(state->backoff.count() / 1000)
                                 .arg(failure);
    }
    // Reached after success and failure alike, because the handlers catch everything; if busy
    // stayed set, no later pass would run.
    state->busy = false;
}

QString LogUploader::gapRecordLine() const {
    const LogRecord record{clock_.nowMs() * 1000,
                           LogLevel::warn,
                           QStringLiteral("LogUploader"),
                           QStringLiteral("gap: local logs were rotated away before upload"),
                           sessionId_,
                           LogSource::appcode};
    QByteArray line = record.toNdjsonLine();
    // post ends each line with its own newline, so the record's closing one is dropped to avoid an
    // empty line in the body.
    line.chop(1);
    return QString::fromUtf8(line);
}

QCoro::Task<LogUploader::Outcome> LogUploader::post(const nlohmann::ordered_json& meta, const QStringList& lines,
                                                    std::int64_t budget) {
    // The body is newline-delimited JSON: the meta line first, then one log record a line,
    // compressed as a whole.
    QByteArray body = QByteArray::fromStdString(meta.dump()) + '\n';
    for (const QString& line : lines) body += line.toUtf8() + '\n';
    const RelayHeaders headers{{"content-type", "application/x-ndjson"}, {"content-encoding", "gzip"}};
    const RelayAnswer answer = co_await post_(endpoint_, headers, gzipEncode(body), settings_.requestLimit);
    const int status = answer.status;
    if (status >= 200 && status <= 299) co_return Outcome{Outcome::sent, reportCode(answer.body)};
    // Shrinking helps only if the batch can still be split. With a single line, or at the minimum
    // budget, a 413 falls to the next test and counts as a rejection, which keeps the callers from
    // looping.
    if (status == 413 && lines.size() > 1 && budget > settings_.minimumBudget) co_return Outcome{Outcome::shrink};
    if (status == 400 || status == 413) co_return Outcome{Outcome::rejected};
    if (status == 404) co_return Outcome{Outcome::absent, {}, clock_.monotonicMs() + settings_.notFoundPause.count()};
    if (status == 429) {
        const auto seconds = retryAfterSeconds(answer.retryAfter);
        // A Retry-After of 120 gives 120,000 ms, while 999999999 is cut to the one-hour maximum. A
        // missing or unusable header gives the default.
        const std::int64_t pause = seconds ? std::min<std::int64_t>(*seconds * 1000, settings_.maxRetryAfter.count())
                                           : settings_.defaultRetryAfter.count();
        co_return Outcome{Outcome::wait, {}, clock_.monotonicMs() + pause};
    }
    // Any other status is thrown: tick answers it with back-off, and sendReport passes it on or
    // reads a 503 as busy.
    throw LogUploadException(LogUploadFailure::relayHttp, status);
}

QCoro::Task<void> LogUploader::drain() {
    const std::shared_ptr<State> state = state_;
    const int generation = state->generation;
    // Checking active alone would miss a switch off and on again during a wait; the generation
    // differs then, although active is true once more.
    auto current = [&] { return generation == state->generation && state->active; };
    const LogUploadMeta meta = co_await metaLoader_();
    const nlohmann::ordered_json metaLine = meta.toJson(QStringLiteral("stream"));

    std::optional<LogCursor> stored = co_await store_->loadCursor();
    // With no saved cursor the pass starts at the end of the log, so old lines are not sent
    // unasked.
    if (!stored) stored = co_await store_->endCursor();
    LogCursor cursor = *stored;
    std::int64_t budget = settings_.batchBudget;
    for (;;) {
        const LogBatch batch = co_await store_->read(cursor, budget);
        // No lines and no gap means the pass has caught up. A gap without lines still goes out, as
        // a batch holding just the gap record.
        if (batch.lines.isEmpty() && !batch.gap) {
            if (current()) {
                if (!(batch.cursor == cursor)) co_await store_->saveCursor(batch.cursor);
                state->backoff = std::chrono::milliseconds(0);
                state->notBefore.reset();
                state->bytesSinceTick = 0;
            }
            co_return;
        }
        if (!current()) co_return;
        QStringList lines = batch.lines;
        if (batch.gap) lines.prepend(gapRecordLine());
        const Outcome outcome = co_await post(metaLine, lines, budget);
        switch (outcome.kind) {
            case Outcome::shrink:
                // The cursor has not moved, so the next read covers the same lines with half the
                // budget: 2 MiB, 1 MiB, 512 KiB and so on down to 64 KiB.
                budget = std::max(budget / 2, settings_.minimumBudget);
                continue;
            case Outcome::wait:
            case Outcome::absent:
                // A pause is not a failure: the back-off stays as it is, and the unmoved cursor
                // has the same lines sent again later.
                state->notBefore = outcome.waitUntil;
                co_return;
            case Outcome::rejected:
                qInfo().noquote() << QStringLiteral("[LogUploader] The relay rejected a batch; skipping it");
                [[fallthrough]];
            case Outcome::sent:
                budget = settings_.batchBudget;
                // If streaming was switched during the request, the cursor is left alone even
                // though the relay may have the lines. Saving it could undo the move to the end
                // that activate(true) makes.
                if (!current()) co_return;
                co_await store_->saveCursor(batch.cursor);
                cursor = batch.cursor;
                continue;
        }
    }
}

QCoro::Task<QString> LogUploader::sendReport(std::optional<QString> note) {
    // The user's note leaves the device like any log line: redacted.
    if (note) note = redactLogMessage(*note);
    try {
        const LogUploadMeta meta = co_await metaLoader_();
        // The end time is fixed once, so lines logged while the report is being sent cannot
        // prolong it.
        const std::int64_t until = clock_.nowMs();
        // An empty cursor reads from the start of the log. The cursor saved for streaming is
        // neither used nor moved.
        std::optional<LogCursor> cursor;
        std::int64_t budget = settings_.batchBudget;
        std::optional<QString> code;
        for (;;) {
            LogBatch batch;
            try {
                batch = co_await store_->read(cursor, budget, until);
            } catch (...) {
                // The log files themselves cannot be read: nothing to do
                // with the relay.
                throw LogUploadException(LogUploadFailure::unavailable);
            }
            if (batch.lines.isEmpty()) {
                // Running out of lines after at least one accepted batch completes the report;
                // with no code yet, nothing was there to send.
                if (code) co_return *code;
                throw LogUploadException(LogUploadFailure::noLogs);
            }
            // The first request carries the note and a null report. Later ones carry the code from
            // the first answer and no note, which ties them to the same report.
            const auto metaLine = meta.toJson(QStringLiteral("report"), code, code ? std::nullopt : note);
            const Outcome outcome = co_await post(metaLine, batch.lines, budget);
            switch (outcome.kind) {
                case Outcome::shrink:
                    budget = std::max(budget / 2, settings_.minimumBudget);
                    continue;
                case Outcome::wait: throw LogUploadException(LogUploadFailure::relayBusy);
                // No log endpoint at this address: no waiting helps.
                case Outcome::absent: throw LogUploadException(LogUploadFailure::relayHttp, 404);
                // Unlike streaming, a report does not skip a refused batch but ends there.
                case Outcome::rejected: throw LogUploadException(LogUploadFailure::relayRejected);
                case Outcome::sent:
                    // Only the first answer has to bring a code; later ones may leave it out, and
                    // a different one is ignored.
                    if (!code) code = outcome.code;
                    if (!code) throw LogUploadException(LogUploadFailure::relayNoCode);
                    budget = settings_.batchBudget;
                    cursor = batch.cursor;
                    continue;
            }
        }
    } catch (const LogUploadException& e) {
        // A relay that is overloaded for now is busy, as one asking for a
        // pause is.
        if (e.failure() == LogUploadFailure::relayHttp && e.status() == 503)
            throw LogUploadException(LogUploadFailure::relayBusy);
        throw;
    } catch (...) {
        // Whatever else was thrown, such as a connection error from the request, is reported as a
        // relay that could not be reached.
        throw LogUploadException(LogUploadFailure::relayUnreachable);
    }
}

}  // namespace tavro
