/*
 * Buffers log records in memory and appends them as NDJSON to files in one directory, changing to
 * a new file when the active one is full and pruning old ones. Adding a record touches just the
 * buffer; a timer, a record count or a read brings on the flush. The awaited calls do their disk
 * work on a pool of one thread, so flushes, reads and cursor saves follow one another, and flush
 * results are reported on the store's own thread. Readers move on by a cursor of file name and
 * byte offset, which relies on names that sort by creation time.
 */
#include "player/core/logging/file_log_store.h"

#include "player/core/logging/log_record.h"
#include "player/foundation/json/json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace tavro {

namespace {

// Listing and pruning go by this ending, which keeps cursor.json, in the same directory, out of
// both.
const QString kSuffix = QStringLiteral(".ndjson");
const QString kCursorFile = QStringLiteral("cursor.json");

std::int64_t systemMs() { return QDateTime::currentMSecsSinceEpoch(); }

struct SkipResult {
    bool found = false;      // a newline ends the line
    std::int64_t end = 0;    // offset just past that newline, or the file size
};

// Finds the end of the line that starts at `offset`.
SkipResult skipLine(QFile& file, std::int64_t offset, std::int64_t size) {
    // Reads 64 KiB at a time, so that a huge line need not fit in memory.
    constexpr std::int64_t kStep = 64 * 1024;
    std::int64_t pos = offset;
    while (pos < size) {
        if (!file.seek(pos)) break;
        const QByteArray piece = file.read(std::min(kStep, size - pos));
        if (piece.isEmpty()) break;
        const qsizetype nl = piece.indexOf('\n');
        // With pos at 100 and the newline at index 20 of the piece, the next line starts at 121.
        if (nl >= 0) return {true, pos + nl + 1};
        pos += piece.size();
    }
    // Also the result when a seek or read fails: the rest of the file then counts as one line
    // without an end.
    return {false, size};
}

// Runs one C++ callable on the store's file thread and awaits its result.
template <typename F>
auto onThread(QThreadPool* pool, F&& function) {
    return QtConcurrent::run(pool, std::forward<F>(function));
}

void detach(QCoro::Task<void> task) {
    // A Task dropped before it finishes keeps running and frees itself.
    Q_UNUSED(task);
}

}  // namespace

// The integer field "t" of a log line, or 0 when the line does not parse, is no object or lacks
// the field. In readOnDisk() a 0 is not later than a usual time limit, so such a line does not
// hold up the ones behind it.
std::int64_t logLineTime(QByteArrayView line) {
    // A line a crash cut short, or a file damaged on disk, reads as no time.
    Json json;
    try {
        json = parseJson(std::string_view(line.data(), std::size_t(line.size())));
    } catch (const JsonDecodeError&) {
        return 0;
    }
    return json.is_object() ? jsonInt(json, "t").value_or(0) : 0;
}

QString LogCursor::toString() const { return QStringLiteral("LogCursor(%1, %2)").arg(file).arg(offset); }

nlohmann::ordered_json LogCursor::toJson() const {
    nlohmann::ordered_json json;
    json["file"] = file.toStdString();
    json["offset"] = offset;
    return json;
}

// Both fields must be present with the right type; otherwise the result is none, so a damaged
// cursor reads like a missing one.
std::optional<LogCursor> LogCursor::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto file = json.find("file");
    const auto offset = json.find("offset");
    if (file == json.end() || !file->is_string()) return std::nullopt;
    if (offset == json.end() || !offset->is_number_integer()) return std::nullopt;
    return LogCursor{QString::fromStdString(file->get<std::string>()), offset->get<std::int64_t>()};
}

// Zero padding makes the names sort by creation time as plain text, which listing, pruning and the
// cursor search rely on. For example 1700000000000, "ab" and 3 give
// "1700000000000-ab-0003.ndjson".
QString FileLogStore::fileName(std::int64_t createdMs, const QString& sessionId, int counter) {
    return QStringLiteral("%1-%2-%3.ndjson")
        .arg(createdMs, 13, 10, QLatin1Char('0'))
        .arg(sessionId)
        .arg(counter, 4, 10, QLatin1Char('0'));
}

