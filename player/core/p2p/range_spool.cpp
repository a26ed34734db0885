/*
 * Hands a peer's range stream to a reader chunk by chunk, either directly or through a temporary
 * file that works as a ring buffer. For the file, open() checks free space, creates a part file in
 * the given folder and starts pump(), which fills the ring while next() empties it. The two meet
 * in written_ and readPos_, running totals whose difference is the bytes still unread, and wake
 * each other through dataWaiter_ and drainWaiter_. Ring reads and writes run on pool threads; the
 * totals change only in the coroutines. After cancel() the file goes once neither side uses it.
 */
#include "player/core/p2p/range_spool.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/native_client/generated/native_core_api.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {

namespace {

QString osError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes all of `data` at `offset`; the OS error on failure, 0 on success.
int writeAt(int fd, const QByteArray& data, qint64 offset) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += n;
    }
    return 0;
}

struct ReadResult {
    QByteArray data;
    int error = 0;
};

// Reads up to length bytes; data comes back shorter when the file ends first. On an error the
// buffer is not cut to size, so callers must look at error before data.
ReadResult readAt(int fd, qint64 length, qint64 offset) {
    ReadResult result;
    result.data.resize(length);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, result.data.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        done += n;
    }
    result.data.truncate(done);
    return result;
}

}  // namespace

// ---- pass-through -------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> PassThroughSource::next() {
    // A local share keeps the stream alive over the wait. After cancel() a call ends at once and
    // asks for no more data.
    std::shared_ptr<P2pRangeStream> stream = stream_;
    if (cancelled_) {
        stream->cancel();
        co_return std::nullopt;
    }
    try {
        std::optional<QByteArray> chunk = co_await stream->nextChunk();
        // The end releases the native stream as well.
        if (!chunk) stream->cancel();
        co_return chunk;
    } catch (...) {
        stream->cancel();
        throw;
    }
}

QCoro::Task<void> PassThroughSource::cancel() {
    cancelled_ = true;
    stream_->cancel();
    co_return;
}

// ---- free space ---------------------------------------------------------------

bool RangeSpoolPolicy::hasRoom(const std::optional<DiskSpace>& space) const {
    // A disk that could not be measured counts as full. Otherwise the stricter floor applies: with
    // a fraction of 0.1 and a minimum of 2 GB, a 100 GB disk needs more than 10 GB free, and a 10
    // GB disk more than 2 GB.
    if (!space) return false;
    const qint64 fraction = qint64(double(space->totalBytes) * minFreeFraction);
    return space->availableBytes > std::max(fraction, minFreeBytes);
}

QCoro::Task<std::optional<DiskSpace>> nativeDiskSpace(QString path) {
    try {
        const BridgeDiskSpace space = co_await availableDiskSpace(path);
        // Values past the signed maximum would turn negative in the conversion and read as no
        // room.
        auto clamp = [](quint64 v) { return v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v); };
        co_return DiskSpace{clamp(space.availableBytes), clamp(space.totalBytes)};
    } catch (...) {
        logLine(QStringLiteral("[DiskSpace] Could not measure ") + path + QStringLiteral(": ") +
                describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

// ---- spool folder -------------------------------------------------------------

std::optional<QString> prepareSpoolDirectory(const QString& tempDir) {
    const QString path = tempDir + QStringLiteral("/tavro-proxy-spool-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    auto refuse = [&](const QString& why) -> std::optional<QString> {
        logLine(QStringLiteral("[LocalProxy] No spool directory: ") + why);
        return std::nullopt;
    };
    // lstat looks at the path itself, so a link in its place is refused, even one that points to a
    // folder.
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
            return refuse(path + QStringLiteral(" is not a folder of this user"));
        }
        // Files left by an earlier run; links inside are removed, never followed.
        QDir dir(path);
        for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            ::unlink(QFile::encodeName(path + u'/' + name).constData());
        }
        if (::chmod(native.constData(), 0700) != 0) return refuse(osError(errno));
    } else if (::mkdir(native.constData(), 0700) != 0) {
        return refuse(osError(errno));
    }
    // Looks again after mkdir or chmod, in case the path changed in between. The mask covers the
    // group and other bits: 0700 gives 0 and passes, 0750 gives 050 and is refused.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return refuse(path + QStringLiteral(" is not a private folder"));
    }
    return path;
}

// ---- spool --------------------------------------------------------------------

