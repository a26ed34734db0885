#pragma once

#include "player/core/logging/log_record.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class LogStore;

// The one process-wide intake of App's log. It takes over Qt's message
// handler: every line is redacted once (its first 16,384 UTF-16 units), and
// that text reaches the console (through the handler it replaced) and
// becomes a capped LogRecord handed to the log store (kept in memory, at most
// 5000, until a store is attached). Safe to call from any thread.
class LogSink {
public:
    using Clock = std::function<std::int64_t()>;  // microseconds since the epoch
    using Console = std::function<void(const QString&)>;

    static constexpr int kPendingLimit = 5000;
    static constexpr int kRedactorInputLimit = 16384;
    static constexpr int kStackLines = 20;

    // Creates the process's sink, installs it as Qt's message handler and
    // publishes it; called once, first thing in main.
    static LogSink* install();
    // The installed sink, or nullptr before install().
    static LogSink* instance();

    // A sink that is not installed anywhere (tests). `console` defaults to
    // printing on standard error.
    explicit LogSink(QString sessionId, Console console = {}, Clock clock = {});

    static QString newSessionId();

    const QString& sessionId() const { return sessionId_; }

    void recordLine(const QString& line, LogLevel level = LogLevel::info);
    // A line that has been redacted (and cut to kRedactorInputLimit) already.
    void recordRedactedLine(const QString& line, LogLevel level = LogLevel::info);
    void recordError(const QString& errorText, const std::optional<QString>& stackTrace = std::nullopt);
    void recordNativeEvent(const QString& jsonText);
    void recordSession(const std::vector<std::pair<QString, QString>>& facts);
    void attach(LogStore* store);
    void consoleOnly(const QString& line);
    // Writes the attached store's buffer out before returning (process end).
    void flushBlocking();

    // Records held before a store is attached (tests and diagnostics).
    std::vector<LogRecord> pendingRecords() const;

private:
    void add(LogLevel level, const QString& message, const QString& tag, LogSource source, bool redacted = false);
    template <typename Action>
    void safely(Action&& action);

    QString sessionId_;
    Console console_;
    Clock clock_;
    mutable QMutex mutex_;
    std::vector<LogRecord> pending_;
    LogStore* store_ = nullptr;
};

}  // namespace tavro
