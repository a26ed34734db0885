// The cast controls on screen: the floating bar in each state over a page
// with the layer around it, the subtitle and controls sheets, and the cast
// members rail. Texts are checked where they are drawn; Tab reaches the
// buttons and Space presses them. Captures land in
// <build>/screenshots/cast-*.png.
#include "player/presentation/widgets/cast/cast_controls_ui_fixture.h"

namespace tavro {
namespace {

TEST_F(CastControlsUi, TheBarShowsEachStateWithItsTexts) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    EXPECT_EQ(shot->shown(QStringLiteral("cast-mini-controller")), nullptr) << "nothing cast: no bar";

    container->notifier(castTargetProvider)->choose(kitchen());
    settle();
    capture(QStringLiteral("bar-offline"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-title")), "Kitchen");
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Not connected");
    EXPECT_NE(shot->shown(QStringLiteral("cast-bar-offline-reconnect")), nullptr);

    CastSession connecting;
    connecting.device = kitchen();
    publish(connecting);
    capture(QStringLiteral("bar-connecting"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-title")), "Connecting to Kitchen\u2026");

    CastSession idle = connecting;
    idle.connectionState = CastConnectionState::connected;
    publish(idle);
    capture(QStringLiteral("bar-idle"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-title")), "Ready to play on Kitchen");

    CastSession stale = playingOn(kitchen());
    stale.connectionState = CastConnectionState::lost;
    publish(stale);
    capture(QStringLiteral("bar-stale"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Lost connection to Kitchen");
    EXPECT_NE(shot->shown(QStringLiteral("cast-stale-stop")), nullptr);

    publish(playingOn(kitchen()));
    capture(QStringLiteral("bar-playing-lan"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-title")), "Alpha Film");
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Casting to Kitchen");
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-position")), "01:05");
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-duration")), "01:02:05");
    EXPECT_EQ(shot->shown(QStringLiteral("cast-bar-pull")), nullptr);

    publish(playingOn(den()));
    capture(QStringLiteral("bar-playing-peer"));
    EXPECT_NE(shot->shown(QStringLiteral("cast-bar-pull")), nullptr);
    EXPECT_NE(shot->shown(QStringLiteral("cast-bar-dismiss")), nullptr);

    publish(playingOn(den(), true));
    capture(QStringLiteral("bar-syncing"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Reconnecting to Den\u2026");
    EXPECT_FALSE(shot->shown(QStringLiteral("cast-bar-play-pause"))->isEnabled());
}

TEST_F(CastControlsUi, TabReachesTheTransportAndSpacePressesIt) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    publish(playingOn(kitchen()));
    ASSERT_TRUE(tabTo(QStringLiteral("cast-bar-play-pause")));
    QTest::keyClick(shot->window(), Qt::Key_Space);
    settle();
    EXPECT_EQ(stack.manager->pauses, 1);
    ASSERT_TRUE(tabTo(QStringLiteral("cast-bar-forward")));
    QTest::keyClick(shot->window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(stack.manager->seeks, std::vector<std::chrono::microseconds>{seconds(75)});
}

TEST_F(CastControlsUi, StoppingALanReceiverAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    publish(playingOn(kitchen()));
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-bar-stop")), "pressed");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-stop-confirm-body")) != nullptr; }));
    capture(QStringLiteral("stop-confirm"));
    EXPECT_EQ(textOf(QStringLiteral("cast-stop-confirm-body")), "Stop playing on Kitchen and disconnect?");
    EXPECT_TRUE(shot->root()->findChild<QObject*>(QStringLiteral("layer"))->property("layout").toMap()
                    .value(QStringLiteral("hidden")).toBool())
        << "the bar fades out while a dialog is open";
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-stop-confirm-stop")), "clicked");
    ASSERT_TRUE(shot->settle([&] { return stack.manager->stops == 1; }));
}

// The text items shown under `root` whose text holds `part`.
std::vector<QQuickItem*> textsHolding(QQuickItem* root, const QString& part) {
    std::vector<QQuickItem*> found;
    if (!root || !test::isShownOnScreen(root)) return found;
    if (root->inherits("QQuickText") && root->property("text").toString().contains(part)) found.push_back(root);
    for (QQuickItem* child : root->childItems())
        for (QQuickItem* item : textsHolding(child, part)) found.push_back(item);
    return found;
}

// A command the receiver refuses leaves the cast going on there: the toast
// names the command, and never says that the cast failed.
TEST_F(CastControlsUi, ARefusedCommandIsNamedAndTheCastGoesOn) {
    setChosenAppLocale(Locale(QStringLiteral("en")));
    ASSERT_NO_FATAL_FAILURE(showStage());
    publish(playingOn(kitchen()));
    const CastBackendException refusal(QStringLiteral("The device refused the command."), CastFailureKind::commandRefused);
    struct Case {
        const char* button;
        std::exception_ptr* failure;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"cast-bar-forward", &stack.manager->failSeek, "Kitchen refused to seek."},
        {"cast-bar-play-pause", &stack.manager->failPause, "Kitchen refused to pause."},
    };
    for (const Case& c : cases) {
        *c.failure = std::make_exception_ptr(refusal);
        QQuickItem* button = shot->shown(QLatin1String(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        click(button);
        ASSERT_TRUE(shot->settle([&] { return !textsHolding(shot->window()->contentItem(), QLatin1String(c.told)).empty(); }))
            << c.button << " " << test::shownTexts(shot->window()->contentItem()).join(u'|').toStdString();
        settle(400);
        capture(QStringLiteral("refused-") + QLatin1String(c.button));
        EXPECT_TRUE(textsHolding(shot->window()->contentItem(), QStringLiteral("Casting failed")).empty()) << c.button;
        EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Casting to Kitchen") << c.button;
        EXPECT_EQ(*c.failure, nullptr) << c.button << " was not asked for";
    }
}

// A device on the network names itself with markup and with control
// characters: the picker, the bar and the failure toast show the names as
// written, on one line, and nothing fetches the picture the markup names.
TEST_F(CastControlsUi, HostileDeviceNamesAreShownAsWrittenAndFetchNothing) {
    QTcpServer lure;
    ASSERT_TRUE(lure.listen(QHostAddress::LocalHost));
    int fetches = 0;
    QObject::connect(&lure, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = lure.nextPendingConnection()) {
            ++fetches;
            s->close();
        }
    });
    const QString marked = QStringLiteral("<img src=\"http://127.0.0.1:%1/html-img-lo.png\"><b>Kitchen</b>")
                               .arg(lure.serverPort());
    CastDevice markup{QStringLiteral("m1"), marked, CastProtocolKind::dlna};
    CastDevice reversed{QStringLiteral("r1"), QString::fromUtf16(u"Living \u202Egnp.exe\u202C Room\u001B\u0007\nTwo"),
                        CastProtocolKind::chromecast};
    CastDevice twinA{QStringLiteral("t1"), QStringLiteral("Hall"), CastProtocolKind::dlna};
    twinA.host = QStringLiteral("192.168.1.20");
    CastDevice twinB{QStringLiteral("t2"), QStringLiteral("Hall"), CastProtocolKind::dlna};
    twinB.host = QStringLiteral("192.168.1.31");

    ASSERT_NO_FATAL_FAILURE(showStage());
    QQuickItem* button = shot->shown(QStringLiteral("cast-button"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(shot->window(), Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    Q_EMIT lan->run->devicesChanged({markup, reversed, twinA, twinB});
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-device-t2")) != nullptr; }));
    settle(500);
    capture(QStringLiteral("picker-hostile-names"));

    const auto rowTexts = [&](const char* key) {
        return test::shownTexts(shot->shown(QLatin1String(key) + QStringLiteral("-texts")));
    };
    EXPECT_EQ(rowTexts("cast-device-m1").value(0), marked);
    EXPECT_EQ(rowTexts("cast-device-r1").value(0), QStringLiteral("Living gnp.exe Room Two"));
    EXPECT_EQ(rowTexts("cast-device-t1").value(0), QStringLiteral("Hall (192.168.1.20)"));
    EXPECT_EQ(rowTexts("cast-device-t2").value(0), QStringLiteral("Hall (192.168.1.31)"));
    for (const char* part : {"<b>", "Living"}) {
        const std::vector<QQuickItem*> shown = textsHolding(shot->window()->contentItem(), QLatin1String(part));
        ASSERT_FALSE(shown.empty()) << part;
        for (QQuickItem* text : shown) {
            EXPECT_EQ(text->property("textFormat").toInt(), 0) << part;  // Text.PlainText
            EXPECT_EQ(text->property("lineCount").toInt(), 1) << part;
        }
    }

    // Connecting fails with a message that quotes the name: the toast shows
    // it as written too.
    stack.manager->failConnect = std::make_exception_ptr(
        CastBackendException(QStringLiteral("%1 refused the connection").arg(marked), CastFailureKind::unknown));
    ASSERT_TRUE(tabTo(QStringLiteral("cast-device-m1")));
    QTest::keyClick(shot->window(), Qt::Key_Space);
    QQuickItem* toast = nullptr;
    ASSERT_TRUE(shot->settle([&] { return (toast = shot->shown(QStringLiteral("toast-pill"))) != nullptr; }));
    settle(500);
    capture(QStringLiteral("toast-hostile-name"));
    const std::vector<QQuickItem*> quoted = textsHolding(toast, QStringLiteral("<b>Kitchen</b>"));
    ASSERT_FALSE(quoted.empty()) << test::shownTexts(toast).join(u' ').toStdString();
    for (QQuickItem* text : quoted) EXPECT_EQ(text->property("textFormat").toInt(), 0);

    // The bar names a device it is casting to as written as well.
    stack.manager->failConnect = nullptr;
    publish(playingOn(CastDevice{QStringLiteral("m1"), marked, CastProtocolKind::dlna}));
    ASSERT_TRUE(shot->settle([&] { return !textsHolding(shot->window()->contentItem(), QStringLiteral("<b>Kitchen</b>")).empty(); }));
    settle(500);
    capture(QStringLiteral("bar-hostile-name"));
    for (QQuickItem* text : textsHolding(shot->window()->contentItem(), QStringLiteral("<b>Kitchen</b>")))
        EXPECT_EQ(text->property("textFormat").toInt(), 0);
    EXPECT_EQ(fetches, 0);
}

// A receiver the system has no route to cannot be reached: the toast says
// so, and offers no settings pane (this system has no local-network
// permission to send anyone to).
TEST_F(CastControlsUi, AReceiverWithNoRouteIsOutOfReach) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-button")), "pickDevice");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    Q_EMIT lan->run->devicesChanged({kitchen()});
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-device-k1")) != nullptr; }));
    stack.manager->failConnect =
        std::make_exception_ptr(CastBackendException(QStringLiteral("No route to host"), CastFailureKind::unreachable));
    ASSERT_TRUE(tabTo(QStringLiteral("cast-device-k1")));
    QTest::keyClick(shot->window(), Qt::Key_Space);
    QQuickItem* toast = nullptr;
    ASSERT_TRUE(shot->settle([&] { return (toast = shot->shown(QStringLiteral("toast-pill"))) != nullptr; }));
    settle(400);
    capture(QStringLiteral("no-route-toast"));
    const QString texts = test::shownTexts(toast).join(u' ');
    EXPECT_TRUE(texts.contains(QStringLiteral("could not reach"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("macOS"))) << texts.toStdString();
    EXPECT_EQ(shot->shown(QStringLiteral("toast-action")), nullptr);
}

TEST_F(CastControlsUi, TheSubtitleSheetTellsSameLabelsApartAndAnswersTheTrack) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    const CastSession session = playingOn(kitchen());
    auto answer = test::startTask(showCastSubtitleSheet(QPointer<QObject>(shot->root()), std::nullopt, session.subtitles));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-subtitle-track-2")) != nullptr; }));
    capture(QStringLiteral("subtitle-sheet"));
    EXPECT_NE(shot->shown(QStringLiteral("cast-subtitle-off-check")), nullptr) << "nothing selected: Off is checked";
    EXPECT_EQ(shot->shown(QStringLiteral("cast-subtitle-track-1-check")), nullptr);
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-subtitle-track-2")), "clicked");
    ASSERT_TRUE(shot->settle([&] { return answer->done; }));
    const auto* picked = std::get_if<CastSubtitlePicked>(&answer->value());
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->track.language, "en-GB");
}

TEST_F(CastControlsUi, TheControlsSheetClosesWhenTheCastEnds) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    publish(playingOn(kitchen()));
    auto closed = test::startTask(showCastControlsSheet(QPointer<QObject>(shot->root())));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-controls-sheet")) != nullptr ||
                                          navigator.top()->isPopup(); }));
    settle(400);
    capture(QStringLiteral("controls-sheet"));
    EXPECT_FALSE(closed->done);
    publish(std::nullopt);
    ASSERT_TRUE(shot->settle([&] { return closed->done; }));
}

// Another device of the user plays "Dune".
// The own servers whose device lists name the other player.
class ListingRoster : public DeviceRoster {
public:
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override {
        co_return std::vector<RemoteDeviceEntry>{{QStringLiteral("Den"), QStringLiteral("peer-1")}};
    }
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override { co_return co_await entries(); }
    QCoro::Task<bool> allows(QString) override { co_return true; }
};

// "Play here" with a player found before it signed in to the server it plays
// from: the server is looked up as the film is brought over.
class CastPullUi : public CastControlsUi {
protected:
    void addOverrides(std::vector<Override>& overrides) override {
        overrides.push_back(mergedRosterProvider.overrideWithValue(
            MergedRoster({{SourceId{QStringLiteral("a:p:s1")}, std::make_shared<ListingRoster>()}}, {})));
        overrides.push_back(loadContentNavigatorProvider.overrideWithValue(
            LoadContentNavigator([this](LoadContentIntent intent, std::function<void(const QString&)>, double) {
                opened.push_back(std::move(intent));
                return []() -> QCoro::Task<void> { co_return; }();
            })));
    }
    std::vector<LoadContentIntent> opened;
};

TEST_F(CastPullUi, PlayHereOpensTheFilmHereFromWhereThePlayerWas) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    publish(playingOn(den()));
    stack.manager->pulled = PulledSession{QStringLiteral("m1"), std::nullopt, seconds(48), std::nullopt, std::nullopt};
    stack.manager->onPull = [this] { container->notifier(castSessionProvider)->publish(std::nullopt); };
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-bar-pull")), "pressed");
    ASSERT_TRUE(shot->settle([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front().request.mediaItemId, "m1");
    EXPECT_EQ(opened.front().request.positionMs, 48'000u);
    EXPECT_EQ(opened.front().instanceSourceId, QStringLiteral("a:p:s1"));
    EXPECT_EQ(shot->shown(QStringLiteral("cast-mini-controller")), nullptr) << "the cast has ended";

    // Nothing to bring over: said over the pages.
    publish(playingOn(den()));
    stack.manager->pulled.reset();
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-bar-pull")), "pressed");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("toast-pill")) != nullptr; }));
    EXPECT_EQ(shot->shown(QStringLiteral("toast-pill"))->property("message").toString(), "Nothing to bring over yet.");
    EXPECT_EQ(opened.size(), 1u);
}

class CastAmbientUi : public CastControlsUi {
protected:
    void addOverrides(std::vector<Override>& overrides) override {
        BridgePlaybackSnapshot snapshot;
        snapshot.state = BridgePlaybackState::playing;
        snapshot.title = QStringLiteral("Dune");
        overrides.push_back(ambientPlayingProvider.overrideWithValue(
            AmbientTargetList{AmbientTarget::of(QStringLiteral("peer-1"), snapshot)}));
        overrides.push_back(remoteDeviceNamesProvider.overrideWith([](Ref) -> QCoro::Task<std::map<QString, QString>> {
            co_return std::map<QString, QString>{{QStringLiteral("peer-1"), QStringLiteral("Den")}};
        }));
    }
    bool dotShown() const { return shot->shown(QStringLiteral("cast-button-ambient-dot")) != nullptr; }
};

// The prompt names the device and what it plays; hiding it leaves a dot on
// the cast button until the picker opens; "View" connects to the device
// without choosing it as the target.
TEST_F(CastAmbientUi, ThePromptOpensOrHidesAnotherDevicesPlay) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-bar-ambient-row")) != nullptr; }));
    capture(QStringLiteral("bar-ambient"));
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-title")), "Dune");
    EXPECT_EQ(textOf(QStringLiteral("cast-bar-status")), "Playing on Den");
    EXPECT_FALSE(dotShown());

    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-bar-ambient-dismiss")), "pressed");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-mini-controller")) == nullptr; }));
    ASSERT_TRUE(shot->settle([&] { return dotShown(); }));

    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-button")), "pickDevice");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    EXPECT_TRUE(container->read(ambientDismissalsProvider).isEmpty()) << "opening the picker offers it again";
    QTest::keyClick(shot->window(), Qt::Key_Escape);
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker")) == nullptr; }));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-bar-ambient-open")) != nullptr; }));
    EXPECT_FALSE(dotShown());

    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-bar-ambient-open")), "clicked");
    ASSERT_TRUE(shot->settle([&] { return !stack.manager->connects.empty(); }));
    const CastDevice opened = stack.manager->connects[0];
    EXPECT_EQ(opened.id, "peer-1");
    EXPECT_EQ(opened.name, "Den");
    EXPECT_EQ(opened.protocol, CastProtocolKind::tavro);
    EXPECT_EQ(opened.metadata.value(QStringLiteral("nodeId")), "peer-1");
    EXPECT_EQ(opened.metadata.value(QStringLiteral("nowPlayingTitle")), "Dune");
    EXPECT_EQ(container->read(castTargetProvider), std::nullopt) << "the chosen target stays as it was";
}

