#pragma once

// What stands between a streamed peer answer and the HTTP response of the
// local proxy: a pass-through, read only as fast as the client reads, or a
// spool that reads ahead into a temporary file while the response is fed
// from it. The spool's file is a ring of one window: read-ahead is bounded
// by that window on disk, not by memory, and the spools of a proxy draw
// their windows from one budget.
#include "player/core/p2p/p2p_service.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/completer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class RangeSource {
public:
    virtual ~RangeSource() = default;
    // The next chunk, or none at the end (or once cancelled). Read by one
    // reader at a time.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
    // Stops the source and releases what it holds; every call shares one
    // completion.
    virtual QCoro::Task<void> cancel() = 0;
    virtual qint64 spooledBytes() const { return 0; }
    virtual int truncations() const { return 0; }
};

class PassThroughSource final : public RangeSource {
public:
    explicit PassThroughSource(std::shared_ptr<P2pRangeStream> stream) : stream_(std::move(stream)) {}
    QCoro::Task<std::optional<QByteArray>> next() override;
    QCoro::Task<void> cancel() override;

private:
    std::shared_ptr<P2pRangeStream> stream_;
    bool cancelled_ = false;
};

struct DiskSpace {
    qint64 availableBytes = 0;
    qint64 totalBytes = 0;
};
using DiskSpaceFunction = std::function<QCoro::Task<std::optional<DiskSpace>>(QString path)>;

// The volume that holds `path`, through the native library; none (logged)
// when it cannot be measured.
QCoro::Task<std::optional<DiskSpace>> nativeDiskSpace(QString path);

struct RangeSpoolPolicy {
    qint64 minFreeBytes = 2147483648LL;     // 2 GiB
    double minFreeFraction = 0.1;
    qint64 roomCheckBytes = 67108864;       // free space is measured again after each 64 MiB
    // Largest read handed to the client: what a reader that stops holds in
    // memory beside the answer's queue.
    qint64 readChunkBytes = 262144;
    // Read-ahead of one spool: its file is a ring of this size, and the pump
    // stops reading the peer while that much is spooled and not yet read.
    qint64 windowBytes = 33554432;          // 32 MiB
    // More than both the floor and a tenth of the volume free.
    bool hasRoom(const std::optional<DiskSpace>& space) const;
};

class RangeSpool final : public RangeSource, public std::enable_shared_from_this<RangeSpool> {
public:
    // A started spool in `directory`, or none when there is no room or the
    // file cannot be made. `budget` (a share of the proxy's spool budget, if
    // any) is held until the file is deleted.
    static QCoro::Task<std::shared_ptr<RangeSpool>> open(QString directory, std::shared_ptr<P2pRangeStream> stream,
                                                         DiskSpaceFunction diskSpace, RangeSpoolPolicy policy = {},
                                                         AsyncSemaphore::Permit budget = {});
    ~RangeSpool() override;

    QCoro::Task<std::optional<QByteArray>> next() override;
    QCoro::Task<void> cancel() override;
    qint64 spooledBytes() const override { return spooledBytes_; }
    int truncations() const override { return truncations_; }
    const QString& path() const { return path_; }

    struct Private;
    RangeSpool(Private p);

private:
    QCoro::Task<void> pump();
    // Waits until the reader has taken something (or the spool is cancelled).
    QCoro::Task<void> awaitDrain();
    QCoro::Task<void> drainThenEmpty();
    void closeReaderAndDelete();
    void wake(std::optional<Completer>& waiter);

    std::shared_ptr<P2pRangeStream> stream_;
    QString path_;
    QString directory_;
    int writer_ = -1;
    int reader_ = -1;
    DiskSpaceFunction diskSpace_;
    RangeSpoolPolicy policy_;
    AsyncSemaphore::Permit budget_;
    // Bytes written and bytes read since the file was last emptied; each
    // lies at its count modulo the window in the file.
    qint64 written_ = 0;
    qint64 readPos_ = 0;
    qint64 sinceCheck_ = 0;
    qint64 spooledBytes_ = 0;
    int truncations_ = 0;
    bool done_ = false;
    bool cancelled_ = false;
    bool reading_ = false;
    bool readerClosed_ = false;
    std::optional<Completer> dataWaiter_;
    std::optional<Completer> drainWaiter_;
    Completer pumpFinished_;
    std::optional<Completer> cancelled_done_;
};

// The spool folder of this user in `tempDir`: "tavro-proxy-spool-<uid>",
// emptied and made afresh with mode 0700. None (logged) when the path is a
// link, not a folder, another user's, or cannot be made.
std::optional<QString> prepareSpoolDirectory(const QString& tempDir);

}  // namespace tavro
