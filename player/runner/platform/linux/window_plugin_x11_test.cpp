// The window channel against a real window manager: a private X server with
// openbox, App's requests as the player screen sends them, and the frame
// openbox really gives the window afterwards.
#include "player/core/window/window_geometry.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/runner/platform/linux/window_plugin.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/xvfb_session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace tavro::test {
// Named, not anonymous: this file shares a unity batch with the other
// window tests of this folder, which have helpers of the same names.
namespace window_plugin_x11 {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(WindowPluginX11, UnderXvfb) {
    if (auto missing = missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("openbox")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "openbox is not installed";
    EXPECT_EQ(runUnderXvfb(q("WindowPluginX11Inside")), 0);
}

ChannelValue rectArgs(const QRectF& r) {
    return ChannelValue::Map{{q("x"), r.x()}, {q("y"), r.y()}, {q("width"), r.width()}, {q("height"), r.height()}};
}

class ManagedWindow {
public:
    ManagedWindow() {
        wm_.start(q("openbox"), {});
        wm_.waitForStarted();
        QThread::msleep(500);
        window_.resize(1000, 700);
        window_.show();
        spinUntil([&] { return window_.isExposed() && !window_.frameMargins().isNull(); });
        plugin_ = std::make_unique<host::WindowPlugin>(&window_, messenger_.host());
        app_.setMethodCallHandler([](MethodCall) { return answer(); });
    }
    ~ManagedWindow() {
        plugin_.reset();
        window_.destroy();
        wm_.terminate();
        wm_.waitForFinished(3000);
    }

    MethodResult call(const char* method, ChannelValue arguments = {}) {
        return runTask(app_.invokeMethod(q(method), std::move(arguments)));
    }
    // The frame once openbox has stopped changing it.
    QRectF settledBounds() {
        QRect last = window_.frameGeometry();
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer total;
        total.start();
        while (quiet.elapsed() < 400 && total.elapsed() < 5000) {
            spinUntil([] { return false; }, std::chrono::milliseconds(50));
            if (window_.frameGeometry() != last) {
                last = window_.frameGeometry();
                quiet.restart();
            }
        }
        const auto value = std::get<MethodSuccess>(call("getBounds")).value;
        return {*value.value(q("x"))->toDouble(), *value.value(q("y"))->toDouble(),
                *value.value(q("width"))->toDouble(), *value.value(q("height"))->toDouble()};
    }
    QRectF workArea() {
        const auto value = std::get<MethodSuccess>(call("getWorkAreas")).value;
        const ChannelValue& first = value.list()->front();
        return {*first.value(q("x"))->toDouble(), *first.value(q("y"))->toDouble(),
                *first.value(q("width"))->toDouble(), *first.value(q("height"))->toDouble()};
    }
    // What the player screen does when a video's shape is known: lock the
    // aspect, then ask for the frame fitted to it.
    QRectF fitTo(double aspect) {
        const QRectF fitted = fitToAspect(settledBounds(), workArea(), aspect);
        EXPECT_EQ(call("setAspectRatio", ChannelValue::Map{{q("ratio"), aspect}}), MethodResult(MethodSuccess{}));
        EXPECT_EQ(call("setBounds", rectArgs(fitted)), MethodResult(MethodSuccess{}));
        return fitted;
    }
    QWindow& window() { return window_; }

private:
    static QCoro::Task<MethodResult> answer() { co_return MethodSuccess{}; }

    QProcess wm_;
    ChannelMessenger messenger_;
    QWindow window_;
    std::unique_ptr<host::WindowPlugin> plugin_;
    MethodChannel app_{host::WindowPlugin::channelName, messenger_.app()};
};

std::string text(const QRectF& r) {
    return QString(q("%1,%2 %3x%4")).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

void expectFrame(const QRectF& got, const QRectF& wanted, const char* when) {
    const bool near = std::abs(got.x() - wanted.x()) <= 1 && std::abs(got.y() - wanted.y()) <= 1 &&
                      std::abs(got.width() - wanted.width()) <= 1 && std::abs(got.height() - wanted.height()) <= 1;
    EXPECT_TRUE(near) << when << ": got " << text(got) << ", wanted " << text(wanted);
}

// Playing a film, switching to the next episode (the same shape fitted
// again) and closing the player: the video fills the client (the frame App
// fitted grows by the decoration about its centre), openbox keeps that
// frame however often it is fitted again (a lock that disagreed with the
// frame made the window creep down and grow at every switch), and the frame
// from before playback comes back.
TEST(WindowPluginX11Inside, TheFittedFrameHoldsAcrossEpisodesAndTheOldOneReturns) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    ManagedWindow w;
    const QRectF before(60, 40, 1000, 700);
    ASSERT_EQ(w.call("setBounds", rectArgs(before)), MethodResult(MethodSuccess{}));
    expectFrame(w.settledBounds(), before, "placed");

    const QRectF fitted = w.fitTo(16.0 / 9);
    const QRectF playing = w.settledBounds();
    const QSize client = w.window().size();
    EXPECT_NEAR(client.width() / double(client.height()), 16.0 / 9, 0.005)
        << "client " << client.width() << "x" << client.height();
    EXPECT_NEAR(playing.width(), fitted.width(), 1) << text(playing);
    EXPECT_NEAR(playing.center().y(), fitted.center().y(), 1) << text(playing) << " for " << text(fitted);
    EXPECT_NEAR(playing.left(), fitted.left(), 1) << text(playing) << " for " << text(fitted);

    for (int episode = 2; episode <= 5; ++episode) {
        w.fitTo(16.0 / 9);
        expectFrame(w.settledBounds(), playing, ("episode " + std::to_string(episode)).c_str());
    }

    // The user drags the window while the lock holds: openbox moves it, the
    // lock stays and nothing brings it back.
    const QPoint dragged = w.window().position() + QPoint(30, 20);
    w.window().setPosition(dragged);
    const QRectF moved = w.settledBounds();
    expectFrame(moved, playing.translated(30, 20), "dragged");
    w.fitTo(16.0 / 9);
    expectFrame(w.settledBounds(), moved, "next episode after a drag");

    ASSERT_EQ(w.call("setAspectRatio", ChannelValue::Map{{q("ratio"), 0.0}}), MethodResult(MethodSuccess{}));
    ASSERT_EQ(w.call("setBounds", rectArgs(before)), MethodResult(MethodSuccess{}));
    expectFrame(w.settledBounds(), before, "player closed");
}

}  // namespace window_plugin_x11
}  // namespace tavro::test