TEST_F(CastControlsUi, TheLayerSitsAboveTheDockAndBesideTheSidebar) {
    ASSERT_NO_FATAL_FAILURE(showStage({1200, 700}));
    publish(playingOn(kitchen()));
    QQuickItem* bar = shot->shown(QStringLiteral("cast-mini-controller"));
    ASSERT_NE(bar, nullptr);
    QQuickItem* page = shot->shown(QStringLiteral("cast-test-page"));
    ASSERT_NE(page, nullptr);
    const auto dockExtents = InheritedScope::lookup(page, QStringLiteral("dockExtents")).value<QObject*>();
    ASSERT_NE(dockExtents, nullptr) << "pages see the layer's extents";
    EXPECT_GT(dockExtents->property("castBarHeight").toDouble(), 0);

    dockExtents->setProperty("dockHeight", 60);
    settle(400);
    QRectF at = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_DOUBLE_EQ(700 - at.bottom(), 68);
    capture(QStringLiteral("layer-dock-60"));

    dockExtents->setProperty("dockHeight", 0);
    dockExtents->setProperty("sidebarWidth", 260);
    settle(400);
    at = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_DOUBLE_EQ(700 - at.bottom(), 12);
    EXPECT_LE(at.width(), 720);
    EXPECT_NEAR(at.center().x(), 260 + (1200 - 260) / 2.0, 1);
    capture(QStringLiteral("layer-sidebar-260"));
}

