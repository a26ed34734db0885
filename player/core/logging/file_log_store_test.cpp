/*
 * Exercises the log store against real files: a test opens a store in its own temporary folder,
 * adds records or writes raw bytes into the files, then checks names, sizes, batches and cursors.
 * The store's coroutines are driven to their end one at a time by runTask, while spinUntil waits
 * for effects that no awaited task reports. Reading and pruning depend on the order of file names,
 * so hand-made files get early creation times to sort in front of the store's own active file.
 */
#include "player/core/logging/file_log_store.h"

#include "player/core/logging/log_record.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

const QString kSid = QStringLiteral("0aff0007");

LogRecord record(const QString& msg, std::int64_t timeMs = 1'700'000'000'000) {
    // The record holds microseconds, while the tests and the stored "t" they compare with count in
    // milliseconds.
    return LogRecord{timeMs * 1000, LogLevel::info, QStringLiteral("T"), msg, kSid, LogSource::appcode};
}

FileLogStore::Options quietOptions() {
    FileLogStore::Options options;
    // An hour is longer than a test runs, so the timer cannot flush in the middle of a size check.
    options.flushIntervalMs = 3600 * 1000;  // flushes only when asked or every 100 records
    return options;
}

std::unique_ptr<FileLogStore> openStore(const QString& dir, FileLogStore::Options options = quietOptions(),
                                        std::function<void(QString)> onDisabled = {}) {
    return runTask(FileLogStore::open(dir, kSid, std::move(onDisabled), std::move(options)));
}

QStringList logFiles(const QString& dir) {
    // Name order is age order because names start with a zero-padded time; QDir::Files leaves out
    // folders whose names match.
    return QDir(dir).entryList({QStringLiteral("*.ndjson")}, QDir::Files, QDir::Name);
}

// A file that does not exist has size 0 here, so a store that has written nothing yet needs no
// special case.
qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A fatal assertion leaves only this helper: the test is marked failed, but its caller runs
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(FileLogStore, FileNames) {
    EXPECT_EQ(FileLogStore::fileName(1, kSid, 3), "0000000000001-0aff0007-0003.ndjson");
    // Four digits are the least width of the counter, not a limit: 12345 is written in full.
    EXPECT_EQ(FileLogStore::fileName(1700000000123, kSid, 12345), "1700000000123-0aff0007-12345.ndjson");
}

TEST(FileLogStore, HundredthRecordFlushesAtOnce) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    const QString active = dir.filePath(store->activeFileName());
    for (int i = 0; i < 99; ++i) store->add(record(QString::number(i)));
    // The predicate never holds, so the whole 100 ms pass, time enough for a flush that came too
    // early to show.
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(sizeOf(active), 0);
    store->add(record(QStringLiteral("99")));
    // Messages "0" to "9" are one byte shorter than the two-digit sample, hence 100 sample lines
    // less 10 bytes.
    const qint64 expected = 100 * record(QStringLiteral("10")).toNdjsonLine().size() - 10;
    EXPECT_TRUE(spinUntil([&] { return sizeOf(active) == expected; })) << sizeOf(active);
}

TEST(FileLogStore, RotatesAtTwoMebibytesAndKeepsFivePerLaunch) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    const QString first = store->activeFileName();
    const QString big(8000, 'x');
    // The messages alone make 270 * 8000 = 2,160,000 bytes a round, over the limit of 2,097,152,
    // so each round fills one file and seven rounds move the counter from 0 to 7.
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 270; ++i) store->add(record(big));  // a little over 2 MiB
        runTask(store->flush());
    }
    // The file after the last rotation is created by its first write.
    store->add(record(QStringLiteral("tail")));
    runTask(store->flush());
    const QStringList files = logFiles(dir.path());
    // Of the files numbered 0 to 7, the last five stay: 3 to 6, all full, and 7 with the tail
    // record.
    EXPECT_EQ(files.size(), 5);
    EXPECT_FALSE(files.contains(first));
    EXPECT_EQ(files.last(), store->activeFileName());
    for (const QString& name : files.mid(0, 4)) EXPECT_GE(sizeOf(dir.filePath(name)), 2 * 1024 * 1024);
    // Counters follow each other.
    EXPECT_TRUE(store->activeFileName().endsWith("-0007.ndjson")) << store->activeFileName().toStdString();
}

