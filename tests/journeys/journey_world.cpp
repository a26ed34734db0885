/*
 * Re-runs a test suite of this program in a private session and prepares what its tests need
 * there. runJourney builds the environment and the chain of wrapper programs, and the inner
 * process meets the same fixtures again, where Journey::SetUp brings up the keyring and then the
 * window manager. The two processes share only environment variables, which is how the platform
 * theme gets across. MediaLibrary fills a folder with copies of a single clip, so its titles
 * differ only by path.
 */
#include "tests/journeys/journey_world.h"

#include "tests/support/media_fixtures.h"
#include "tests/support/self_run.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace tavro::test {

namespace {

using namespace std::chrono_literals;

const char* kTheme = "TAVRO_JOURNEY_PLATFORM_THEME";

// Whether a window manager owns the root window of the display.
bool windowManagerRuns() {
    // A window manager that follows EWMH sets this root property to a window of its own, which
    // xprop prints as a "window id". If xprop fails or times out, the text is absent and the
    // answer is false.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("window id"));
}

}  // namespace

std::optional<QString> missingJourneyTools() {
    if (auto missing = missingXvfb()) return missing;
    if (auto missing = missingKeyringTools()) return missing;
    if (auto missing = MediaFixtures::missingTools()) return missing;
    for (const char* tool : {"openbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed (scripts/bootstrap installs it)");
    return std::nullopt;
}

int runJourney(const QString& suite, const QString& platformTheme, std::chrono::seconds limit,
               const QStringList& around) {
    QProcessEnvironment env = keyringSessionEnvironment();
    useXvfbEnvironment(env);
    if (!platformTheme.isEmpty()) env.insert(QString::fromLatin1(kTheme), platformTheme);
    // Outermost program first: `around`, then the D-Bus session, then the X server, so the bus
    // already exists when the display starts. The "--" ends dbus-run-session's own options.
    QStringList wrapper = around;
    wrapper << QStringLiteral("dbus-run-session") << QStringLiteral("--");
    wrapper << xvfbRunWrapper(QSize(1400, 900));
    return runSelf(suite, env, wrapper, limit);
}

QString journeyPlatformTheme() { return qEnvironmentVariable(kTheme); }

void Journey::SetUp() {
    // TearDown still runs after a skip, with no keyring made and openbox not running.
    if (!insideXvfb() || keyringRole() != KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the run of a Journeys test";
    keyring_ = std::make_unique<PrivateKeyring>();
    if (auto failure = keyring_->start()) FAIL() << failure->toStdString();
    windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_.start(QStringLiteral("openbox"), windowManagerArguments());
    ASSERT_TRUE(windowManager_.waitForStarted(10000)) << "openbox did not start";
    // A started process does not manage the display yet, so the root window is polled until
    // openbox has claimed it.
    QElapsedTimer timer;
    timer.start();
    while (!windowManagerRuns()) {
        ASSERT_LT(timer.elapsed(), 20000) << "openbox never took the display";
        QThread::msleep(50);
    }
}

void Journey::TearDown() {
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(5000)) windowManager_.kill();
    }
    keyring_.reset();
}

QStringList MediaLibrary::paths() {
    return {QStringLiteral("Films/Alpha Film (2020)/Alpha Film (2020).mkv"),
            QStringLiteral("Films/Bravo Film (2021)/Bravo Film (2021).mkv"),
            QStringLiteral("Shows/Charlie Show/Season 01/Charlie Show S01E01.mkv"),
            QStringLiteral("Shows/Charlie Show/Season 01/Charlie Show S01E02.mkv"),
            QStringLiteral("Shows/Charlie Show/Season 01/Charlie Show S01E03.mkv")};
}

namespace {
bool copyClip(const QString& target) {
    const QString clip = MediaFixtures::libraryClip();
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy refuses to overwrite, so an earlier file at the target has to go first.
    QFile::remove(target);
    const bool copied = QFile::copy(clip, target);
    EXPECT_TRUE(copied) << "could not copy " << clip.toStdString() << " to " << target.toStdString();
    return copied;
}
}  // namespace

bool MediaLibrary::writeInto(const QString& root) {
    for (const QString& path : paths())
        if (!copyClip(QDir(root).filePath(path))) return false;
    return true;
}

QString MediaLibrary::addFilm(const QString& root) {
    const QString path = QDir(root).filePath(QStringLiteral("Films/Delta Film (2022)/Delta Film (2022).mkv"));
    // A failed copy is recorded as a test failure by copyClip; the path is returned either way.
    copyClip(path);
    return path;
}

QByteArray MediaLibrary::clip() {
    QFile file(MediaFixtures::libraryClip());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tavro::test