// A toast shown as the bar grows (the cast starting: "Casting to …" while
// the connecting bar turns into the playing one) keeps above the bar in
// every frame it fades in. A bar that claims its room itself (as the host's
// tab bar does once the host reports it with the accessory) moves a toast
// out of its way at once when its claim lands.
TEST_F(CastControlsUi, ToastsNeverLieOverTheBar) {
    ASSERT_NO_FATAL_FAILURE(showStage({900, 620}, "    Item { anchors.fill: parent\n"
                                                  "      ToastObstruction { objectName: \"page-bar\"; anchors.bottom: parent.bottom\n"
                                                  "        width: parent.width; height: 0\n"
                                                  "        Rectangle { width: parent.width; height: parent.height } } }\n"));
    auto* toasts = qobject_cast<ToastController*>(shot->root()->property("controller").value<QObject*>());
    ASSERT_NE(toasts, nullptr);
    // Frames for as long as a toast fades in and a margin would move: the
    // pill's rectangle and the bar's never meet.
    const auto clearInEveryFrame = [&](const QString& barName) {
        for (int frame = 0; frame < 30; ++frame) {
            shot->window()->grabWindow();
            QQuickItem* pill = shot->shown(QStringLiteral("toast-pill"));
            QQuickItem* bar = shot->shown(barName);
            if (pill && bar) {
                const QRectF p = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height()));
                const QRectF b = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
                if (p.bottom() > b.top()) return testing::AssertionFailure() << "frame " << frame << ": pill ends at "
                                                                              << p.bottom() << ", bar starts at " << b.top();
            }
            settle(16);
        }
        return testing::AssertionSuccess();
    };

    CastSession connecting;
    connecting.device = kitchen();
    publish(connecting);
    settle(400);
    toasts->show(QStringLiteral("Casting to Kitchen"));
    container->notifier(castSessionProvider)->publish(playingOn(kitchen()));
    EXPECT_TRUE(clearInEveryFrame(QStringLiteral("cast-mini-controller")));
    capture(QStringLiteral("toast-over-bar"));

    publish(std::nullopt);
    settle(400);
    QQuickItem* pageBar = shot->root()->findChild<QQuickItem*>(QStringLiteral("page-bar"));
    ASSERT_NE(pageBar, nullptr);
    pageBar->setHeight(40);
    settle(400);
    toasts->show(QStringLiteral("Saved"));
    pageBar->setHeight(140);
    // A claim lands after the frame that drew the bar; from then on the
    // toast is above it, not on its way up.
    ASSERT_TRUE(test::spinUntil([&] { return toasts->insetsFor(QSizeF(900, 620)).bottom == 140; }, std::chrono::seconds(2)));
    EXPECT_TRUE(clearInEveryFrame(QStringLiteral("page-bar")));
}

