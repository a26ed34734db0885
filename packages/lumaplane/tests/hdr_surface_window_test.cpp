// The surface path in a real window under Xvfb: a host double serves the
// surface channel the way a host with a native view would, embedding a real
// engine player in a native child window of the player's window by "wid". It
// sets the attach options in order (those this platform lacks fail and are
// skipped) and answers the start check from the engine's real state.
#include "packages/lumaplane/src/hdr_video.h"

#include "player/core/player/engine/mpv_player.h"
#include "player/foundation/channels/method_channel.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/xvfb_session.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumaplane {
namespace {

using namespace std::chrono_literals;
using tavro::test::runTask;
using tavro::test::spinUntil;

class ChildWindowView final : public PlatformView {
public:
    explicit ChildWindowView(QWindow* parent) : window_(new QWindow(parent)) {
        window_->setFlag(Qt::WindowTransparentForInput);
        window_->show();
    }
    ~ChildWindowView() override { delete window_; }
    qint64 id() const override { return qint64(window_->winId()); }
    void setGeometry(const QRectF& rect) override { window_->setGeometry(rect.toRect()); }

private:
    QWindow* window_;
};

// A host that embeds the engine by its handle.
class EmbeddingHost {
public:
    EmbeddingHost(tavro::ChannelEnd& end, tavro::MpvPlayer& player) : channel_(QStringLiteral("lumaplane/surface"), end), player_(&player) {
        channel_.setMethodCallHandler([this](tavro::MethodCall call) { return handle(std::move(call)); });
    }
    QStringList log;

private:
    QCoro::Task<tavro::MethodResult> handle(tavro::MethodCall call) {
        if (call.method == QLatin1String("attach")) {
            if (call.arguments.value(QStringLiteral("handle"))->toInt() != player_->engineHandle())
                co_return tavro::MethodError{QStringLiteral("attach-failed"), QStringLiteral("unknown handle"), {}};
            co_await set(QStringLiteral("wid"), QString::number(*call.arguments.value(QStringLiteral("viewId"))->toInt()));
            for (const auto& pair : *call.arguments.value(QStringLiteral("options"))->list()) {
                const auto& nameValue = *pair.list();
                co_await set(*nameValue[0].toString(), *nameValue[1].toString());
            }
            co_return tavro::MethodSuccess{};
        }
        if (call.method == QLatin1String("setOption")) {
            co_await set(*call.arguments.value(QStringLiteral("name"))->toString(),
                         *call.arguments.value(QStringLiteral("value"))->toString());
            co_return tavro::MethodSuccess{};
        }
        if (call.method == QLatin1String("awaitVideoOutput")) {
            // Started once the engine's own output runs with a video track;
            // failed once the engine gave the video up or no output started.
            bool started = false;
            bool failed = false;
            spinUntil([&] {
                started = currentVo() && hasVideo();
                failed = !started && !hasVideo();
                return started || failed;
            }, 5s);
            if (!started && !failed) failed = true;
            tavro::ChannelValue::Map answer;
            answer.emplace_back(tavro::ChannelValue("started"), tavro::ChannelValue(started));
            answer.emplace_back(tavro::ChannelValue("failed"), tavro::ChannelValue(failed));
            co_return tavro::MethodSuccess{tavro::ChannelValue(std::move(answer))};
        }
        if (call.method == QLatin1String("detach")) {
            co_await set(QStringLiteral("vo"), QStringLiteral("null"));
            co_return tavro::MethodSuccess{};
        }
        co_return tavro::MethodNotImplemented{};
    }

    QCoro::Task<void> set(QString name, QString value) {
        try {
            co_await player_->setProperty(name, value);
            log << name + u'=' + value;
        } catch (...) {
            log << name + u'=' + value + QStringLiteral(" failed");
        }
    }
    std::optional<QString> currentVo() {
        try {
            const QString vo = runTask(player_->getProperty(QStringLiteral("current-vo")));
            if (!vo.isEmpty()) return vo;
        } catch (...) {
        }
        return std::nullopt;
    }
    bool hasVideo() {
        try {
            return runTask(player_->getProperty(QStringLiteral("vid"))) != QLatin1String("no");
        } catch (...) {
            return false;
        }
    }

    tavro::MethodChannel channel_;
    tavro::MpvPlayer* player_;
};

TEST(HdrSurfaceWindow, UnderXvfb) {
    if (auto missing = tavro::test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = tavro::test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(tavro::test::runUnderXvfb(QStringLiteral("HdrSurfaceInsideXvfb")), 0);
}

TEST(HdrSurfaceInsideXvfb, AttachesTheEngineToANativeChildWindow) {
    if (!tavro::test::insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    registerLumaplaneQmlTypes();
    registerPlatformViewFactory(QString::fromLatin1(HdrSurfaceChannel::viewType), [](QQuickItem& box) {
        return std::make_unique<ChildWindowView>(box.window());
    });

    tavro::ChannelMessenger messenger;
    auto player = tavro::MpvPlayer::create();
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    EmbeddingHost host(messenger.host(), *player);
    HdrVideoController controller(*player, messenger.app());

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Lumaplane 1.0\n"
                      "Rectangle { width: 640; height: 360; color: 'grey'\n"
                      "  HdrVideo { objectName: 'surface'; anchors.fill: parent; anchors.margins: 20; fit: 1 } }",
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.resize(640, 360);
    view.show();
    auto* surface = root->findChild<HdrVideo*>(QStringLiteral("surface"));
    ASSERT_TRUE(surface);
    auto attach = [&]() -> QCoro::Task<HdrAttachResult> { co_return co_await controller.attach(); };
    auto attaching = attach();
    surface->setController(&controller);
    ASSERT_TRUE(surface->platformView());
    EXPECT_EQ(runTask(std::move(attaching)), HdrAttachResult::attached);

    // The options arrived in order after the window id; what this platform
    // does not have failed and was skipped.
    ASSERT_GE(host.log.size(), 14);
    EXPECT_EQ(host.log[0], QStringLiteral("wid=") + QString::number(surface->platformView()->id()));
    EXPECT_EQ(host.log[1].section(u'=', 0, 0), QStringLiteral("vo"));
    EXPECT_EQ(host.log[12].section(u'=', 0, 0), QStringLiteral("hdr-compute-peak"));
    EXPECT_EQ(host.log[13], QStringLiteral("panscan=1.0"));  // the fit, sent after attach
    EXPECT_TRUE(host.log.filter(QStringLiteral("gpu-context=macvk")).value(0).endsWith(QStringLiteral("failed")));

    runTask(player->open(tavro::Media(tavro::test::MediaFixtures::tracksClip()), true));
    const HdrOutputStart start = runTask(controller.awaitVideoOutput());
    // The answer follows the engine: its own output with a video track, or,
    // where its GPU output cannot start (no Vulkan here), a failure that sends
    // the player screen back to the texture.
    std::optional<QString> vo;
    try {
        vo = runTask(player->getProperty(QStringLiteral("current-vo")));
    } catch (...) {
    }
    const bool video = runTask(player->getProperty(QStringLiteral("vid"))) != QLatin1String("no");
    EXPECT_EQ(start, vo && !vo->isEmpty() && video ? HdrOutputStart::started : HdrOutputStart::failed);

    runTask(controller.detach());
    EXPECT_EQ(host.log.last(), QStringLiteral("vo=null"));
    runTask(player->dispose());
    registerPlatformViewFactory(QString::fromLatin1(HdrSurfaceChannel::viewType), {});
}

}  // namespace
}  // namespace lumaplane
