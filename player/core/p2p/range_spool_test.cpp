// The range spool: read-ahead into a private file, emptied when room runs
// short, bytes delivered whole and in order, and every file removed.
#include "player/core/p2p/range_spool.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace {

using test::runTask;

// A peer answer of `size` patterned bytes in chunks; may fail after `failAfter`.
class PatternStream : public P2pRangeStream {
public:
    PatternStream(qint64 size, qint64 chunk, std::optional<qint64> failAfter = std::nullopt)
        : size_(size), chunk_(chunk), failAfter_(failAfter) {}
    const BridgeHlsResponseHeader& header() const override { return header_; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        if (cancelled || sent_ >= size_) co_return std::nullopt;
        if (failAfter_ && sent_ >= *failAfter_) throw std::runtime_error("stream reset");
        const qint64 n = std::min(chunk_, size_ - sent_);
        QByteArray out(n, Qt::Uninitialized);
        for (qint64 i = 0; i < n; ++i) out[i] = char((sent_ + i) % 251);
        sent_ += n;
        co_return out;
    }
    void cancel() override { cancelled = true; }
    bool cancelled = false;

private:
    BridgeHlsResponseHeader header_;
    qint64 size_, chunk_, sent_ = 0;
    std::optional<qint64> failAfter_;
};

bool isPattern(const QByteArray& data) {
    for (qint64 i = 0; i < data.size(); ++i)
        if (data[i] != char(i % 251)) return false;
    return true;
}

QByteArray readAll(RangeSource& source) {
    QByteArray all;
    while (auto chunk = runTask(source.next())) all += *chunk;
    return all;
}

DiskSpaceFunction plenty() {
    return [](QString) -> QCoro::Task<std::optional<DiskSpace>> { co_return DiskSpace{qint64(500) << 30, qint64(1000) << 30}; };
}

TEST(RangeSpool, TheFreeSpaceRule) {
    const RangeSpoolPolicy policy;
    const qint64 gib = qint64(1) << 30;
    struct Row {
        std::optional<DiskSpace> space;
        bool room;
    };
    const Row rows[] = {
        {DiskSpace{2 * gib, 10 * gib}, false},       // exactly the floor
        {DiskSpace{2 * gib + 1, 10 * gib}, true},
        {DiskSpace{100 * gib, 1000 * gib}, false},   // exactly a tenth
        {DiskSpace{100 * gib + 1, 1000 * gib}, true},
        {std::nullopt, false},                        // not measurable
    };
    for (const Row& row : rows) EXPECT_EQ(policy.hasRoom(row.space), row.room) << (row.space ? row.space->availableBytes : -1);
}

