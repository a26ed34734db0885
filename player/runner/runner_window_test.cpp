// Starts Tavro_Player under Xvfb, takes a screenshot of its window and checks
// that the root page was drawn.
#include "tests/support/xvfb_session.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RunnerWindow, ShowsTheRootPageUnderXvfb) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("window.png"));
    const QString player = QCoreApplication::applicationDirPath() + QStringLiteral("/Tavro_Player");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    tavro::test::useXvfbEnvironment(env);
    env.insert(QStringLiteral("TAVRO_SCREENSHOT"), shot);
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"), player});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(process.waitForFinished(90000)) << process.readAll().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();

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

}  // namespace