TEST(FileLogStore, PruneKeepsRecentFilesOfOtherLaunchesOnly) {
    QTemporaryDir dir;
    const QString oldFile = dir.filePath(FileLogStore::fileName(1000, "11111111", 0));
    const QString recentFile = dir.filePath(FileLogStore::fileName(2000, "22222222", 0));
    const QString other = dir.filePath("notes.txt");
    writeFile(oldFile, "{}\n");
    writeFile(recentFile, "{}\n");
    writeFile(other, "keep");
    // This folder matches the log file pattern, so pruning has to tell files from folders as well
    // as match names.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.ndjson"));
    {
        QFile file(oldFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One second past the 3600 s limit. Both log files carry ancient times in their names, so
        // only the modification time can tell the old one from the recent one.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3601), QFileDevice::FileModificationTime));
    }
    auto store = openStore(dir.path());
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(recentFile));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QDir(dir.filePath("sub.ndjson")).exists());
}

TEST(FileLogStore, CrashLoopCannotPileUpFiles) {
    QTemporaryDir dir;
    for (int launch = 0; launch < 60; ++launch)
        writeFile(dir.filePath(FileLogStore::fileName(1000 + launch, QStringLiteral("%1").arg(launch, 8, 10, QChar('0')), 0)),
                  "{}\n");
    // All 60 files were written just now, so the age limit would spare them; only the limit on the
    // total can remove any.
    auto store = openStore(dir.path());
    EXPECT_LE(logFiles(dir.path()).size(), 25);
}

TEST(FileLogStore, ReadsWholeLinesFromACursor) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    for (int i = 0; i < 5; ++i) store->add(record(QStringLiteral("line %1").arg(i), 1000 + i));
    // Nothing was flushed before this, so the read itself has to bring the buffered records to
    // disk first.
    const LogBatch all = runTask(store->read(std::nullopt, 1 << 20));
    ASSERT_EQ(all.lines.size(), 5);
    EXPECT_FALSE(all.gap);
    EXPECT_EQ(all.cursor, (LogCursor{store->activeFileName(), sizeOf(dir.filePath(store->activeFileName()))}));

    // A budget smaller than the next line stops before it.
    const qint64 lineSize = record(QStringLiteral("line 0"), 1000).toNdjsonLine().size();
    const LogBatch part = runTask(store->read(std::nullopt, lineSize * 2 + 3));
    EXPECT_EQ(part.lines.size(), 2);
    // The 3 spare bytes of the budget yield no piece of a third line; the cursor stays on a line
    // boundary, and the next read returns the remaining three.
    EXPECT_EQ(part.cursor.offset, lineSize * 2);
    const LogBatch rest = runTask(store->read(part.cursor, 1 << 20));
    EXPECT_EQ(rest.lines.size(), 3);

    // The time limit stops before the first later line.
    const LogBatch early = runTask(store->read(std::nullopt, 1 << 20, 1002));
    // The limit is inclusive: times 1000, 1001 and 1002 are returned, and 1003 ends the batch.
    EXPECT_EQ(early.lines.size(), 3);
    EXPECT_EQ(early.cursor.offset, lineSize * 3);
}

TEST(FileLogStore, UnfinishedLinesAndGaps) {
    QTemporaryDir dir;
    // A rotated file of an earlier launch whose last line never ended.
    const QString older = FileLogStore::fileName(1000, "11111111", 0);
    writeFile(dir.filePath(older), "{\"t\":1}\n{\"t\":2");
    auto store = openStore(dir.path());
    const QString active = store->activeFileName();
    writeFile(dir.filePath(active), "{\"t\":3}\n{\"t\":4");

    LogBatch batch = runTask(store->read(std::nullopt, 1 << 20));
    EXPECT_EQ(batch.lines, (QStringList{"{\"t\":1}", "{\"t\":3}"}));
    // Offset 8 is just past {"t":3} and its newline. The cursor waits in front of the unfinished
    // line, whereas the older file's unfinished tail is passed over for good.
    EXPECT_EQ(batch.cursor, (LogCursor{active, 8}));

    // The newest file's last line appears once it is finished.
    {
        QFile file(dir.filePath(active));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("}\n");
    }
    batch = runTask(store->read(batch.cursor, 1 << 20));
    EXPECT_EQ(batch.lines, (QStringList{"{\"t\":4}"}));

    // A cursor in a file that is gone resumes at the next newer file.
    batch = runTask(store->read(LogCursor{FileLogStore::fileName(500, "99999999", 0), 42}, 1 << 20));
    EXPECT_TRUE(batch.gap);
    // The name with time 500 sorts before the one with 1000, so reading resumes there from its
    // start; the offset 42 belonged to the lost file and is not applied.
    EXPECT_EQ(batch.lines.first(), "{\"t\":1}");
    // A cursor after every file gives nothing, unchanged.
    const LogCursor late{QStringLiteral("9999999999999-x-0000.ndjson"), 7};
    batch = runTask(store->read(late, 1 << 20));
    EXPECT_TRUE(batch.lines.isEmpty());
    EXPECT_FALSE(batch.gap);
    EXPECT_EQ(batch.cursor, late);
}

