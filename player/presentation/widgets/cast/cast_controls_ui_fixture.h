// The stage the cast controls' window tests share: a page with the cast
// layer around it and the cast button, the doubles behind the casting, and
// the devices and sessions the tests show.
#pragma once

#include "packages/beamlane/src/core/discovery_manager.h"
#include "player/core/cast/cast_bar_state.h"
#include "player/core/cast/cast_discovery.h"
#include "player/core/cast/lan_cast_backend.h"
#include "player/core/navigation/navigator.h"
#include "player/core/platform/host_channels.h"
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/remote/remote_control.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/foundation/boxes/box.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/app/cast_providers.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/toast/toast_controller.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "tests/fakes/fake_cast.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/fakes/hostile_receiver.h"
#include "tests/support/log_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"
#include "tests/support/view_screenshot.h"

#include <QQmlContext>
#include <QTcpServer>
#include <QTcpSocket>
#include <QQmlEngine>
#include <QTest>
#include <QTimer>
#include <map>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using std::chrono::seconds;

// A receiver of the dlna kind. Tests find its picker row by the id, as "cast-device-k1", and the
// bar shows no pull button for it.
CastDevice kitchen() {
    CastDevice d{QStringLiteral("k1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna};
    d.model = QStringLiteral("MediaRenderer");
    return d;
}
// A player of the tavro kind, for which the bar offers the pull button. Its id "peer-1" is also
// the key the ambient snapshot, the device names and the listing roster use, so change them
// together.
CastDevice den() { return CastDevice{QStringLiteral("peer-1"), QStringLiteral("Den"), CastProtocolKind::tavro}; }

// A connected session in mid-play. The length of 3725 s is drawn as 01:02:05 and the position of
// 65 s as 01:05; a forward press then seeks to 75 s, so the tests' expected values depend on these
// numbers.
CastSession playingOn(const CastDevice& device, bool syncing = false) {
    CastSession s;
    s.device = device;
    s.connectionState = CastConnectionState::connected;
    s.playbackState = CastPlaybackState::playing;
    s.mediaInfo = CastMediaInfo{QStringLiteral("Alpha Film"), std::nullopt, seconds(3725), seconds(65)};
    // Both tracks carry the label "English" and differ only in id and language, which is what
    // makes the subtitle sheet tell them apart.
    s.subtitles = {CastSubtitleTrack{QStringLiteral("1"), {}, QStringLiteral("English"), QStringLiteral("en")},
                   CastSubtitleTrack{QStringLiteral("2"), {}, QStringLiteral("English"), QStringLiteral("en-GB")}};
    s.isSyncing = syncing;
    return s;
}

class CastControlsUi : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppStyle(engine);
        registerAppQmlTypes();
        registerVideoControlsQmlTypes();
        AppTexts::install(engine);
        std::vector<Override> overrides = stack.overrides();
        overrides.push_back(hasTavroProvider.overrideWithValue(true));
        overrides.push_back(castBackendProvider.overrideWithValue(std::shared_ptr<CastBackend>(lan)));
        // Called from SetUp and not from a constructor, so a derived fixture's override runs with
        // its own members already built. The container does not exist yet at this point.
        addOverrides(overrides);
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        ProviderScope::attach(engine, *container);
        const QString page = dir.filePath(QStringLiteral("Page.qml"));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nRectangle { objectName: \"cast-test-page\"; color: \"#22303c\" }\n");
        // Closing flushes the text to disk before the navigator loads the page by its URL.
        file.close();
        navigator.setPages({PageSpec{QStringLiteral("page"), QStringLiteral("/"), QStringLiteral("/"),
                                     QStringLiteral("page"), QUrl::fromLocalFile(page), {}}});
        RootNavigatorKey::set(&navigator);
        // The QML that showStage builds refers to the navigator by this name, so it must be set
        // before a stage is created.
        engine.rootContext()->setContextProperty(QStringLiteral("stageNavigator"), &navigator);
    }
    void TearDown() override {
        // The stage goes first, while the navigator, container and engine its items use are still
        // alive. The root key is then cleared, because it would otherwise keep pointing at a
        // navigator that dies with the fixture.
        shot.reset();
        RootNavigatorKey::set(nullptr);
    }
    virtual void addOverrides(std::vector<Override>&) {}

    // The application's layers around a page, a cast button at the top.
    void showStage(QSize size = {900, 620}, const QByteArray& extra = {}) {
        // The extra QML lands inside CastBarLayer, after the cast button, so it can set the
        // layer's properties as well as add children.
        const QByteArray qml = "import QtQuick\nimport Tavro.Toast\nimport Tavro.Cast\n"
                               "ToastLayer {\n"
                               "  CastBarLayer { id: layer; objectName: \"layer\"; anchors.fill: parent; navigator: stageNavigator\n"
                               "    NavigatorView { anchors.fill: parent; navigator: stageNavigator }\n"
                               "    CastButton { x: 20; y: 20 }\n" +
                               extra + "  }\n}\n";
        shot = std::make_unique<test::ViewShot>(engine, qml, size);
        // A fatal failure leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test too.
        ASSERT_TRUE(shot->root()) << shot->errors().toStdString();
        settle();
    }
    // Passing nullopt ends the cast. Tests that check the frames right after a change publish on
    // the notifier directly, since the wait here would skip them.
    void publish(std::optional<CastSession> session) {
        container->notifier(castSessionProvider)->publish(std::move(session));
        settle();
    }
    // The condition never holds, so this waits out the full time. To wait for something to happen,
    // use the stage's own settle with a predicate.
    void settle(int ms = 150) const {
        test::spinUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
    // An item that is not shown gives an empty string, so comparing with a non-empty text also
    // checks that the item is on screen.
    QString textOf(const QString& name) const {
        QQuickItem* item = shot->shown(name);
        return item ? item->property("text").toString() : QString();
    }
    QImage capture(const QString& name) const {
        const QImage image = shot->grab(QStringLiteral("cast-") + name);
        EXPECT_TRUE(test::notBlank(image)) << name.toStdString();
        return image;
    }
    // Sends a real mouse press to the item's centre, so an item lying on top would receive it
    // instead. The item must not be null.
    void click(QQuickItem* item) const {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(shot->window(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The item's place in the window.
    static QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    // The error toast's texts, once one shows (within `ms`).
    QString toastText(int ms = 5000) const {
        // Declared outside the lambda so that the predicate can leave the pill it found here. If
        // none shows in time, the result is empty.
        QQuickItem* toast = nullptr;
        if (!shot->settle([&] { return (toast = shot->shown(QStringLiteral("toast-pill"))) != nullptr; }, ms)) return {};
        settle(400);
        return test::shownTexts(toast).join(u' ');
    }
    // Tabs until an item of that name has the keyboard; false when it never does.
    bool tabTo(const QString& name, int limit = 20) const {
        // Tab is pressed before the first look, so an item that already has the keyboard counts
        // only once the focus comes round to it again.
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(shot->window(), Qt::Key_Tab);
            settle(20);
            QQuickItem* focused = shot->window()->activeFocusItem();
            // Focus may sit on an inner part of a control, so the name is looked for up the parent
            // chain. With no focused item the loop is skipped and the next Tab follows.
            for (QQuickItem* at = focused; at; at = at->parentItem())
                if (at->objectName() == name) return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the engine outlives the container and the
    // navigators. A derived fixture's members go before all of these, so one whose container uses
    // them has to reset it in its TearDown.
    QQmlEngine engine;
    QTemporaryDir dir;
    test::FakeCastStack stack;
    // Shared with the backend override, so a test can emit a device list through it and see the
    // picker fill.
    std::shared_ptr<test::FakeCastBackend> lan = std::make_shared<test::FakeCastBackend>();
    std::unique_ptr<ProviderContainer> container;
    Navigator navigator{QStringLiteral("root")};
    // Stays out of the default stage; a test that needs it gives it pages and passes it in through
    // the extra QML. As a member it outlives the stage, which a local in the test body would not.
    Navigator shellNavigator{QStringLiteral("shell")};
    std::unique_ptr<test::ViewShot> shot;
};

}  // namespace
}  // namespace tavro