TEST(RangeSpool, SpoolsAheadAndDeletesItsFile) {
    QTemporaryDir dir;
    auto stream = std::make_shared<PatternStream>(3 * 1024 * 1024 + 17, 100'000);
    auto spool = runTask(RangeSpool::open(dir.path(), stream, plenty()));
    ASSERT_TRUE(spool);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(spool->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The pump reads ahead without a reader.
    EXPECT_TRUE(test::spinUntil([&] { return spool->spooledBytes() == 3 * 1024 * 1024 + 17; }));
    const QByteArray all = readAll(*spool);
    EXPECT_EQ(all.size(), 3 * 1024 * 1024 + 17);
    EXPECT_TRUE(isPattern(all));
    EXPECT_EQ(spool->truncations(), 0);

    auto second = runTask(RangeSpool::open(dir.path(), std::make_shared<PatternStream>(10, 10), plenty()));
    EXPECT_NE(second->path(), spool->path());
    runTask(spool->cancel());
    runTask(second->cancel());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A reader that stops holds one window: the pump reads that far ahead and
// waits, the file never outgrows it, and once the reader goes on every byte
// comes through whole and in order (chunks that do not divide the window
// wrap around the ring).
TEST(RangeSpool, ReadsOneWindowAheadAndNoMore) {
    QTemporaryDir dir;
    const qint64 size = 5 * 1024 * 1024 + 123;
    auto stream = std::make_shared<PatternStream>(size, 300'000);
    RangeSpoolPolicy policy;
    policy.windowBytes = 1 << 20;
    policy.readChunkBytes = 70'000;
    AsyncSemaphore budget(1);
    std::optional<AsyncSemaphore::Permit> share = budget.tryAcquire();
    auto spool = runTask(RangeSpool::open(dir.path(), stream, plenty(), policy, std::move(*share)));
    ASSERT_TRUE(spool);
    EXPECT_TRUE(test::spinUntil([&] { return spool->spooledBytes() == policy.windowBytes; }));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(spool->spooledBytes(), policy.windowBytes);
    EXPECT_EQ(QFileInfo(spool->path()).size(), policy.windowBytes);

    const QByteArray all = readAll(*spool);
    EXPECT_EQ(all.size(), size);
    EXPECT_TRUE(isPattern(all));
    EXPECT_EQ(QFileInfo(spool->path()).size(), policy.windowBytes);
    EXPECT_EQ(budget.available(), 0);
    runTask(spool->cancel());
    // The window's share of the budget is back once the file is gone.
    EXPECT_FALSE(QFileInfo::exists(spool->path()));
    EXPECT_EQ(budget.available(), 1);
}

TEST(RangeSpool, EmptiesItsFileWhenRoomRunsShortAndKeepsEveryByte) {
    QTemporaryDir dir;
    int measured = 0;
    DiskSpaceFunction shrinking = [&](QString) -> QCoro::Task<std::optional<DiskSpace>> {
        // Room when it opens; none at every later check.
        co_return ++measured == 1 ? DiskSpace{qint64(500) << 30, qint64(1000) << 30} : DiskSpace{0, qint64(1000) << 30};
    };
    RangeSpoolPolicy policy;
    policy.roomCheckBytes = 64 * 1024;
    policy.readChunkBytes = 10'000;
    auto spool = runTask(RangeSpool::open(dir.path(), std::make_shared<PatternStream>(1'000'000, 4096), shrinking, policy));
    ASSERT_TRUE(spool);
    const QByteArray all = readAll(*spool);
    EXPECT_EQ(all.size(), 1'000'000);
    EXPECT_TRUE(isPattern(all));
    EXPECT_GE(spool->truncations(), 1);
    EXPECT_EQ(spool->spooledBytes(), 1'000'000);
    EXPECT_LE(QFileInfo(spool->path()).size(), 64 * 1024 + 4096);
    runTask(spool->cancel());
    EXPECT_FALSE(QFileInfo::exists(spool->path()));
}

TEST(RangeSpool, AStreamThatFailsDeliversWhatCameAndCancelIsShared) {
    QTemporaryDir dir;
    auto stream = std::make_shared<PatternStream>(20 * 1024 * 1024, 65536, 10 * 1024 * 1024);
    auto spool = runTask(RangeSpool::open(dir.path(), stream, plenty()));
    const QByteArray all = readAll(*spool);
    EXPECT_EQ(all.size(), 10 * 1024 * 1024);
    EXPECT_TRUE(isPattern(all));
    EXPECT_TRUE(stream->cancelled);
    EXPECT_TRUE(QFileInfo::exists(spool->path()));  // until the proxy cancels the source
    auto first = spool->cancel();
    auto second = spool->cancel();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_FALSE(QFileInfo::exists(spool->path()));

    // Cancelled before reading: nothing more is delivered.
    auto idle = runTask(RangeSpool::open(dir.path(), std::make_shared<PatternStream>(1000, 10), plenty()));
    runTask(idle->cancel());
    EXPECT_EQ(runTask(idle->next()), std::nullopt);
}

TEST(RangeSpool, NoRoomNoSpool) {
    QTemporaryDir dir;
    DiskSpaceFunction full = [](QString) -> QCoro::Task<std::optional<DiskSpace>> { co_return DiskSpace{1, 100}; };
    EXPECT_FALSE(runTask(RangeSpool::open(dir.path(), std::make_shared<PatternStream>(10, 10), full)));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(RangeSpool, TheSpoolFolderIsThisUsersAndPrivate) {
    QTemporaryDir temp;
    const QString expected = temp.path() + QStringLiteral("/tavro-proxy-spool-") + QString::number(::getuid());
    // Left from an earlier run: emptied, made private.
    ASSERT_TRUE(QDir().mkpath(expected));
    QFile old(expected + QStringLiteral("/old.part"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ::chmod(QFile::encodeName(expected).constData(), 0755);
    EXPECT_EQ(prepareSpoolDirectory(temp.path()), expected);
    EXPECT_TRUE(QDir(expected).isEmpty());
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A link planted in its place is refused (no read-ahead), and not followed.
    QTemporaryDir other;
    QTemporaryDir planted;
    const QString link = planted.path() + QStringLiteral("/tavro-proxy-spool-") + QString::number(::getuid());
    ASSERT_TRUE(QFile::link(other.path(), link));
    QFile victim(other.path() + QStringLiteral("/keep"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    EXPECT_EQ(prepareSpoolDirectory(planted.path()), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(other.path() + QStringLiteral("/keep")));
}

}  // namespace
}  // namespace tavro