TEST(FileLogStore, LineLongerThanTheBudgetIsPassedOver) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    const QString active = store->activeFileName();
    writeFile(dir.filePath(active), QByteArray(5000, 'x') + "\n{\"t\":1}\n");
    const LogBatch batch = runTask(store->read(std::nullopt, 1000));
    EXPECT_EQ(batch.lines, (QStringList{"{\"t\":1}"}));
    // 5001 bytes of the long line plus 8 of the short one. A cursor left in front of the long line
    // would get the same empty answer at every read.
    EXPECT_EQ(batch.cursor.offset, 5009);
}

TEST(FileLogStore, DamagedAndHostileLinesReadAsNoTime) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    const QString active = store->activeFileName();
    // Nesting 100,000 deep would overflow the stack once copied: the reader
    // refuses it like any damaged line, and the lines around it still count.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    writeFile(dir.filePath(active), "{\"t\":1}\n" + deep + "\n{\"t\":\"x\"}\n\xC0\xAF\n{\"t\":9}\n");
    const LogBatch batch = runTask(store->read(std::nullopt, 1 << 20, 5));
    // A line without a usable time counts as time 0, which is within the limit of 5, so the three
    // damaged lines are returned along with the first; only the line with time 9 stops the read.
    EXPECT_EQ(batch.lines.size(), 4);
    EXPECT_EQ(batch.cursor.offset, 8 + deep.size() + 1 + 10 + 3);

    // The zeros cover a fraction, 2^64 - 1 (too large for a signed 64-bit integer), an array, a
    // number beyond double, a cut-off object and an empty line; a negative integer is kept as it
    // is.
    const std::pair<QByteArray, std::int64_t> rows[] = {
        {R"({"t":1700000000123,"msg":"m"})", 1700000000123},
        {R"({"t":-5})", -5},
        {R"({"t":1.5})", 0},
        {R"({"t":18446744073709551615})", 0},
        {R"([{"t":3}])", 0},
        {R"({"t":1e400})", 0},
        {R"({"t":12)", 0},
        {"", 0},
    };
    for (const auto& [line, time] : rows) EXPECT_EQ(logLineTime(line), time) << line.toStdString();
}

TEST(FileLogStore, CursorFile) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    EXPECT_EQ(runTask(store->loadCursor()), std::nullopt);
    runTask(store->saveCursor(LogCursor{"a.ndjson", 12}));
    EXPECT_EQ(runTask(store->loadCursor()), (LogCursor{"a.ndjson", 12}));
    // A fractional offset, a file name that is not a string and text that is not JSON each count
    // as no cursor at all.
    for (const char* bad : {R"({"file":"a","offset":1.5})", R"({"file":3,"offset":1})", "garbage"}) {
        writeFile(dir.filePath("cursor.json"), bad);
        EXPECT_EQ(runTask(store->loadCursor()), std::nullopt) << bad;
    }
    EXPECT_EQ(LogCursor({"f", 3}).toString(), "LogCursor(f, 3)");
}

TEST(FileLogStore, EndCursorAndFlushedBytes) {
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    std::int64_t flushed = 0;
    store->setFlushedBytesListener([&](std::int64_t bytes) { flushed += bytes; });
    store->add(record("one"));
    // The record is still in the buffer here, so the end can only match its size if asking for it
    // flushes first.
    const LogCursor end = runTask(store->endCursor());
    EXPECT_EQ(end.file, store->activeFileName());
    EXPECT_EQ(end.offset, record("one").toNdjsonLine().size());
    // The listener may be called after endCursor has finished, so the total is waited for.
    EXPECT_TRUE(spinUntil([&] { return flushed == end.offset; }));
}

TEST(FileLogStore, FiveFailedWritesSwitchTheStoreOff) {
    QTemporaryDir dir;
    // Declared before the store, so that it outlives the callback that refers to it.
    QStringList reasons;
    auto store = openStore(dir.path(), quietOptions(), [&](const QString& why) { reasons << why; });
    // A folder where the active file should be makes every write fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(store->activeFileName()));
    // Five failures reach the limit; the two further rounds show that the reason is reported once
    // and that flush still completes on a disabled store.
    for (int i = 0; i < 7; ++i) {
        store->add(record("x"));
        runTask(store->flush());
    }
    EXPECT_TRUE(store->isDisabled());
    EXPECT_EQ(reasons.size(), 1);
}

}  // namespace
}  // namespace tavro
