// Starts Tavro_Player under Xvfb, takes a screenshot of its window and checks
// that the root page was drawn.
#include "tests/support/missing_tool.h"
#include "tests/support/xvfb_session.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

namespace {

// Runs Tavro_Player with `home` as HOME until it has settled and saved its
// window to `shot`; the failure, or none.
std::optional<std::string> runPlayer(const QString& xvfbRun, const QString& home, const QString& shot) {
    const QString player = QCoreApplication::applicationDirPath() + QStringLiteral("/Tavro_Player");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    tavro::test::useXvfbEnvironment(env);
    env.insert(QStringLiteral("TAVRO_SCREENSHOT"), shot);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"), player});
    if (!process.waitForStarted()) return "Tavro_Player did not start";
    if (!process.waitForFinished(90000)) return "Tavro_Player did not finish: " + process.readAll().toStdString();
    if (process.exitCode() != 0) return "Tavro_Player failed: " + process.readAll().toStdString();
    return std::nullopt;
}

TEST(RunnerWindow, ShowsTheRootPageUnderXvfb) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "xvfb-run is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("window.png"));
    if (auto failure = runPlayer(xvfbRun, dir.path(), shot)) FAIL() << *failure;

    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    EXPECT_GE(image.height(), 480);
    // Not blank: the background and the text give more than one colour.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
}

// What the application stores is readable by its user alone: the data folder
// an earlier version left open to every account (0755 folders, 0644 files)
// is closed at start, and what this run writes (store, logs) is 0600.
TEST(RunnerWindow, KeepsItsDataToItsUser) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "xvfb-run is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral(".local/share/tavro"));
    const QString old = data + QStringLiteral("/tavro_player/logs/old-session.log");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(old).path()));
    QFile seeded(old);
    ASSERT_TRUE(seeded.open(QIODevice::WriteOnly));
    seeded.write("watched: a film\n");
    seeded.close();
    for (const QString& path : {data, data + QStringLiteral("/tavro_player"), QFileInfo(old).path()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);

    if (auto failure = runPlayer(xvfbRun, home.path(), home.filePath(QStringLiteral("window.png")))) FAIL() << *failure;

    int files = 0;
    QStringList open;
    QDirIterator walk(data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    QStringList entries{data};
    while (walk.hasNext()) entries << walk.next();
    for (const QString& path : entries) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        if (S_ISLNK(info.st_mode)) continue;
        if (S_ISREG(info.st_mode)) ++files;
        if (info.st_mode & 077) open << QStringLiteral("%1 %2").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(u'\n').toStdString();
    // The run stored something of its own beside the seeded log.
    EXPECT_GT(files, 1) << entries.join(u'\n').toStdString();
}

}  // namespace