// A page scrolled to its end keeps its last row clear of the floating bar
// in every frame: as the bar shrinks to the lost pill and as it grows back
// to the full bar on Reconnect, without a scroll. Both kinds of page: a
// column in a Flickable (the home page) and a grid with the gap as footer.
TEST_F(CastControlsUi, APageAtItsEndKeepsItsLastRowClearAsTheBarShrinksAndGrowsBack) {
    struct Case {
        const char* name;
        const char* page;
    };
    const Case cases[] = {
        {"column",
         "import QtQuick\nimport \"qrc:/qt/qml/Tavro/App\"\n"
         "Flickable { id: list; objectName: \"page-view\"\n"
         "  contentHeight: column.y + column.height + gap.height\n"
         "  DockGap { id: gap }\n"
         "  Column { id: column; y: 40; width: list.width; spacing: 28\n"
         "    Repeater { model: 9; Rectangle { objectName: \"page-row-\" + index; width: 400; height: 120; color: \"#3a4a5c\" } } } }\n"},
        {"grid",
         "import QtQuick\nimport \"qrc:/qt/qml/Tavro/App\"\n"
         "GridView { objectName: \"page-view\"; cellWidth: 220; cellHeight: 160\n"
         "  model: 30; footer: DockGap {}\n"
         "  delegate: Rectangle { objectName: \"page-row-\" + index; width: 200; height: 140; color: \"#3a4a5c\" } }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(QStringLiteral("Page.qml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.page);
        file.close();
        engine.clearComponentCache();
        ASSERT_NO_FATAL_FAILURE(showStage({900, 620}));
        publish(playingOn(kitchen()));
        settle(400);
        QQuickItem* view = shot->root()->findChild<QQuickItem*>(QStringLiteral("page-view"));
        ASSERT_NE(view, nullptr) << shot->errors().toStdString();
        // The lowest row there is, and the bar's top.
        const auto lastRowClear = [&](int frame) {
            QQuickItem* bar = shot->shown(QStringLiteral("cast-mini-controller"));
            if (!bar) return testing::AssertionFailure() << "frame " << frame << ": no bar";
            double lowest = 0;
            std::vector<QQuickItem*> items{view};
            while (!items.empty()) {
                QQuickItem* item = items.back();
                items.pop_back();
                for (QQuickItem* child : item->childItems()) items.push_back(child);
                if (!item->objectName().startsWith(u"page-row-") || !item->isVisible()) continue;
                lowest = std::max(lowest, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).bottom());
            }
            if (lowest == 0) return testing::AssertionFailure() << "frame " << frame << ": no rows";
            const double top = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())).top();
            if (lowest > top)
                return testing::AssertionFailure() << "frame " << frame << ": the last row ends at " << lowest
                                                   << ", the bar starts at " << top;
            return testing::AssertionSuccess();
        };
        const auto clearInEveryFrame = [&](int frames) {
            for (int frame = 0; frame < frames; ++frame) {
                shot->window()->grabWindow();
                if (auto clear = lastRowClear(frame); !clear) return clear;
                settle(16);
            }
            return testing::AssertionSuccess();
        };
        const auto scrollToTheEnd = [&] {
            const double end = view->property("originY").toDouble() + view->property("contentHeight").toDouble() -
                               view->height();
            view->setProperty("contentY", end);
            settle(100);
        };
        scrollToTheEnd();
        ASSERT_TRUE(lastRowClear(0));

        CastSession lost = playingOn(kitchen());
        lost.connectionState = CastConnectionState::lost;
        container->notifier(castSessionProvider)->publish(lost);
        EXPECT_TRUE(clearInEveryFrame(30)) << "shrinking to the lost pill";
        capture(QStringLiteral("page-end-lost-") + QString::fromLatin1(c.name));

        container->notifier(castSessionProvider)->publish(playingOn(kitchen()));
        EXPECT_TRUE(clearInEveryFrame(40)) << "growing back to the full bar";
        capture(QStringLiteral("page-end-grown-") + QString::fromLatin1(c.name));

        // A page away from its end stays where the user left it.
        view->setProperty("contentY", view->property("originY").toDouble() + 100);
        settle(100);
        publish(lost);
        publish(playingOn(kitchen()));
        EXPECT_DOUBLE_EQ(view->property("contentY").toDouble(), view->property("originY").toDouble() + 100);
        shot.reset();
    }
}