FileLogStore::FileLogStore(QString directory, QString sessionId, std::function<void(QString)> onDisabled,
                           Options options)
    : directory_(std::move(directory)),
      sessionId_(std::move(sessionId)),
      onDisabled_(std::move(onDisabled)),
      options_(std::move(options)) {
    // nowMs() calls the clock without a check, so an unset one is filled in here.
    if (!options_.clockMs) options_.clockMs = systemMs;
    // One thread makes the queued jobs run one at a time; flushOnDisk() counts its failures
    // without a lock and depends on that.
    fileThread_.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread from expiring.
    fileThread_.setExpiryTimeout(-1);
    timer_.setInterval(options_.flushIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { detach(flush()); });
}

FileLogStore::~FileLogStore() {
    timer_.stop();
    // Queued jobs use a bare pointer to the store and must end before its members go. The last
    // flush then runs on the destroying thread, and its result is not reported.
    fileThread_.waitForDone();
    // Whatever is still buffered goes to disk before the store goes away.
    if (!disabled_.load()) flushOnDisk();
}

std::int64_t FileLogStore::nowMs() const { return options_.clockMs(); }

QCoro::Task<std::unique_ptr<FileLogStore>> FileLogStore::open(QString directory, QString sessionId,
                                                              std::function<void(QString)> onDisabled) {
    co_return co_await open(std::move(directory), std::move(sessionId), std::move(onDisabled), Options{});
}

QCoro::Task<std::unique_ptr<FileLogStore>> FileLogStore::open(QString directory, QString sessionId,
                                                              std::function<void(QString)> onDisabled,
                                                              Options options) {
    std::unique_ptr<FileLogStore> store(
        new FileLogStore(std::move(directory), std::move(sessionId), std::move(onDisabled), std::move(options)));
    // The bare pointer stays valid during the await, since the coroutine holds the owning pointer
    // until it returns.
    FileLogStore* raw = store.get();
    auto prepare = [raw] {
        if (!QDir().mkpath(raw->directory_)) return false;
        // The active name is chosen before pruning, because pruning leaves that file out of its
        // counts.
        raw->nextFileOnDisk();
        raw->pruneOnDisk();
        return true;
    };
    const bool created = co_await onThread(&raw->fileThread_, prepare);
    if (!created) throw std::runtime_error("could not create the log directory " + raw->directory_.toStdString());
    // Runs after the await, back on the caller's thread; a QTimer may be started only from the
    // thread it lives in.
    raw->timer_.start();
    co_return store;
}

QString FileLogStore::activeFileName() const {
    QMutexLocker lock(&diskMutex_);
    return activeName_;
}

void FileLogStore::add(const LogRecord& record) {
    if (disabled_.load()) return;
    bool startFlush = false;
    {
        // Lines are written out on the file thread, not the caller's.
        QMutexLocker lock(&bufferMutex_);
        buffer_.push_back(record);
        // The flag keeps a burst down to one queued flush: with a threshold of 50, records 50 to
        // 80 added before the event loop turns request a single one.
        if (static_cast<int>(buffer_.size()) >= options_.flushEveryRecords && !flushQueued_) {
            flushQueued_ = true;
            startFlush = true;
        }
    }
    if (startFlush) {
        // The queued call takes the flush to the store's thread, whichever thread logged, and Qt
        // drops it if the store is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    // Cleared before the flush starts, so that records arriving from now on can
                    // request the next one.
                    QMutexLocker lock(&bufferMutex_);
                    flushQueued_ = false;
                }
                detach(flush());
            },
            Qt::QueuedConnection);
    }
}

void FileLogStore::nextFileOnDisk() {
    QMutexLocker lock(&diskMutex_);
    // Just picks the name; the file itself appears with the first append or in endCursor(). The
    // counter keeps two files of the same millisecond apart.
    activeName_ = fileName(nowMs(), sessionId_, counter_++);
    activeBytes_ = 0;
}

