#pragma once

#include "player/core/logging/log_record.h"
#include "player/core/logging/log_store.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tavro {

// Keeps log records as NDJSON files "{T}-{S}-{N}.ndjson" in one folder,
// rotating at 2 MiB and keeping 5 files per launch. Records are buffered in
// memory; every file operation runs on one background thread, in the order
// it was asked for, so the UI thread never waits for the disk.
class FileLogStore : public QObject, public LogStore {
    Q_OBJECT
public:
    struct Options {
        std::int64_t maxFileBytes = 2 * 1024 * 1024;
        int maxFilesPerSession = 5;
        int flushEveryRecords = 100;
        int flushIntervalMs = 1000;
        std::int64_t otherSessionMaxAgeMs = 3600 * 1000;
        // Files of all launches together; keeps a crash loop from filling
        // the disk within the hour that earlier launches' files are kept.
        int maxFilesTotal = 25;
        int failuresBeforeDisabling = 5;
        std::function<std::int64_t()> clockMs;  // defaults to the system clock
    };

    static QCoro::Task<std::unique_ptr<FileLogStore>> open(QString directory, QString sessionId,
                                                           std::function<void(QString)> onDisabled);
    static QCoro::Task<std::unique_ptr<FileLogStore>> open(QString directory, QString sessionId,
                                                           std::function<void(QString)> onDisabled, Options options);
    ~FileLogStore() override;

    void add(const LogRecord& record) override;
    QCoro::Task<void> flush() override;
    QCoro::Task<LogBatch> read(std::optional<LogCursor> from, std::int64_t budget,
                               std::optional<std::int64_t> untilMs = std::nullopt) override;
    QCoro::Task<std::optional<LogCursor>> loadCursor() override;
    QCoro::Task<void> saveCursor(LogCursor cursor) override;
    QCoro::Task<LogCursor> endCursor() override;
    void setFlushedBytesListener(std::function<void(std::int64_t)> listener) override;
    void flushBlocking() override;

    const QString& directory() const { return directory_; }
    bool isDisabled() const { return disabled_.load(); }
    // The name of the file records are appended to now.
    QString activeFileName() const;

    static QString fileName(std::int64_t createdMs, const QString& sessionId, int counter);

private:
    FileLogStore(QString directory, QString sessionId, std::function<void(QString)> onDisabled, Options options);

    struct FlushResult {
        std::int64_t bytes = 0;
        QString disabledBy;  // set when this flush switched the store off
    };

    // Runs on the file thread.
    FlushResult flushOnDisk();
    void flushBeforeLooking();
    void nextFileOnDisk();
    void pruneOnDisk();
    QStringList listFilesOnDisk(bool* ok) const;
    LogBatch readOnDisk(std::optional<LogCursor> from, std::int64_t budget, std::optional<std::int64_t> untilMs);
    std::int64_t nowMs() const;

    void handleFlushResult(const FlushResult& result);

    QString directory_;
    QString sessionId_;
    std::function<void(QString)> onDisabled_;
    Options options_;

    QMutex bufferMutex_;
    std::vector<LogRecord> buffer_;
    bool flushQueued_ = false;
    std::atomic<bool> disabled_{false};

    // File state: touched only on the file thread (and read under diskMutex_).
    mutable QMutex diskMutex_;
    QString activeName_;
    std::int64_t activeBytes_ = 0;
    int counter_ = 0;
    int failures_ = 0;

    std::function<void(std::int64_t)> listener_;
    QTimer timer_;
    QThreadPool fileThread_;
};

// The integer "t" of one stored line's JSON object; 0 when the line is not
// such an object (cut short, damaged, or from another version).
std::int64_t logLineTime(QByteArrayView line);

// Opens the store in "<application data>/logs".
QCoro::Task<std::unique_ptr<FileLogStore>> openLogStore(std::function<void(QString)> onDisabled, QString sessionId);

}  // namespace tavro