// The stage under a host that draws navigation of its own: the host end of
// the native tab bar channel is scripted, and the host's taps are sent
// from it.
class CastAccessoryUi : public CastControlsUi {
protected:
    void addOverrides(std::vector<Override>& overrides) override {
        overrides.push_back(hostChannelEndProvider.overrideWithValue(&messenger.app()));
        host.answer(kChannel, QStringLiteral("setAccessory"));
    }
    // The channel goes with the container, before the messenger it uses.
    void TearDown() override {
        CastControlsUi::TearDown();
        container.reset();
    }
    // What the host was last told to show, once it has been told anything.
    std::optional<ChannelValue> lastAccessory() const {
        std::optional<ChannelValue> last;
        for (const MethodCall& call : host.calls(kChannel))
            if (call.method == u"setAccessory") last = call.arguments;
        return last;
    }
    QString shownTitle() const {
        const auto last = lastAccessory();
        const ChannelValue* title = last ? last->value(QStringLiteral("title")) : nullptr;
        return title ? title->toString().value_or(QString()) : QString();
    }
    bool removed() const {
        const auto last = lastAccessory();
        return last && last->isNull();
    }
    void hostSends(const char* method) {
        MethodChannel hostSide(kChannel, messenger.host());
        test::runTask(hostSide.invokeMethod(QString::fromLatin1(method), ChannelValue()));
        settle(50);
    }
    int popups() const {
        int n = 0;
        for (const NavRoute* route : navigator.routes()) n += route->isPopup();
        return n;
    }

