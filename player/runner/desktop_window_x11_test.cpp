// The window keeps its place across runs: Tavro_Player on an Xvfb display with
// a window manager, moved with xdotool, closed, started again.
#include "player/core/window/window_geometry.h"
#include "player/foundation/boxes/box_store.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/xvfb_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace tavro;

// Runs the player three times in one temporary home on a private X display and compares where its
// window opens with the geometry record it leaves. X11Display owns the X server and window
// manager; the fixture builds the environment shared by the player and xdotool, so both meet on
// that display. Each run starts the player, waits for its geometry log lines, may move the window,
// and closes it. The stored record is read only after the player has been closed.
class X11Display {
public:
    ~X11Display() {
        // The window manager is a client of the server, so it stops first. Each process gets three
        // seconds to end by itself before it is killed.
        for (QProcess* p : {&wm_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    std::optional<QString> start() {
        // The process id spreads the first number tried over 90 to 139, so test processes running
        // side by side seldom meet: id 1234 starts at 124. A number with a socket or lock file is
        // passed over.
        for (int n = 90 + getpid() % 50; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                continue;
            }
            display_ = QStringLiteral(":%1").arg(n);
            server_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                                   QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                                   QStringLiteral("tcp")});
            if (!server_.waitForStarted()) return QStringLiteral("Xvfb did not start");
            // A started process is not yet a listening server; the window manager could not
            // connect before the socket exists.
            if (!waitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); })) {
                return QStringLiteral("Xvfb did not open its socket");
            }
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            tavro::test::useXvfbEnvironment(env);
            env.insert(QStringLiteral("DISPLAY"), display_);
            wm_.setProcessEnvironment(env);
            wm_.start(QStringLiteral("openbox"), {});
            if (!wm_.waitForStarted()) return QStringLiteral("openbox did not start");
            // Nothing here signals that the window manager has taken over the display, so it gets
            // a fixed pause.
            QThread::msleep(800);
            return std::nullopt;
        }
        return QStringLiteral("no free display");
    }
    const QString& display() const { return display_; }

    template <typename Pred>
    static bool waitFor(Pred done, int ms = 15000) {
        // The condition is tested before the clock, so it runs at least once. Time is checked only
        // between calls: a slow condition can overrun the limit.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(50);
        }
        return true;
    }

private:
    QString display_;
    QProcess server_;
    QProcess wm_;
};

class WindowGeometryRuns : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                TAVRO_SKIP_MISSING_TOOL() << tool << " is not installed (scripts/bootstrap installs it)";
            }
        }
        // A fatal failure in SetUp keeps the test body from running, so no player starts without a
        // home and a display.
        ASSERT_TRUE(home_.isValid());
        if (auto failure = x11_.start()) FAIL() << failure->toStdString();
    }

    QProcessEnvironment env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        tavro::test::useXvfbEnvironment(env);
        // Set after the shared Xvfb settings, so this display wins over the inherited one.
        env.insert(QStringLiteral("DISPLAY"), x11_.display());
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        return env;
    }
    // The player's organization and application names under XDG_DATA_HOME; a change to either name
    // or to that variable must be matched here.
    QString storeRoot() const { return home_.filePath(QStringLiteral("data/tavro/tavro_player")); }

    // Answers trimmed standard output only. The exit code is not looked at, so a search that finds
    // nothing is an empty string, which startPlayer polls on.
    QString xdotool(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Starts the player; answers its window id once start-up has restored
    // the window's frame.
    QString startPlayer(QProcess& player) {
        player.setProcessEnvironment(env());
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavro_Player"), {});
        EXPECT_TRUE(player.waitForStarted());
        QString id;
        X11Display::waitFor([&] {
            id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Tavro Player")})
                     .section(QLatin1Char('\n'), 0, 0);
            return !id.isEmpty();
        }, 60000);
        // The string is shared by all runs: the previous run's "Restored" line would end the next
        // wait at once. This run's output has not been read yet, so none of it is lost.
        output_.clear();
        const bool restored = X11Display::waitFor([&] {
            player.waitForReadyRead(50);
            output_ += QString::fromUtf8(player.readAll());
            return output_.contains(QStringLiteral("[WindowGeometry] Restored"));
        }, 60000);
        EXPECT_TRUE(restored) << output_.toStdString();
        // The restore's own move settles (and is saved) before the test moves.
        X11Display::waitFor([&] {
            // The result of this wait is dropped: three seconds without a "Saved" line is no
            // failure.
            player.waitForReadyRead(50);
            output_ += QString::fromUtf8(player.readAll());
            return output_.contains(QStringLiteral("[WindowGeometry] Saved"));
        }, 3000);
        return id;
    }
    // Closes through the window manager (its Alt+F4 binding), as a user does.
    void closePlayer(QProcess& player, const QString& id) {
        // The window manager's binding acts on the active window: the key
        // goes only once the window manager has made this one active.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        QThread::msleep(300);
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        if (!player.waitForFinished(10000)) {
            output_ += QString::fromUtf8(player.readAll());
            player.kill();
            player.waitForFinished(3000);
            output_ += QString::fromUtf8(player.readAll());
            ADD_FAILURE() << "the player did not close on the window manager's close; it wrote:\n"
                          << output_.toStdString();
        }
    }
    // Reads "Position: 300,200" as the point 300,200; text without such a part gives -1,-1.
    QPoint position(const QString& id) const {
        const QString text = xdotool({QStringLiteral("getwindowgeometry"), id});
        const auto m = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
    }
    std::optional<WindowGeometry> stored() const {
        BoxStore store(storeRoot());
        auto box = store.open(PersistentWindowGeometryStore::boxName);
        PersistentWindowGeometryStore geometry(box);
        return geometry.get();
    }

    // Declared before the display, so it is destroyed after it: the folder outlasts the server and
    // window manager.
    QTemporaryDir home_;
    X11Display x11_;
    QString output_;
};