struct RangeSpool::Private {
    std::shared_ptr<P2pRangeStream> stream;
    QString path;
    QString directory;
    int writer = -1;
    int reader = -1;
    DiskSpaceFunction diskSpace;
    RangeSpoolPolicy policy;
    AsyncSemaphore::Permit budget;
};

RangeSpool::RangeSpool(Private p)
    : stream_(std::move(p.stream)),
      path_(std::move(p.path)),
      directory_(std::move(p.directory)),
      writer_(p.writer),
      reader_(p.reader),
      diskSpace_(std::move(p.diskSpace)),
      policy_(p.policy),
      budget_(std::move(p.budget)) {
    // A window of 0 would mean a division by zero in the ring arithmetic, and a chunk size of 0
    // would make reads of no bytes look like the end of the data.
    policy_.windowBytes = std::max<qint64>(policy_.windowBytes, 1);
    policy_.readChunkBytes = std::max<qint64>(policy_.readChunkBytes, 1);
}

RangeSpool::~RangeSpool() {
    if (writer_ >= 0) ::close(writer_);
    if (!readerClosed_) {
        if (reader_ >= 0) ::close(reader_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

QCoro::Task<std::shared_ptr<RangeSpool>> RangeSpool::open(QString directory, std::shared_ptr<P2pRangeStream> stream,
                                                          DiskSpaceFunction diskSpace, RangeSpoolPolicy policy,
                                                          AsyncSemaphore::Permit budget) {
    // Yields null when there is too little room or no file can be made; the stream has then been
    // neither read nor cancelled.
    const std::optional<DiskSpace> space = co_await diskSpace(directory);
    if (!policy.hasRoom(space)) co_return std::shared_ptr<RangeSpool>();
    const QString name = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + u'-' +
                         QString::number(QRandomGenerator::system()->generate(), 16);
    const QString path = directory + u'/' + name + QStringLiteral(".part");
    const QByteArray native = QFile::encodeName(path);
    const int writer = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int reader = writer >= 0 ? ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (writer < 0 || reader < 0) {
        logLine(QStringLiteral("[RangeSpool] Could not create %1: %2").arg(path, osError(errno)));
        if (writer >= 0) ::close(writer);
        ::unlink(native.constData());
        co_return std::shared_ptr<RangeSpool>();
    }
    auto spool = std::make_shared<RangeSpool>(
        Private{std::move(stream), path, directory, writer, reader, std::move(diskSpace), policy, std::move(budget)});
    // The task's share of the spool keeps it alive until pump() ends. pumpFinished_ is completed
    // after a failure too, because cancel() waits for it.
    spawnGuarded(QStringLiteral("range spool"), [spool]() -> QCoro::Task<void> {
        try {
            co_await spool->pump();
        } catch (...) {
        }
        spool->pumpFinished_.complete();
    });
    co_return spool;
}

void RangeSpool::wake(std::optional<Completer>& waiter) {
    // The slot is emptied before complete(), in case the resumed side stores a new waiter in it
    // straight away.
    if (auto w = std::exchange(waiter, std::nullopt)) w->complete();
}

QCoro::Task<void> RangeSpool::pump() {
    std::shared_ptr<RangeSpool> self = shared_from_this();
    const qint64 window = policy_.windowBytes;
    try {
        while (!cancelled_) {
            // After each roomCheckBytes written the disk is measured again. When it is short,
            // spooling pauses until the reader has caught up and the file is emptied, then goes
            // on.
            if (sinceCheck_ >= policy_.roomCheckBytes) {
                sinceCheck_ = 0;
                auto measure = diskSpace_;
                const std::optional<DiskSpace> space = co_await measure(directory_);
                if (!policy_.hasRoom(space)) co_await drainThenEmpty();
                if (cancelled_) break;
            }
            std::shared_ptr<P2pRangeStream> stream = stream_;
            std::optional<QByteArray> chunk = co_await stream->nextChunk();
            if (!chunk || cancelled_) break;
            const QByteArray data = *chunk;
            chunk.reset();
            // Into the ring, as far as the reader has made room: a reader that
            // stops holds the peer back once a window is spooled.
            for (qint64 done = 0; done < data.size() && !cancelled_;) {
                if (written_ - readPos_ >= window) {
                    co_await awaitDrain();
                    continue;
                }
                // A write stops at the free room and at the file's wrap point. With a window of
                // 10, written_ 8, readPos_ 3 and 7 bytes to store, the first write puts 2 at
                // offset 8 and the second 3 at offset 0; then 13 - 3 fills the window and the last
                // 2 wait for the reader.
                const qint64 at = written_ % window;
                const qint64 n = std::min({data.size() - done, window - (written_ - readPos_), window - at});
                const int fd = writer_;
                // fromRawData does not copy, so the lambda's own share of data is what keeps the
                // bytes valid on the pool thread.
                QFuture<int> writing = QtConcurrent::run(
                    [fd, data, done, n, at] { return writeAt(fd, QByteArray::fromRawData(data.constData() + done, n), at); });
                const int error = co_await writing;
                if (error != 0) throw std::runtime_error(osError(error).toStdString());
                done += n;
                written_ += n;
                spooledBytes_ += n;
                sinceCheck_ += n;
                wake(dataWaiter_);
            }
        }
    } catch (...) {
        logLine(QStringLiteral("[RangeSpool] Spooling stopped for %1: %2")
                     .arg(path_, describeException(std::current_exception())));
        stream_->cancel();
    }
    // next() looks for unread bytes before it looks at done_, so the reader still gets what is
    // spooled.
    done_ = true;
    wake(dataWaiter_);
}

QCoro::Task<void> RangeSpool::awaitDrain() {
    // cancel() wakes the waiters once; a waiter stored after that would never be woken.
    if (cancelled_) co_return;
    Completer waiter;
    drainWaiter_ = waiter;
    co_await waiter.future();
}

QCoro::Task<void> RangeSpool::drainThenEmpty() {
    while (!cancelled_ && readPos_ < written_) co_await awaitDrain();
    if (cancelled_) co_return;
    const int fd = writer_;
    QFuture<int> emptying = QtConcurrent::run([fd] { return ::ftruncate(fd, 0) == 0 ? 0 : errno; });
    const int error = co_await emptying;
    if (error != 0) throw std::runtime_error(osError(error).toStdString());
    // Both totals are equal here and no read is under way, so starting again at 0 loses nothing.
    written_ = 0;
    readPos_ = 0;
    truncations_ += 1;
}

QCoro::Task<std::optional<QByteArray>> RangeSpool::next() {
    std::shared_ptr<RangeSpool> self = shared_from_this();
    const qint64 window = policy_.windowBytes;
    while (!cancelled_) {
        if (readPos_ < written_) {
            const qint64 at = readPos_ % window;
            // Like a write, a read ends at the wrap point. With a window of 10, readPos_ 8,
            // written_ 13 and chunks of 4, it takes 2 bytes at offset 8, then 3 at offset 0.
            const qint64 length = std::min({written_ - readPos_, policy_.readChunkBytes, window - at});
            const int fd = reader_;
            // Tells cancel() that a pool thread is using the reader; next() then closes it and
            // deletes the file itself once the read is back.
            reading_ = true;
            QFuture<ReadResult> reading = QtConcurrent::run([fd, length, at] { return readAt(fd, length, at); });
            const ReadResult read = co_await reading;
            reading_ = false;
            if (cancelled_) {
                closeReaderAndDelete();
                co_return std::nullopt;
            }
            if (read.error != 0) throw std::runtime_error(osError(read.error).toStdString());
            if (read.data.isEmpty()) co_return std::nullopt;
            readPos_ += read.data.size();
            wake(drainWaiter_);
            co_return read.data;
        }
        if (done_) co_return std::nullopt;
        Completer waiter;
        dataWaiter_ = waiter;
        co_await waiter.future();
    }
    co_return std::nullopt;
}

QCoro::Task<void> RangeSpool::cancel() {
    std::shared_ptr<RangeSpool> self = shared_from_this();
    if (cancelled_done_) {
        Completer done = *cancelled_done_;
        co_await done.future();
        co_return;
    }
    Completer done;
    cancelled_done_ = done;
    cancelled_ = true;
    stream_->cancel();
    wake(dataWaiter_);
    wake(drainWaiter_);
    // The pump may be in a write on a pool thread. Closing the writer first could free its number
    // for another file, which would then get the bytes.
    Completer pumped = pumpFinished_;
    co_await pumped.future();
    if (writer_ >= 0) {
        ::close(writer_);
        writer_ = -1;
    }
    if (!reading_) closeReaderAndDelete();
    done.complete();
}

void RangeSpool::closeReaderAndDelete() {
    if (readerClosed_) return;
    readerClosed_ = true;
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
    ::unlink(QFile::encodeName(path_).constData());
    // The window's share of the budget is free once its file is gone.
    budget_.release();
}

}  // namespace tavro