QStringList FileLogStore::listFilesOnDisk(bool* ok) const {
    QDir dir(directory_);
    if (!dir.exists()) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    QStringList names;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (entry.fileName().endsWith(kSuffix)) names << entry.fileName();
    // Puts the names in the order that the comparison in readOnDisk() uses, whatever order the
    // directory listing gave.
    names.sort();
    return names;
}

// Deletes in three rounds: this session's oldest files beyond its quota, other sessions' files by
// age, then the oldest of what remains beyond the total. The active file is taken out first, so
// both limits are lowered by one to leave room for it: with 5 files per session, 4 older ones stay
// beside it.
void FileLogStore::pruneOnDisk() {
    bool ok = false;
    QStringList files = listFilesOnDisk(&ok);
    if (!ok) return;
    const QString active = activeFileName();
    files.removeAll(active);
    QDir dir(directory_);
    // The dashes on both sides keep session "a1" from matching the files of session "a12".
    const QString marker = QLatin1Char('-') + sessionId_ + QLatin1Char('-');

    QStringList own;
    QStringList others;
    for (const QString& name : files) (name.contains(marker) ? own : others) << name;
    while (own.size() > options_.maxFilesPerSession - 1) dir.remove(own.takeFirst());

    const std::int64_t cutoff = nowMs() - options_.otherSessionMaxAgeMs;
    QStringList keptOthers;
    for (const QString& name : others) {
        // Age goes by the last write, not by the time in the name, so a file that another running
        // session still appends to is kept.
        const QFileInfo info(dir.filePath(name));
        if (info.lastModified().toMSecsSinceEpoch() < cutoff) dir.remove(name);
        else keptOthers << name;
    }

    // All launches together keep a bounded number of files, oldest go first.
    QStringList remaining = own + keptOthers;
    // Both lists are sorted, but one appended to the other is not.
    remaining.sort();
    while (remaining.size() > options_.maxFilesTotal - 1) dir.remove(remaining.takeFirst());
}

