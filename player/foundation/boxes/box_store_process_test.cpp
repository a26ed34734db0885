// The box store against other processes: a writer killed mid-stream, and a
// second instance that finds the box locked.
#include "player/foundation/boxes/box_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace tavro;

namespace {

QString helperPath() {
    return qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/box_test_process");
}

// Starts the helper and waits until it has printed `lines` lines.
QStringList startAndRead(QProcess& process, const QStringList& args, int lines) {
    process.start(helperPath(), args);
    if (!process.waitForStarted(10000)) return {};
    QStringList out;
    QByteArray pending;
    while (out.size() < lines && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        pending += process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            out << QString::fromUtf8(pending.left(newline));
            pending.remove(0, newline + 1);
        }
    }
    return out;
}

// `open` of `name` fails as a box another process holds.
void expectLocked(BoxStore& store, const QString& name) {
    try {
        store.open(name);
        ADD_FAILURE() << "opened " << name.toStdString() << ", which another process holds";
    } catch (const BoxException& e) {
        EXPECT_EQ(e.kind(), BoxErrorKind::locked);
        EXPECT_TRUE(e.path().endsWith(name + QStringLiteral(".lock"))) << e.path().toStdString();
        EXPECT_NE(e.osError(), 0);
    }
}

void killHard(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}

TEST(BoxStoreProcesses, KilledWriterLeavesEveryCommittedBatchAndNoPartialOne) {
    QTemporaryDir dir;
    for (int round = 0; round < 4; ++round) {
        const QString name = QStringLiteral("stream_%1").arg(round);
        QProcess writer;
        const QStringList seen = startAndRead(writer, {QStringLiteral("batches"), dir.path(), name}, 15 + round * 7);
        ASSERT_FALSE(seen.isEmpty()) << "helper did not start: " << writer.errorString().toStdString();
        // Let it get into its next transactions before the kill.
        QThread::usleep(static_cast<unsigned long>(round * 1500));
        killHard(writer);
        writer.readAllStandardOutput();
        const qint64 lastReported = seen.last().section(QLatin1Char(' '), 1).toLongLong();

        BoxStore store(dir.path());
        auto box = store.open(name);  // the dead writer's lock file must not block
        std::map<qint64, int> perBatch;
        for (const auto& key : box->keysWithPrefix(QStringLiteral("b")))
            ++perBatch[key.mid(1, 6).toLongLong()];
        ASSERT_FALSE(perBatch.empty());
        const qint64 highest = perBatch.rbegin()->first;
        EXPECT_GE(highest, lastReported);
        EXPECT_EQ(qint64(perBatch.size()), highest + 1) << "a batch is missing";
        for (const auto& [batch, count] : perBatch) EXPECT_EQ(count, 50) << "batch " << batch << " is partial";
        EXPECT_EQ(box->get<qint64>(QStringLiteral("last")), highest);
    }
}

TEST(BoxStoreProcesses, SecondProcessFindsTheBoxLockedByAnotherInstance) {
    QTemporaryDir dir;
    BoxStore store(dir.path());
    store.open(QStringLiteral("source_accounts"));

    QProcess second;
    second.start(helperPath(), {QStringLiteral("try"), dir.path(), QStringLiteral("source_accounts")});
    ASSERT_TRUE(second.waitForFinished(10000));
    const QString out = QString::fromUtf8(second.readAllStandardOutput()).trimmed();
    EXPECT_EQ(second.exitCode(), 3) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("error locked ") + dir.path() + QStringLiteral("/source_accounts.lock ")))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("locked by another instance"))) << out.toStdString();

    store.close(QStringLiteral("source_accounts"));
    second.start(helperPath(), {QStringLiteral("try"), dir.path(), QStringLiteral("source_accounts")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("opened"));
}

TEST(BoxStoreProcesses, BoxHeldElsewhereIsLockedUntilItsHolderDies) {
    QTemporaryDir dir;
    QProcess holder;
    ASSERT_EQ(startAndRead(holder, {QStringLiteral("hold"), dir.path(), QStringLiteral("peer_sync")}, 1),
              QStringList{QStringLiteral("open")});

    BoxStore store(dir.path());
    expectLocked(store, QStringLiteral("peer_sync"));
    EXPECT_THROW(store.deleteFromDisk(QStringLiteral("peer_sync")), BoxException);

    killHard(holder);  // the lock file stays behind; its lock does not
    EXPECT_NO_THROW(store.open(QStringLiteral("peer_sync")));
}

// Boxes opened ahead on their own thread: `open` takes what was opened (or
// what failed), a box that fails is tried again by the next `open`, and
// closing the store lets every lock go, taken or not.
TEST(BoxStoreProcesses, BoxesOpenedAheadAreTakenByOpenWithTheirFailures) {
    QTemporaryDir dir;
    {
        BoxStore first(dir.path());
        first.open(QStringLiteral("video_scaling"))->put(QStringLiteral("mode"), QStringLiteral("fit"));
    }
    QProcess holder;
    ASSERT_EQ(startAndRead(holder, {QStringLiteral("hold"), dir.path(), QStringLiteral("peer_sync")}, 1),
              QStringList{QStringLiteral("open")});

    BoxStore store(dir.path());
    auto openBefore = store.open(QStringLiteral("files_index"));
    store.openAhead({QStringLiteral("Video_Scaling"), QStringLiteral("peer_sync"), QStringLiteral("files_index"),
                     QStringLiteral("backup_meta")});
    EXPECT_FALSE(store.isOpen(QStringLiteral("video_scaling")));  // not until it is taken
    EXPECT_EQ(store.open(QStringLiteral("files_index")), openBefore);
    auto scaling = store.open(QStringLiteral("video_scaling"));
    EXPECT_EQ(scaling->get<QString>(QStringLiteral("mode")).value_or(QString()), QStringLiteral("fit"));
    EXPECT_TRUE(store.isOpen(QStringLiteral("video_scaling")));
    expectLocked(store, QStringLiteral("peer_sync"));
    killHard(holder);
    EXPECT_NO_THROW(store.open(QStringLiteral("peer_sync")));

    // "backup_meta" was opened ahead and never taken: it holds its lock
    // until the store closes, then another instance can have it.
    QProcess second;
    second.start(helperPath(), {QStringLiteral("try"), dir.path(), QStringLiteral("backup_meta")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 3);
    store.closeAll();
    second.start(helperPath(), {QStringLiteral("try"), dir.path(), QStringLiteral("backup_meta")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("opened"));

    // A store that goes while its boxes are still opening waits for them and
    // lets their locks go.
    {
        BoxStore going(dir.path());
        going.openAhead({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")});
    }
    BoxStore after(dir.path());
    EXPECT_NO_THROW(after.open(QStringLiteral("a1")));
    EXPECT_NO_THROW(after.open(QStringLiteral("a3")));
}

}  // namespace
