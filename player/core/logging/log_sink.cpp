#include "player/core/logging/log_sink.h"

#include "player/core/logging/log_redaction.h"
#include "player/core/logging/log_store.h"
#include "player/foundation/json/json.h"

#include <QRandomGenerator>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>

namespace tavro {

namespace {

std::atomic<LogSink*> g_sink{nullptr};
QtMessageHandler g_previousHandler = nullptr;
// Set while the sink records a line on this thread, so that anything the
// recording itself prints reaches only the console.
thread_local bool t_recording = false;

void printToStderr(const QString& line) {
    const QByteArray bytes = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void printThroughPrevious(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousHandler) g_previousHandler(type, context, message);
    else printToStderr(message);
}

LogLevel levelOf(QtMsgType type) {
    switch (type) {
        case QtWarningMsg: return LogLevel::warn;
        case QtCriticalMsg:
        case QtFatalMsg: return LogLevel::error;
        default: return LogLevel::info;
    }
}

void messageHook(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Redacted once: the console (standard error, the journal) gets the same
    // text as the log files, never a secret.
    QString safe;
    try {
        safe = redactLogMessage(cutUtf16(message, LogSink::kRedactorInputLimit));
    } catch (...) {
        safe = QStringLiteral("[LogSink] A line could not be redacted and was left out");
    }
    LogSink* sink = g_sink.load(std::memory_order_acquire);
    if (sink && !t_recording) {
        t_recording = true;
        sink->recordRedactedLine(safe, levelOf(type));
        t_recording = false;
    }
    printThroughPrevious(type, context, safe);
}

std::int64_t systemMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LogSink::LogSink(QString sessionId, Console console, Clock clock)
    : sessionId_(std::move(sessionId)),
      console_(console ? std::move(console) : Console(printToStderr)),
      clock_(clock ? std::move(clock) : Clock(systemMicros)) {}

LogSink* LogSink::install() {
    if (LogSink* existing = g_sink.load()) return existing;
    auto* sink = new LogSink(newSessionId(), [](const QString& line) {
        printThroughPrevious(QtInfoMsg, QMessageLogContext(), line);
    });
    g_previousHandler = qInstallMessageHandler(messageHook);
    g_sink.store(sink, std::memory_order_release);
    return sink;
}

LogSink* LogSink::instance() { return g_sink.load(std::memory_order_acquire); }

QString LogSink::newSessionId() {
    quint32 value = QRandomGenerator::system()->generate();
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

template <typename Action>
void LogSink::safely(Action&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        try {
            console_(QStringLiteral("[LogSink] Dropped a record: ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            console_(QStringLiteral("[LogSink] Dropped a record: unknown error"));
        } catch (...) {
        }
    }
}

void LogSink::add(LogLevel level, const QString& message, const QString& tag, LogSource source, bool redacted) {
    LogRecord record;
    record.timeMicros = clock_();
    record.level = level;
    record.tag = tag;
    record.msg = LogRecord::truncate(redacted ? message : redactLogMessage(cutUtf16(message, kRedactorInputLimit)));
    record.sid = sessionId_;
    record.source = source;

    QMutexLocker lock(&mutex_);
    if (store_) {
        store_->add(record);
    } else if (pending_.size() < static_cast<size_t>(kPendingLimit)) {
        pending_.push_back(std::move(record));
    }
}

void LogSink::recordLine(const QString& line, LogLevel level) {
    safely([&] {
        const TagSplit split = splitTag(line);
        add(level, split.message, split.tag, LogSource::appcode);
    });
}

void LogSink::recordRedactedLine(const QString& line, LogLevel level) {
    safely([&] {
        const TagSplit split = splitTag(line);
        add(level, split.message, split.tag, LogSource::appcode, true);
    });
}

void LogSink::recordError(const QString& errorText, const std::optional<QString>& stackTrace) {
    safely([&] {
        QString message = errorText;
        if (stackTrace) {
            QStringList lines = stackTrace->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() > kStackLines) lines = lines.mid(0, kStackLines);
            const QString joined = lines.join(QLatin1Char('\n'));
            if (!joined.isEmpty()) message = errorText + QLatin1Char('\n') + joined;
        }
        add(LogLevel::error, message, QStringLiteral("Error"), LogSource::appcode);
    });
}

void LogSink::recordNativeEvent(const QString& jsonText) {
    safely([&] {
        const Json json = parseJson(jsonText.toStdString());
        if (!json.is_object()) return;
        QString tag = QStringLiteral("libcode");
        if (auto it = json.find("target"); it != json.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            tag = QString::fromStdString(it->get<std::string>());
        QString message;
        if (auto it = json.find("msg"); it == json.end()) {
            message = QStringLiteral("null");
        } else if (it->is_string()) {
            message = QString::fromStdString(it->get<std::string>());
        } else {
            message = QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        }
        const auto level_it = json.find("l");
        const LogLevel level =
            level_it == json.end() ? LogLevel::info : logLevelFromWire(*level_it).value_or(LogLevel::info);
        add(level, message, tag, LogSource::libcode);
    });
}

void LogSink::recordSession(const std::vector<std::pair<QString, QString>>& facts) {
    safely([&] {
        QStringList items;
        for (const auto& [key, value] : facts) items << key + QStringLiteral("=\"") + value + QLatin1Char('"');
        add(LogLevel::info, items.join(QLatin1Char(' ')), QStringLiteral("Session"), LogSource::appcode);
    });
}

void LogSink::attach(LogStore* store) {
    QMutexLocker lock(&mutex_);
    store_ = store;
    std::vector<LogRecord> taken;
    taken.swap(pending_);
    for (const LogRecord& record : taken) safely([&] { store_->add(record); });
}

void LogSink::consoleOnly(const QString& line) {
    try {
        console_(redactLogMessage(cutUtf16(line, kRedactorInputLimit)));
    } catch (...) {
    }
}

void LogSink::flushBlocking() {
    LogStore* store = nullptr;
    {
        QMutexLocker lock(&mutex_);
        store = store_;
    }
    if (store) store->flushBlocking();
}

std::vector<LogRecord> LogSink::pendingRecords() const {
    QMutexLocker lock(&mutex_);
    return pending_;
}

}  // namespace tavro