    const QString kChannel = NativeTabBarChannel::channelName;
    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
};

// The bar's state goes to the host; the host's play/pause toggles the cast
// (only while media plays), a tap opens the controls sheet once however
// often it comes, and the accessory goes with the cast and with the view.
TEST_F(CastAccessoryUi, MirrorsTheBarAndAnswersTheHostsTaps) {
    ASSERT_NO_FATAL_FAILURE(showStage({900, 620}, "    NativeCastAccessory { objectName: \"accessory\" }\n"));
    settle();
    EXPECT_TRUE(!lastAccessory() || removed()) << "nothing cast: no accessory";

    publish(playingOn(kitchen()));
    ASSERT_TRUE(shot->settle([&] { return shownTitle() == u"Alpha Film"; }));
    const ChannelValue shown = *lastAccessory();
    EXPECT_EQ(shown.value(QStringLiteral("subtitle"))->toString(), QStringLiteral("Casting to Kitchen"));
    EXPECT_EQ(shown.value(QStringLiteral("symbol"))->toString(), QStringLiteral("airplayvideo"));
    EXPECT_EQ(shown.value(QStringLiteral("playing"))->toBool(), std::optional<bool>(true));

    hostSends("accessoryPlayPause");
    ASSERT_TRUE(shot->settle([&] { return stack.manager->pauses == 1; }));

    // A pause the receiver did not carry out is logged and shown as the
    // bar shows it.
    {
        test::LogCapture log;
        auto* toasts = shot->root()->property("controller").value<ToastController*>();
        ASSERT_NE(toasts, nullptr);
        stack.manager->failPause = std::make_exception_ptr(
            CastBackendException(QStringLiteral("POST /avt: ConnectionRefusedError"), CastFailureKind::connectionLost));
        hostSends("accessoryPlayPause");
        ASSERT_TRUE(shot->settle([&] { return toasts->current().has_value(); }));
        EXPECT_EQ(toasts->current()->message, currentAppLocalizations()->castErrorConnectionLost());
        EXPECT_EQ(log.lines().filter(QStringLiteral("[NativeCastAccessory] play/pause failed: ")).size(), 1)
            << log.joined().toStdString();
        toasts->close(toasts->currentId());
    }

    hostSends("accessoryTapped");
    ASSERT_TRUE(shot->settle([&] { return popups() == 1; }));
    settle(400);
    capture(QStringLiteral("accessory-controls-sheet"));
    EXPECT_NE(shot->shown(QStringLiteral("cast-bar-play-pause")), nullptr) << "the bar's controls, in the sheet";
    hostSends("accessoryTapped");
    EXPECT_EQ(popups(), 1) << "a second tap while the sheet shows opens no other";

    // Connecting: the host's play/pause does nothing.
    CastSession connecting = playingOn(kitchen());
    connecting.connectionState = CastConnectionState::connecting;
    publish(connecting);
    ASSERT_TRUE(shot->settle([&] { return shownTitle() == QStringLiteral("Connecting to Kitchen\u2026"); }));
    hostSends("accessoryPlayPause");
    EXPECT_EQ(stack.manager->pauses + stack.manager->plays, 1);

    // The cast ends: the sheet closes and the accessory goes; a later tap
    // opens the sheet again.
    publish(std::nullopt);
    ASSERT_TRUE(shot->settle([&] { return removed() && popups() == 0; }));
    ASSERT_TRUE(shot->settle([&] { return !shot->root()->findChild<QObject*>(QStringLiteral("accessory"))
                                               ->property("sheetShowing").toBool(); }));
    publish(playingOn(kitchen()));
    hostSends("accessoryTapped");
    ASSERT_TRUE(shot->settle([&] { return popups() == 1; }));

    // The view goes (the host's navigation is no longer used): so does the
    // accessory.
    ASSERT_TRUE(shot->settle([&] { return shownTitle() == u"Alpha Film"; }));
    delete shot->root()->findChild<QQuickItem*>(QStringLiteral("accessory"));
    ASSERT_TRUE(shot->settle([&] { return removed(); }));
}