FileLogStore::FlushResult FileLogStore::flushOnDisk() {
    FlushResult result;
    if (disabled_.load()) return result;
    std::vector<LogRecord> records;
    {
        QMutexLocker lock(&bufferMutex_);
        if (buffer_.empty()) return result;
        // The swap empties the buffer under a short lock; formatting and disk work then go on
        // without holding up add().
        records.swap(buffer_);
    }
    QByteArray bytes;
    for (const LogRecord& record : records) bytes += record.toNdjsonLine();
    QFile file(QDir(directory_).filePath(activeFileName()));
    QString error;
    // Each step runs only if the one before it succeeded: append, hand Qt's buffer to the system,
    // then fsync to bring it to the disk. The first failure supplies the error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = file.errorString();
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
    } else if (::fsync(file.handle()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();

    if (!error.isEmpty()) {
        // Counts failures in a row, as a success resets the count: with a limit of 3, two
        // failures, a success and two more failures leave the store enabled. The reason is filled
        // in once, because later calls return at the check of disabled_.
        if (++failures_ >= options_.failuresBeforeDisabling) {
            disabled_.store(true);
            result.disabledBy = error;
        }
        return result;
    }
    failures_ = 0;
    result.bytes = bytes.size();
    bool rotate = false;
    {
        QMutexLocker lock(&diskMutex_);
        activeBytes_ += bytes.size();
        // Checked after the write, so a batch is not split between files and a file may pass the
        // limit: with a limit of 1000, 990 bytes plus a batch of 50 give 1040, and the next batch
        // opens a new file.
        rotate = activeBytes_ >= options_.maxFileBytes;
    }
    // Both calls take diskMutex_ themselves, so they come after the block above has released it.
    if (rotate) {
        nextFileOnDisk();
        pruneOnDisk();
    }
    return result;
}

void FileLogStore::handleFlushResult(const FlushResult& result) {
    if (result.bytes > 0 && listener_) listener_(result.bytes);
    if (!result.disabledBy.isEmpty()) {
        timer_.stop();
        if (onDisabled_) onDisabled_(result.disabledBy);
    }
}

void FileLogStore::flushBeforeLooking() {
    // Every record added before a read reaches the disk before the read
    // looks at the files; the result is reported on the UI thread.
    const FlushResult flushed = flushOnDisk();
    QMetaObject::invokeMethod(this, [this, flushed] { handleFlushResult(flushed); }, Qt::QueuedConnection);
}

QCoro::Task<void> FileLogStore::flush() {
    // Timer and threshold flushes are not awaited by anyone: the store may be
    // gone by the time the disk answers.
    QPointer<FileLogStore> self(this);
    // The job may use the bare pointer, as the destructor waits for the queue; after the await
    // just the guarded pointer may be trusted to tell whether the store still exists.
    const FlushResult result = co_await onThread(&fileThread_, [this] { return flushOnDisk(); });
    if (self) handleFlushResult(result);
}

// Lets the queued jobs end, then writes the rest on the calling thread, so it needs no event loop.
// The listener is not told of these bytes.
void FileLogStore::flushBlocking() {
    fileThread_.waitForDone();
    flushOnDisk();
}

void FileLogStore::setFlushedBytesListener(std::function<void(std::int64_t)> listener) {
    listener_ = std::move(listener);
}

// Collects whole lines from the cursor onwards until the budget in bytes, newlines included, is
// used up, a line is later than untilMs, or the data ends. The returned cursor is where the next
// read goes on.
LogBatch FileLogStore::readOnDisk(std::optional<LogCursor> from, std::int64_t budget,
                                  std::optional<std::int64_t> untilMs) {
    flushBeforeLooking();

    bool ok = false;
    const QStringList files = listFilesOnDisk(&ok);
    // With no files to read, the caller gets its own cursor back, or the start of the active file
    // if it gave none.
    const LogCursor fallback = from.value_or(LogCursor{activeFileName(), 0});
    if (!ok || files.isEmpty()) return {{}, fallback, false};

    int index = 0;
    std::int64_t offset = 0;
    bool gap = false;
    if (from) {
        index = files.indexOf(from->file);
        if (index >= 0) {
            offset = from->offset;
        } else {
            // The cursor's file is gone, so reading resumes at the start of the next newer one and
            // the gap is flagged: a cursor in file 0002 with 0003 and 0004 left goes to 0003,
            // offset 0.
            index = -1;
            for (int i = 0; i < files.size(); ++i) {
                if (files[i] > from->file) {
                    index = i;
                    break;
                }
            }
            if (index < 0) return {{}, *from, false};
            gap = true;
        }
    }

    LogBatch batch;
    batch.gap = gap;
    batch.cursor = {files[index], offset};
    const QDir dir(directory_);
    while (budget > 0) {
        const bool newest = index == files.size() - 1;
        QFile file(dir.filePath(files[index]));
        if (!file.open(QIODevice::ReadOnly)) break;
        const std::int64_t size = file.size();
        if (offset < size) {
            const std::int64_t want = std::min(budget, size - offset);
            if (!file.seek(offset)) break;
            const QByteArray chunk = file.read(want);
            // A short read ends the loop; the batch's cursor still marks the last position passed,
            // so nothing is skipped.
            if (chunk.size() != want) break;
            const bool reachedEnd = offset + want == size;
            qsizetype lineStart = 0;
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                if (chunk.at(i) != '\n') continue;
                const QByteArray line = chunk.mid(lineStart, i - lineStart);
                if (untilMs && logLineTime(line) > *untilMs) {
                    // The cursor stays at the start of the late line, which makes it the first
                    // line of the next read.
                    batch.cursor = {files[index], offset + lineStart};
                    return batch;
                }
                if (!line.isEmpty()) batch.lines << QString::fromUtf8(line);
                lineStart = i + 1;
            }
            // Counts just the bytes up to the last newline: "ab\ncd" read at offset 10 consumes 3,
            // so the cursor moves to 13 and "cd" is read again later.
            const std::int64_t consumed = lineStart;
            batch.cursor = {files[index], offset + consumed};
            budget -= consumed;
            if (offset + consumed < size) {
                if (consumed == 0 && !reachedEnd && batch.lines.isEmpty()) {
                    // One line longer than the whole budget: it can never be
                    // sent, so it is passed over rather than blocking every
                    // later read at the same place.
                    const SkipResult skip = skipLine(file, offset, size);
                    // An unended line in the newest file may still be growing, so the cursor waits
                    // in front of it. In an older file skip.end is the file size, and reading goes
                    // on with the next file.
                    if (skip.found || !newest) {
                        offset = skip.end;
                        batch.cursor = {files[index], offset};
                        continue;
                    }
                    break;
                }
                // Stops in two cases: the budget ended inside a line, which the next read meets
                // first with a fresh budget, or the newest file ends in a line that may yet be
                // completed.
                if (!reachedEnd || newest) break;
                // A rotated file whose last line never got its newline.
                batch.cursor = {files[index], size};
            }
        }
        // The cursor rests at the end of the newest file, where later appends will be found.
        if (newest) break;
        ++index;
        offset = 0;
        batch.cursor = {files[index], 0};
    }
    return batch;
}