TEST_F(WindowGeometryRuns, AMovedWindowOpensThereNextTimeAndARecordOffScreenOpensCentred) {
    QProcess first;
    const QString id = startPlayer(first);
    ASSERT_FALSE(id.isEmpty()) << first.readAll().toStdString();

    // A burst of moves within the debounce writes once.
    for (int x : {260, 270, 280, 290}) {
        xdotool({QStringLiteral("windowmove"), id, QString::number(x), QStringLiteral("200")});
        QThread::msleep(60);
    }
    xdotool({QStringLiteral("windowmove"), id, QStringLiteral("300"), QStringLiteral("200")});
    // Long enough for the delayed write to happen while the player still runs, not as part of
    // closing.
    QThread::msleep(1500);
    // Read before closing, since the id dies with the window.
    const QPoint moved = position(id);
    closePlayer(first, id);
    const QString log = QString::fromUtf8(first.readAll());  // after start-up
    // The burst is written once, at its last place; a save of the opening
    // place that a loaded machine delays past start-up is not the burst's.
    int burst = 0, last = 0;
    const QRegularExpression saved(QStringLiteral("\\[WindowGeometry\\] Saved (-?\\d+),"));
    for (auto it = saved.globalMatch(log); it.hasNext();) {
        const int x = it.next().captured(1).toInt();
        // The ranges do not touch: 260 to 290 fall in the first, 300 in the second, with two
        // pixels' play for the frame's border. A save of 299 counts as the last place.
        if (x >= 255 && x <= 295) ++burst;
        if (x >= 298 && x <= 302) ++last;
    }
    EXPECT_EQ(burst, 0) << log.toStdString();
    EXPECT_EQ(last, 1) << log.toStdString();

    // The record is the window's frame: xdotool placed the client at
    // 300,200 and the window manager's border and title sit around it.
    const auto record = stored();
    ASSERT_TRUE(record) << log.toStdString();
    EXPECT_NEAR(record->bounds.x(), 300, 2) << log.toStdString();
    // The looser limit leaves room for the title bar: a frame top of 180 passes for a client at
    // 200.
    EXPECT_NEAR(record->bounds.y(), 200, 30);
    EXPECT_FALSE(record->maximized);

    // The next start puts the window exactly there, and stays there.
    QProcess second;
    const QString again = startPlayer(second);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(position(again), moved) << output_.toStdString();
    closePlayer(second, again);
    // Restoring and closing without a move must leave the record as it was; a frame taken for a
    // client position would shift it on each run.
    EXPECT_EQ(stored(), record);

    {
        // The scope closes this store before the third player opens the same folder.
        BoxStore store(storeRoot());
        PersistentWindowGeometryStore geometry(store.open(PersistentWindowGeometryStore::boxName));
        auto save = geometry.save(WindowGeometry{QRectF(5000, 4000, 800, 600), false});
        Q_UNUSED(save);
    }
    QProcess third;
    const QString centred = startPlayer(third);
    ASSERT_FALSE(centred.isEmpty());
    // Closing comes before reading the record. For the 800 × 600 frame, centring gives (1600 −
    // 800) / 2 = 400 and (1000 − 600) / 2 = 200.
    closePlayer(third, centred);
    // The frame is centred on the 1600 × 1000 screen with its size kept.
    EXPECT_EQ(stored(), (WindowGeometry{QRectF(400, 200, 800, 600), false})) << output_.toStdString();
}

}  // namespace