// A sheet on the shell's navigator hides the bar as one on the root
// navigator does: faded out and not clickable, its room on the pages kept.
TEST_F(CastControlsUi, APopupOfEitherNavigatorHidesTheBar) {
    const QString popup = dir.filePath(QStringLiteral("StagePopup.qml"));
    QFile file(popup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport QtQuick.Controls\nPopup { width: 240; height: 120 }\n");
    file.close();
    Navigator& shell = shellNavigator;
    shell.setPages({PageSpec{QStringLiteral("page"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("page"),
                             QUrl::fromLocalFile(dir.filePath(QStringLiteral("Page.qml"))), {}}});
    engine.rootContext()->setContextProperty(QStringLiteral("stageShellNavigator"), &shell);
    ASSERT_NO_FATAL_FAILURE(showStage({900, 620}, "    shellNavigator: stageShellNavigator\n"
                                                  "    NavigatorView { anchors.fill: parent; navigator: stageShellNavigator }\n"));
    publish(playingOn(kitchen()));
    auto* barLayer = shot->root()->findChild<QQuickItem*>(QStringLiteral("cast-bar-layer"));
    ASSERT_NE(barLayer, nullptr);
    auto* layer = shot->root()->findChild<QQuickItem*>(QStringLiteral("layer"));
    const auto extents = InheritedScope::lookup(shot->shown(QStringLiteral("cast-test-page")), QStringLiteral("dockExtents"))
                             .value<QObject*>();
    ASSERT_NE(extents, nullptr);
    const double height = extents->property("castBarHeight").toDouble();
    ASSERT_GT(height, 0);
    ASSERT_DOUBLE_EQ(barLayer->opacity(), 1);

    for (Navigator* opener : {&navigator, &shell}) {
        SCOPED_TRACE(opener == &shell ? "shell navigator" : "root navigator");
        auto answer = test::startTask(opener->showPopup(QUrl::fromLocalFile(popup), {}, QStringLiteral("stage")));
        ASSERT_TRUE(shot->settle([&] { return barLayer->opacity() == 0; }));
        EXPECT_FALSE(barLayer->isEnabled());
        EXPECT_TRUE(layer->property("layout").toMap().value(QStringLiteral("hidden")).toBool());
        EXPECT_DOUBLE_EQ(extents->property("castBarHeight").toDouble(), height) << "pages keep their room";
        ASSERT_TRUE(opener->pop());
        ASSERT_TRUE(shot->settle([&] { return answer->done && barLayer->opacity() == 1; }));
        EXPECT_TRUE(barLayer->isEnabled());
    }
}

TEST_F(CastControlsUi, TheCastRailNamesEachMember) {
    test::ViewShot rail(engine,
                        "import QtQuick\nimport Tavro.Cast\nRectangle { color: \"#1b2430\"\n"
                        "  CastRail { width: parent.width; cast: [{name: \"Ann Lee\", role: \"Mara\"},"
                        " {name: \"Ann Lee\", role: \"\"}, {name: \"Bo Park\", role: \"Pilot\"}] }\n"
                        "  CastRail { objectName: \"empty-rail\"; y: 260; width: parent.width; cast: [] }\n}\n",
                        QSize(700, 400));
    ASSERT_TRUE(rail.root()) << rail.errors().toStdString();
    rail.settle([] { return false; }, 200);
    const QImage image = rail.grab(QStringLiteral("cast-rail"));
    EXPECT_TRUE(test::notBlank(image));
    EXPECT_NE(rail.shown(QStringLiteral("cast-rail-title")), nullptr);
    EXPECT_NE(rail.shown(QStringLiteral("cast-Ann Lee-0")), nullptr);
    EXPECT_NE(rail.shown(QStringLiteral("cast-Ann Lee-1")), nullptr) << "same names, keys by position";
    EXPECT_NE(rail.shown(QStringLiteral("cast-Bo Park-2-placeholder")), nullptr) << "no photo: the person icon";
    EXPECT_EQ(rail.shown(QStringLiteral("empty-rail")), nullptr) << "no members: no rail, no header";
}

// A hostile receiver as a Chromecast the LAN backend found.
beamlane::CastDevice chromecastAt(const test::HostileReceiver& receiver, const char* id, const char* name) {
    return beamlane::CastDevice{QLatin1String(id), QLatin1String(name), beamlane::CastProtocol::chromecast,
                                QHostAddress::LocalHost, int(receiver.port()), {}};
}

// A discovery that lists the given devices of one family at once.
class ListedDevices final : public beamlane::DeviceDiscoveryProvider {
public:
    ListedDevices(beamlane::CastProtocol protocol, QList<beamlane::CastDevice> devices)
        : protocol_(protocol), devices_(std::move(devices)) {}
    beamlane::CastProtocol protocol() const override { return protocol_; }
    void startDiscovery() override {
        QTimer::singleShot(0, this, [this] { Q_EMIT devicesFound(devices_); });
    }
    void stopDiscovery() override {}
    void dispose() override {}

private:
    beamlane::CastProtocol protocol_;
    QList<beamlane::CastDevice> devices_;
};

QCoro::Task<std::shared_ptr<Box>> openedBox(std::shared_ptr<Box> box) { co_return box; }

// The application's own casting (session manager, LAN backend) in front of
// the doubles, its LAN backend finding the hostile receivers and a renderer
// whose description named no control address of its own host.
class CastReceiverUi : public CastControlsUi {
protected:
    void SetUp() override {
        garbled.answer = test::HostileReceiver::notTls();
        ASSERT_TRUE(silent.start() && garbled.start());
        CastControlsUi::SetUp();
    }
    void addOverrides(std::vector<Override>& overrides) override {
        std::vector<Override> real;
        const QList<beamlane::CastDevice> chromecasts{chromecastAt(silent, "cc-silent", "Lounge"),
                                                          chromecastAt(garbled, "cc-garbled", "Den")};
        const beamlane::CastDevice bare{QStringLiteral("uuid:bare"), QStringLiteral("Attic"), beamlane::CastProtocol::dlna,
                                        QHostAddress::LocalHost, 9, {}};
        real.push_back(castBackendProvider.overrideWith([chromecasts, bare](Ref ref) -> std::shared_ptr<CastBackend> {
            auto backend = std::make_shared<LanCastBackend>(QList<beamlane::DeviceDiscoveryProvider*>{
                new ListedDevices(beamlane::CastProtocol::chromecast, chromecasts),
                new ListedDevices(beamlane::CastProtocol::dlna, {bare})});
            std::weak_ptr<LanCastBackend> weak = backend;
            ref.onDispose([weak] {
                if (auto b = weak.lock()) b->dispose();
            });
            return backend;
        }));
        std::shared_ptr<Box> box = store;
        for (Override& o : castServices([box](QString) { return openedBox(box); })) real.push_back(std::move(o));
        overrides.insert(overrides.begin(), std::make_move_iterator(real.begin()), std::make_move_iterator(real.end()));
    }
    void TearDown() override {
        CastControlsUi::TearDown();
        container.reset();
    }

    // Opens the picker from the cast button and clicks the device's row.
    void pick(const QString& id) {
        QQuickItem* button = shot->shown(QStringLiteral("cast-button"));
        ASSERT_NE(button, nullptr);
        click(button);
        QQuickItem* row = nullptr;
        ASSERT_TRUE(shot->settle([&] { return (row = shot->shown(QStringLiteral("cast-device-") + id)) != nullptr; }));
        settle(300);  // the popup has moved in
        click(row);
        ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker")) == nullptr; }));
    }
    test::HostileReceiver silent;
    test::HostileReceiver garbled;
    std::shared_ptr<Box> store = Box::inMemory(PersistentCastSessionStore::boxName);
};

// A receiver that takes the connection and then says nothing: the bar says
// it connects, with its spinner stepping rather than turning every frame;
// Cancel ends the connection at once and says nothing more; left alone, the
// connect gives up at its limit in the app's words.
TEST_F(CastReceiverUi, ASilentReceiverIsGivenUpOnAndCancelClosesItsConnection) {
    setChosenAppLocale(Locale(QStringLiteral("en")));
    ASSERT_NO_FATAL_FAILURE(showStage());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("cc-silent")));
    ASSERT_TRUE(shot->settle([&] { return textOf(QStringLiteral("cast-bar-title")) == u"Connecting to Lounge\u2026"; }));
    ASSERT_TRUE(shot->settle([&] { return silent.accepted == 1; }));
    capture(QStringLiteral("connecting-silent"));
    QQuickItem* spinner = test::findShownQuickItemOfType(shot->shown(QStringLiteral("cast-mini-controller")), "QQuickBusyIndicator");
    ASSERT_NE(spinner, nullptr);
    EXPECT_GT(spinner->property("steps").toInt(), 0);

    QQuickItem* cancel = shot->shown(QStringLiteral("cast-bar-connecting-cancel"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    ASSERT_TRUE(shot->settle([&] { return silent.closed == 1; }));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-mini-controller")) == nullptr; }));
    settle(500);
    EXPECT_EQ(shot->shown(QStringLiteral("toast-pill")), nullptr) << "a cancelled connect told of its failure";

    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("cc-silent")));
    ASSERT_TRUE(shot->settle([&] { return silent.accepted == 2; }));
    test::LogCapture log;
    const QString told = toastText(25000);
    capture(QStringLiteral("silent-toast"));
    EXPECT_TRUE(told.endsWith(QStringLiteral("Casting failed: The device did not answer. Check that it is switched on "
                                             "and on the same network, then try again.")))
        << told.toStdString();
    EXPECT_TRUE(shot->settle([&] { return silent.closed == 2; }));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("No TLS handshake"))) << log.joined().toStdString();
}