QCoro::Task<LogBatch> FileLogStore::read(std::optional<LogCursor> from, std::int64_t budget,
                                         std::optional<std::int64_t> untilMs) {
    auto job = [this, from, budget, untilMs] { return readOnDisk(from, budget, untilMs); };
    co_return co_await onThread(&fileThread_, job);
}

QCoro::Task<std::optional<LogCursor>> FileLogStore::loadCursor() {
    co_return co_await onThread(&fileThread_, [this]() -> std::optional<LogCursor> {
        QFile file(QDir(directory_).filePath(kCursorFile));
        // A file that is missing, cannot be opened or does not parse gives none, the same answer
        // as for wrong fields.
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        try {
            return LogCursor::fromJson(parseJson(bytes));
        } catch (const JsonDecodeError&) {
            return std::nullopt;
        }
    });
}

QCoro::Task<void> FileLogStore::saveCursor(LogCursor cursor) {
    auto job = [this, cursor]() -> QString {
        const QDir dir(directory_);
        const QString target = dir.filePath(kCursorFile);
        const QString temp = target + QStringLiteral(".tmp");
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
        const QByteArray bytes = QByteArray::fromStdString(cursor.toJson().dump());
        if (file.write(bytes) != bytes.size() || !file.flush()) return file.errorString();
        ::fsync(file.handle());
        file.close();
        std::error_code ec;
        // The rename replaces the old cursor in one step, so a reader finds either the old or the
        // new one whole. Unlike QFile::rename, this call overwrites an existing target.
        std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(target).toStdString(), ec);
        return ec ? QString::fromStdString(ec.message()) : QString();
    };
    // The job hands its error back as text, empty on success, and the exception is thrown here on
    // the awaiting side.
    const QString error = co_await onThread(&fileThread_, job);
    if (!error.isEmpty()) throw std::runtime_error("could not save the log cursor: " + error.toStdString());
}

QCoro::Task<LogCursor> FileLogStore::endCursor() {
    co_return co_await onThread(&fileThread_, [this] {
        flushBeforeLooking();
        // Asked after the flush, which may have rotated to a new file.
        const QString name = activeFileName();
        QFile file(QDir(directory_).filePath(name));
        // Creates the file when nothing has been written to it, so that a later read from this
        // cursor finds its name in the listing instead of reporting a gap.
        if (!file.exists() && file.open(QIODevice::WriteOnly | QIODevice::Append)) file.close();
        return LogCursor{name, QFileInfo(file.fileName()).size()};
    });
}

QCoro::Task<std::unique_ptr<FileLogStore>> openLogStore(std::function<void(QString)> onDisabled, QString sessionId) {
    // This path contains the organisation and application names, which therefore have to be set
    // before the store is opened.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    co_return co_await FileLogStore::open(base + QStringLiteral("/logs"), std::move(sessionId), std::move(onDisabled));
}

}  // namespace tavro
