// A download killed with SIGKILL half-way is taken up by the next start of
// the service where it stopped, and the file ends equal to the server's.
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

using namespace tavro::test;

namespace {

const qint64 kSize = 256LL * 1024 * 1024;
// A quarter of the file, which leaves 192 MiB for the second run to fetch.
const qint64 kKillAfter = 64LL * 1024 * 1024;

// Takes the first file in the downloads directory, so it relies on the test having one download
// per root. Empty until that file exists.
QString partialFile(const QString& root) {
    const auto files = QDir(root + QStringLiteral("/downloads")).entryInfoList(QDir::Files);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

TEST(DownloadKill, ARunKilledHalfWayIsResumedWhereItStopped) {
    NginxServer nginx(NginxOptions{QStringLiteral("40m"), false});
    if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
    const QString served = nginx.root() + QStringLiteral("/big.bin");
    {
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < kSize / block.size(); ++i) {
            // One marker byte per 4096: block 1 at offset 8192 gets 31 + 2 = 33. The first marker
            // differs in each of the 256 blocks, so data joined at a wrong block changes the
            // digest. The other bytes are arbitrary, which is fine as the served file itself is
            // the reference.
            for (int j = 0; j < block.size(); j += 4096) block[j] = char(i * 31 + j / 4096);
            ASSERT_EQ(file.write(block), block.size());
        }
    }
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString url = nginx.url(QStringLiteral("/big.bin"));

    QProcess first;
    first.start(QStringLiteral(DOWNLOAD_PROBE), {root.path(), url});
    ASSERT_TRUE(first.waitForStarted());
    qint64 held = 0;
    // Polls for at least a minute before giving up.
    for (int i = 0; i < 6000 && held <= kKillAfter; ++i) {
        QThread::msleep(10);
        const QString partial = partialFile(root.path());
        held = partial.isEmpty() ? 0 : QFileInfo(partial).size();
        ASSERT_NE(first.state(), QProcess::NotRunning) << first.readAllStandardError().toStdString();
    }
    ASSERT_GT(held, kKillAfter);
    ::kill(pid_t(first.processId()), SIGKILL);
    // The file can still grow until the process is gone, so its size is read only after this wait.
    first.waitForFinished();
    const QString partial = partialFile(root.path());
    const qint64 atKill = QFileInfo(partial).size();
    ASSERT_LT(atKill, kSize) << "the transfer finished before the kill";

    QProcess second;
    // The same root and address as the first run, so that it meets the partial file.
    second.start(QStringLiteral(DOWNLOAD_PROBE), {root.path(), url});
    ASSERT_TRUE(second.waitForFinished(120'000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString()
                                    << second.readAllStandardError().toStdString();
    EXPECT_EQ(QFileInfo(partial).size(), kSize);
    EXPECT_EQ(digest(partial), digest(served));
    // A restart from zero would also give an equal file; only the request's range proves the
    // resume. With 70000000 bytes held, the line ends in "bytes=70000000-".
    const QString resumed = QStringLiteral("GET /big.bin bytes=%1-").arg(atKill);
    const QStringList log = nginx.accessLogOnce([&](const QStringList& lines) { return lines.contains(resumed); });
    EXPECT_TRUE(log.contains(resumed)) << log.join(u'\n').toStdString();
}

}  // namespace
