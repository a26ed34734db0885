// The device picker opened from the cast button: searching, the devices
// found grouped by kind, rows that stay under the pointer as more are found,
// players left out for what they cannot play, and a refused discovery.
// Captures land in <build>/screenshots/cast-*.png.
#include "player/presentation/widgets/cast/cast_controls_ui_fixture.h"

namespace tavro {
namespace {

TEST_F(CastControlsUi, ThePickerSearchesListsAndConnects) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    QQuickItem* button = shot->shown(QStringLiteral("cast-button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("tooltip").toString(), "Cast to device");
    QMetaObject::invokeMethod(button, "pickDevice");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    capture(QStringLiteral("picker-searching"));
    EXPECT_EQ(textOf(QStringLiteral("osd-dialog-title")), "Cast to Device");

    CastDevice lounge{QStringLiteral("c1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    Q_EMIT lan->run->devicesChanged({kitchen(), lounge, den()});
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-device-k1")) != nullptr; }));
    capture(QStringLiteral("picker-groups"));
    for (const char* group : {"cast-group-chromecast", "cast-group-dlna", "cast-group-tavro"})
        EXPECT_NE(shot->shown(QLatin1String(group)), nullptr) << group;
    // A row's texts sit centred on its icon, with a status line (Kitchen's
    // model) or only the name (Lounge).
    for (const char* key : {"cast-device-k1", "cast-device-c1"}) {
        QQuickItem* row = shot->shown(QLatin1String(key));
        QQuickItem* texts = shot->shown(QLatin1String(key) + QStringLiteral("-texts"));
        ASSERT_TRUE(row && texts) << key;
        const QRectF box = texts->mapRectToItem(row, QRectF(0, 0, texts->width(), texts->height()));
        const qreal inner = row->property("topPadding").toReal() + row->property("availableHeight").toReal() / 2;
        EXPECT_NEAR(box.center().y(), inner, 1.0) << key;
        EXPECT_GE(box.top(), row->property("topPadding").toReal() - 1.0) << key;
    }

    ASSERT_TRUE(tabTo(QStringLiteral("cast-device-k1")));
    QTest::keyClick(shot->window(), Qt::Key_Space);
    ASSERT_TRUE(shot->settle([&] { return !stack.manager->connects.empty(); }));
    EXPECT_EQ(stack.manager->connects[0].id, "k1");
    EXPECT_EQ(container->read(castTargetProvider)->name, "Kitchen");
    EXPECT_EQ(shot->shown(QStringLiteral("cast-picker")), nullptr);
}

// A device found while the picker is open comes in below the rows already
// shown: a click aimed at a row lands on that row, whatever was found
// meanwhile.
TEST_F(CastControlsUi, RowsShownStayUnderThePointerAsDevicesAreFound) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    click(shot->shown(QStringLiteral("cast-button")));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    Q_EMIT lan->run->devicesChanged({kitchen()});
    QQuickItem* row = nullptr;
    ASSERT_TRUE(shot->settle([&] { return (row = shot->shown(QStringLiteral("cast-device-k1"))) != nullptr; }));
    settle(300);  // the popup has moved in
    const QRectF aimed = sceneRect(row);
    capture(QStringLiteral("picker-one-device"));

    // Study sorts before Kitchen, and Chromecasts are listed first when
    // found together: found now, both come in below.
    const CastDevice study{QStringLiteral("s1"), QStringLiteral("Study"), CastProtocolKind::dlna};
    const CastDevice lounge{QStringLiteral("c1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    Q_EMIT lan->run->devicesChanged({lounge, study, kitchen()});
    ASSERT_TRUE(shot->settle([&] {
        return shot->shown(QStringLiteral("cast-device-s1")) && shot->shown(QStringLiteral("cast-device-c1"));
    }));
    settle(300);
    capture(QStringLiteral("picker-found-more"));
    row = shot->shown(QStringLiteral("cast-device-k1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(sceneRect(row), aimed);
    for (const char* later : {"cast-device-s1", "cast-device-c1"})
        EXPECT_GE(sceneRect(shot->shown(QLatin1String(later))).top(), aimed.bottom()) << later;

    QTest::mouseClick(shot->window(), Qt::LeftButton, {}, aimed.center().toPoint());
    ASSERT_TRUE(shot->settle([&] { return !stack.manager->connects.empty(); }));
    EXPECT_EQ(stack.manager->connects[0].id, "k1");
}

// Opened for what players of this application cannot play (a file source's
// film), the picker lists the renderers found and no player.
TEST_F(CastControlsUi, ThePickerOffersPlayersOnlyForWhatTheyPlay) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    auto picked = test::startTask(showCastDevicePicker(container.get(), shot->root(), CastPickOptions{.offerPlayers = false}));
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    Q_EMIT lan->run->devicesChanged({den(), kitchen()});
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-device-k1")) != nullptr; }));
    settle(300);
    capture(QStringLiteral("picker-without-players"));
    EXPECT_EQ(shot->shown(QStringLiteral("cast-device-peer-1")), nullptr);
    EXPECT_EQ(shot->shown(QStringLiteral("cast-group-tavro")), nullptr);
    click(shot->shown(QStringLiteral("cast-device-k1")));
    ASSERT_TRUE(shot->settle([&] { return picked->done; }));
    ASSERT_TRUE(picked->result && *picked->result);
    EXPECT_EQ((*picked->result)->id, "k1");
}

TEST_F(CastControlsUi, ThePickerShowsARefusedDiscovery) {
    ASSERT_NO_FATAL_FAILURE(showStage());
    QMetaObject::invokeMethod(shot->shown(QStringLiteral("cast-button")), "pickDevice");
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-searching")) != nullptr; }));
    Q_EMIT lan->failed(CastFailureKind::discoveryDenied);
    // Discovery here is the avahi daemon's: the picker names it, and no
    // settings pane is offered.
    ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-picker-discovery-unavailable")) != nullptr; }));
    capture(QStringLiteral("picker-discovery-unavailable"));
    EXPECT_EQ(textOf(QStringLiteral("cast-picker-discovery-unavailable-title")), "Chromecast devices can't be found");
    EXPECT_EQ(shot->shown(QStringLiteral("cast-picker-permission-denied")), nullptr);
    EXPECT_EQ(shot->shown(QStringLiteral("local-network-settings-button")), nullptr);

    // A DLNA renderer found without the daemon is listed, and the picker
    // still says why no Chromecast can be, also once the list changes again.
    const QString why = QStringLiteral("Finding Chromecast devices needs the avahi daemon (avahi-daemon) running on this "
                                       "computer. DLNA devices are found without it.");
    for (const QList<CastDevice>& found : {QList<CastDevice>{kitchen()},
                                           QList<CastDevice>{kitchen(), CastDevice{QStringLiteral("s1"), QStringLiteral("Study"),
                                                                                   CastProtocolKind::dlna}}}) {
        Q_EMIT lan->run->devicesChanged(found);
        ASSERT_TRUE(shot->settle([&] { return shot->shown(QStringLiteral("cast-device-") + found.back().id) != nullptr; }));
        EXPECT_EQ(textOf(QStringLiteral("cast-picker-notice")), why);
    }
    capture(QStringLiteral("picker-dlna-without-avahi"));
}

}  // namespace
}  // namespace tavro