// What a receiver said is told in the app's words: bytes that are not TLS
// (the socket's wording goes to the log), and a renderer with no control
// address on its own host.
TEST_F(CastReceiverUi, AReceiversGarbageAndARendererWithoutControlsAreToldInTheAppsWords) {
    setChosenAppLocale(Locale(QStringLiteral("en")));
    ASSERT_NO_FATAL_FAILURE(showStage());
    test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("cc-garbled")));
    const QString garbage = toastText();
    capture(QStringLiteral("garbled-toast"));
    EXPECT_TRUE(garbage.endsWith(
        QStringLiteral("Casting failed: The device answered in a way Tavro does not understand, so Tavro cannot cast to it.")))
        << garbage.toStdString();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LanCastBackend] Could not connect to the receiver: ")))
        << log.joined().toStdString();
    EXPECT_TRUE(shot->settle([&] { return garbled.closed == 1; }));

    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("toast-pill")) == nullptr; }, 15000));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("uuid:bare")));
    const QString bare = toastText();
    capture(QStringLiteral("uncontrollable-toast"));
    EXPECT_TRUE(bare.endsWith(QStringLiteral("Casting failed: This device does not offer the controls Tavro needs to cast to it.")))
        << bare.toStdString();
    EXPECT_FALSE(bare.contains(QStringLiteral("avTransportControlUrl")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("avTransportControlUrl"))) << log.joined().toStdString();
}

}  // namespace
}  // namespace tavro
