// The video surface with the real engine on a private X server: an engine
// playing a generated clip, attached to a host view, draws into that X11
// child window; detached, it lets the view go.
#include "player/core/player/engine/mpv_core.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/runner/platform/linux/mpv_host_view.h"
#include "player/runner/platform/linux/mpv_surface_plugin.h"

#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>

#include <mpv/client.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavro::test {
// Named, not anonymous: this file shares a unity batch with the other
// window tests of this folder, which have helpers of the same names.
namespace mpv_surface_x11 {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(MpvSurfaceX11, UnderXvfb) {
    if (auto missing = missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runUnderXvfb(q("MpvSurfaceX11Inside")), 0);
}

QString property(mpv_handle* h, const char* name) {
    char* value = mpv_get_property_string(h, name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

TEST(MpvSurfaceX11Inside, TheEngineDrawsIntoTheAttachedViewAndLetsItGo) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    QRasterWindow window;
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));

    ChannelMessenger messenger;
    host::MpvSurfacePlugin plugin(messenger.host(),
                                  host::MpvSurfacePlugin::Environment::live([&] { return static_cast<QWindow*>(&window); }));
    auto view = std::make_shared<host::MpvHostView>(&window);
    view->setGeometry(QRect(20, 20, 320, 240));
    ASSERT_NE(view->wid(), 0);
    plugin.adopt(view, 1);
    const auto blank = QGuiApplication::primaryScreen()->grabWindow(WId(view->wid())).toImage();
    ASSERT_LE(distinctColours(blank), 2) << "the view starts black";

    // A player's engine as App makes it: no output of its own.
    std::shared_ptr<MpvCore> core = MpvCore::create();
    mpv_handle* h = core->handle();
    for (const auto& [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"loop-file", "inf"}})
        ASSERT_EQ(mpv_set_option_string(h, name, value), 0) << name;
    ASSERT_EQ(mpv_initialize(h), 0);
    MpvCore::markLive(core);
    const char* load[] = {"loadfile", "av://lavfi:testsrc=size=320x240:rate=25", nullptr};
    ASSERT_EQ(mpv_command(h, load), 0);
    ASSERT_TRUE(spinUntil([&] { return property(h, "playback-time").toDouble() > 0.2; })) << "the clip does not play";

    MethodChannel app(host::MpvSurfacePlugin::channelName, messenger.app());
    const qint64 handle = qint64(reinterpret_cast<quintptr>(h));
    auto call = [&](const char* method, ChannelValue::Map arguments) {
        arguments.emplace_back(q("handle"), handle);
        return runTask(app.invokeMethod(q(method), ChannelValue(std::move(arguments))));
    };
    // Standard input is a pipe of the test's own: making the output must
    // leave it alone (a program reading it would otherwise read the engine's
    // X11 connection, which takes the freed number).
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);
    close(input[0]);
    struct stat before {};
    ASSERT_EQ(fstat(STDIN_FILENO, &before), 0);
    const auto restoreInput = qScopeGuard([&] {
        dup2(savedInput, STDIN_FILENO);
        close(savedInput);
        close(input[1]);
    });

    EXPECT_EQ(call("attach", {{q("viewId"), qint64(1)}}), MethodResult(MethodSuccess{}));
    EXPECT_EQ(call("awaitVideoOutput", {}),
              MethodResult(MethodSuccess{ChannelValue::Map{{q("started"), true}, {q("failed"), false}}}));
    QImage drawn;
    EXPECT_TRUE(spinUntil([&] {
        drawn = QGuiApplication::primaryScreen()->grabWindow(WId(view->wid())).toImage();
        return distinctColours(drawn) > 8;
    })) << "the view stays black";
    struct stat after {};
    EXPECT_EQ(fstat(STDIN_FILENO, &after), 0) << "standard input was closed";
    EXPECT_EQ(after.st_ino, before.st_ino) << "standard input was closed and its number taken";
    const QString shots = qEnvironmentVariable("TAVRO_BINARY_DIR", q(".")) + q("/screenshots");
    QDir().mkpath(shots);
    drawn.save(shots + q("/surface_view.png"));

    EXPECT_EQ(call("detach", {}), MethodResult(MethodSuccess{}));
    EXPECT_EQ(property(h, "current-vo"), QString());
    EXPECT_EQ(plugin.pendingDetachViews(), 0u);
    std::weak_ptr<host::MpvHostView> gone = view;
    view.reset();
    EXPECT_TRUE(gone.expired()) << "the plugin still holds the view";

    MpvCore::markGone(h);
    core.reset();
}

}  // namespace mpv_surface_x11
}  // namespace tavro::test
