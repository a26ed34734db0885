#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavro {

struct LogRecord;

// A position in the log: the name of a log file and the byte offset of the
// next unread byte in it.
struct LogCursor {
    QString file;
    std::int64_t offset = 0;

    bool operator==(const LogCursor&) const = default;
    QString toString() const;
    nlohmann::ordered_json toJson() const;
    static std::optional<LogCursor> fromJson(const nlohmann::ordered_json& json);
};

struct LogBatch {
    QStringList lines;  // whole NDJSON lines, without their newline
    LogCursor cursor;   // where the next read continues
    bool gap = false;   // the cursor's file was gone; reading resumed at a newer one
};

// Where the log sink keeps its records and the uploader reads them back.
// `add` may be called from any thread; everything else from the UI thread.
class LogStore {
public:
    virtual ~LogStore() = default;
    virtual void add(const LogRecord& record) = 0;
    virtual QCoro::Task<void> flush() = 0;
    virtual QCoro::Task<LogBatch> read(std::optional<LogCursor> from, std::int64_t budget,
                                       std::optional<std::int64_t> untilMs = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<LogCursor>> loadCursor() = 0;
    virtual QCoro::Task<void> saveCursor(LogCursor cursor) = 0;
    virtual QCoro::Task<LogCursor> endCursor() = 0;
    // Writes what is buffered before returning; for a process about to end.
    virtual void flushBlocking() {}
    // Called on the UI thread with the byte count of every successful flush.
    virtual void setFlushedBytesListener(std::function<void(std::int64_t)> listener) = 0;
};

}  // namespace tavro
