// The hub's cards as the model words them (second lines, chips, the direct
// flag, device lines) and the card kit's behaviour in QML: only a tappable
// card takes focus and answers Enter; a chip's dot wins over its icon.
#include "player/core/sources/sources_test_support.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/connections/connections_hub_model.h"
#include "player/presentation/screens/connections/connections_providers.h"
#include "player/presentation/screens/connections/connections_screens.h"
#include "player/presentation/screens/connections/constellation_painters.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tavro {
namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// A record with the given server ids. With `uri`, its address is added to the first server, so
// `serverIds` must then not be empty.
SourceAccountRecord account(const char* id, SourceKind kind, std::vector<const char*> serverIds,
                            const char* uri = nullptr) {
    std::vector<QString> ids;
    for (const char* server : serverIds) ids.push_back(s(server));
    auto record = test::testRecord(s(id), kind, 1, ids);
    if (!uri) return record;
    // The servers are copied, changed and put back through copyWith(), which leaves the original
    // record as it was.
    auto servers = record.servers();
    servers.front().connections.push_back({QUrl(s(uri))});
    return record.copyWith({.servers = servers});
}

// No sync time is set, so the model shows such a device as never synced.
PeerMember peer(const char* nodeId, const char* platform) {
    PeerMember member;
    member.nodeId = s(nodeId);
    member.deviceName = s("Device ") + s(nodeId);
    member.platform = s(platform);
    return member;
}

// An account without a card gives an empty map, whose fields read as empty strings and false. A
// check that expects false therefore says little unless another one shows that the card is there.
QVariantMap cardOf(const QVariantList& cards, const char* accountId) {
    for (const auto& card : cards)
        if (card.toMap().value(s("accountId")).toString() == s(accountId)) return card.toMap();
    return {};
}

// Keeps the model's order, so front() is the status chip.
QStringList chipLabels(const QVariantMap& card) {
    QStringList labels;
    for (const auto& chip : card.value(s("chips")).toList()) labels << chip.toMap().value(s("label")).toString();
    return labels;
}

// Three accounts and two paired devices cover both forms of the second line, the chips, the status
// line and the footer in one pass.
TEST(ConnectionsHubModel, CardsAndDevicesAsShown) {
    test::InMemorySources sources;
    test::runTask(sources.store->putAccount(account("own", SourceKind::tavro, {"s1"}, "https://media.lan:8443")));
    test::runTask(sources.store->putAccount(account("jf", SourceKind::jellyfin, {"s1", "s2"})));
    test::runTask(sources.store->putAccount(account("px", SourceKind::plex, {"s1"})));
    auto peers = std::make_shared<InMemoryPeerSyncStore>();
    test::runTask(peers->putMember(peer("n1", "web")));
    test::runTask(peers->putMember(peer("n2", "PalmOS")));
    auto overrides = sources.overrides();
    overrides.push_back(peerSyncStoreProvider.overrideWithValue(std::static_pointer_cast<PeerSyncStore>(peers)));
    // The Plex source is the one reached directly: no card but an own
    // server's may say so.
    overrides.push_back(connectionsDirectSourceProvider.overrideWithValue(SourceId::of(s("px"), s("owner"), s("s1"))));
    ProviderContainer container(overrides);
    ConnectionsHubModel model(container);
    // The overview arrives asynchronously. Two other servers, Jellyfin and Plex, show that the
    // stored accounts have come through.
    ASSERT_TRUE(test::spinUntil([&] { return model.otherServers().size() == 2; }));

    const auto own = cardOf(model.tavroServers(), "own");
    EXPECT_EQ(own.value(s("secondLine")).toString(), s("Tavro · media.lan"));
    // Plain "Online", because the direct source belongs to the Plex account and not to this one.
    EXPECT_EQ(chipLabels(own), QStringList({s("Online"), s("In All servers")}));
    const auto jellyfin = cardOf(model.otherServers(), "jf");
    // No address was given for this account, so the line falls back to the count of its two
    // servers.
    EXPECT_EQ(jellyfin.value(s("secondLine")).toString(), s("Jellyfin · 2 servers"));
    const auto plex = cardOf(model.otherServers(), "px");
    EXPECT_EQ(plex.value(s("secondLine")).toString(), s("Plex · 1 server"));
    EXPECT_FALSE(plex.value(s("direct")).toBool());
    EXPECT_EQ(chipLabels(plex).front(), s("Online")) << "never \"Direct connection\" on a Plex card";
    // No device has a sync time, so the line is the short form without "synced".
    EXPECT_EQ(model.statusLine(), s("Reaching 3 of 3 servers"));

    const auto devices = model.devices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].toMap().value(s("meta")).toString(), s("Web")) << "never synced: the platform alone";
    EXPECT_EQ(devices[1].toMap().value(s("meta")).toString(), s("PalmOS")) << "an unknown word as given";
    EXPECT_EQ(model.footer().value(s("syncLine")).toString(), s("Synced with 2 devices"));
}

// The direct source stays the same throughout and only the server's presence changes, so a
// different chip can come from the status alone.
TEST(ConnectionsHubModel, TheDirectChipFollowsTheOwnServersState) {
    test::InMemorySources sources;
    test::runTask(sources.store->putAccount(account("own", SourceKind::tavro, {"s1"})));
    auto overrides = sources.overrides();
    overrides.push_back(connectionsDirectSourceProvider.overrideWithValue(SourceId::of(s("own"), s("owner"), s("s1"))));
    ProviderContainer container(overrides);
    ConnectionsHubModel model(container);
    ASSERT_TRUE(test::spinUntil([&] { return model.tavroServers().size() == 1; }));
    EXPECT_EQ(chipLabels(cardOf(model.tavroServers(), "own")).front(), s("Direct connection"));

    // The change goes through the running container's notifier, so the model hears of it. With
    // every server of the account absent, the account turns offline.
    test::runTask(container.notifier(sourceRecordsProvider)->updateServers(s("own"), [](auto servers) {
        for (auto& server : servers) server.presence = false;
        return servers;
    }));
    // Waits on the status and not on the chip, so a wrong chip shows up as a clear mismatch below
    // and not as a timeout.
    ASSERT_TRUE(test::spinUntil([&] { return cardOf(model.tavroServers(), "own").value(s("status")) == s("offline"); }));
    EXPECT_EQ(chipLabels(cardOf(model.tavroServers(), "own")).front(), s("Offline")) << "offline wins over direct";
}

// Puts small pieces of QML into a real window, as focus and key presses need one. load() comes
// first: named() searches the root it sets.
class HubKitTest : public ::testing::Test {
protected:
    // Style, texts and types have to be in the engine before load() compiles QML that uses them.
    HubKitTest() {
        installAppStyle(engine);
        AppTexts::install(engine);
        registerConnectionsQmlTypes();
    }

    QQuickItem* load(const QString& body) {
        QQmlComponent component(&engine);
        // The snippet is placed inside a 400 by 300 Item, so it can declare properties of its own,
        // such as `taps`, and read them back from the root.
        component.setData(s("import QtQuick\nimport Tavro.Connections\nItem { width: 400; height: 300\n").toUtf8() +
                              body.toUtf8() + "\n}",
                          QUrl());
        root = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return nullptr;
        window.resize(400, 300);
        // An item made by a component is in no window; it is shown and gets key events only once
        // it hangs from the content item.
        root->setParentItem(window.contentItem());
        window.show();
        return root;
    }
    QQuickItem* named(const char* name) const { return test::findQuickItem(root, s(name)); }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_F(HubKitTest, OnlyATappableCardTakesFocusAndAnswersEnter) {
    // The plain card comes first, so Tab would stop there if it took focus.
    ASSERT_TRUE(load(s(R"(
        property int taps: 0
        Column {
            HubCardSurface { objectName: "plain"; width: 200; Text { text: "a" } }
            HubCardSurface { objectName: "tappable"; tappable: true; width: 200; onTapped: taps++; Text { text: "b" } }
        })")));
    auto* plain = named("plain");
    auto* tappable = named("tappable");
    ASSERT_TRUE(plain && tappable);
    EXPECT_EQ(plain->property("focusPolicy").toInt(), Qt::NoFocus);
    // Tab from the top passes the plain card by.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Focus starts on the root, so one Tab leads to the first item that accepts it.
    root->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(tappable->hasActiveFocus());
    EXPECT_FALSE(plain->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Return);
    // Exactly one tap: Return has to reach the handler, and must not do so twice.
    EXPECT_EQ(root->property("taps").toInt(), 1);
}

TEST_F(HubKitTest, AChipsDotWinsOverItsIcon) {
    // Dot and icon are both set, so the chip has to choose between them.
    ASSERT_TRUE(load(s(R"(
        HubChip { objectName: "chip"; label: "Online"; hasDot: true; dotColor: "#12C68B"; icon: "lock" })")));
    auto* chip = named("chip");
    ASSERT_TRUE(chip);
    int icons = 0;
    int dots = 0;
    // The chip's first child is the row that holds its contents. The test depends on that
    // structure and has to follow if the chip is built differently.
    const auto row = chip->childItems().front()->childItems();
    for (auto* item : row) {
        // Both parts may exist in the tree; what counts is which of them is visible.
        if (!item->isVisible()) continue;
        // The dot has no name to search for and is known by being a rectangle 7 wide.
        if (item->inherits("QQuickRectangle") && item->width() == 7) ++dots;
        // The engine adds a suffix to the class name of a type written in QML, so only the start
        // is compared.
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(s("HubIcon"))) ++icons;
    }
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(icons, 0);
}

// Counts the signals over four calls: the first lines give 1, the same again none, a new colour 2
// and a new end point 3.
TEST(ConstellationLinesItem, TakesNewLinesOnlyWhenTheyDiffer) {
    ConstellationLines lines;
    QSignalSpy changed(&lines, &ConstellationLines::linesChanged);
    const auto line = [](double x2, QColor colour) {
        return QVariantMap{{s("x1"), 0.0}, {s("y1"), 0.0}, {s("x2"), x2}, {s("y2"), 5.0}, {s("color"), colour}};
    };
    lines.setLines({line(10, Qt::white)});
    lines.setLines({line(10, Qt::white)});
    EXPECT_EQ(changed.size(), 1) << "the same lines again draw nothing new";
    lines.setLines({line(10, QColor(0, 0, 0, 128))});
    lines.setLines({line(11, QColor(0, 0, 0, 128))});
    EXPECT_EQ(changed.size(), 3);
}

// Four accounts push the devices block below the fold of a 300-high body.
class HubBodyTest : public ::testing::Test {
protected:
    // All of the set-up happens before any QML is built: the accounts are stored, the navigation
    // is replaced and the scope is attached, because a hub model made by QML looks for its
    // container as soon as it is created.
    HubBodyTest() {
        for (const char* id : {"a", "b", "c", "d"})
            test::runTask(sources.store->putAccount(account(id, SourceKind::jellyfin, {"s1"})));
        // The handlers only note where they were asked to go, so a test can compare the order and
        // the targets without opening a page.
        SettingsNav nav;
        nav.openAccount = [this](const QString& id) { went << s("account:") + id; };
        nav.addServer = [this](std::optional<SourceKind> kind) {
            went << s("add:") + (kind ? toName(*kind) : QString());
        };
        auto overrides = sources.overrides();
        overrides.push_back(settingsNavProvider.overrideWithValue(nav));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        installAppStyle(engine);
        AppTexts::install(engine);
        registerConnectionsQmlTypes();
        ProviderScope::attach(engine, *container);
    }

    // The body, `section` given from the start.
    QQuickItem* show(const char* section) {
        // The section is part of the QML text, so the body has it from its creation on. Setting it
        // afterwards would test a change, which is another case.
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Tavro.Connections\n"
                                     "ConnectionsHubBody { width: 600; height: 300; section: \"") +
                              section + "\" }",
                          QUrl());
        // The body is the last member and so the first destroyed, before the window and the engine
        // it depends on.
        body.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(body) << component.errorString().toStdString();
        if (!body) return nullptr;
        window.resize(600, 300);
        body->setParentItem(window.contentItem());
        window.show();
        return body.get();
    }
    double contentY() const { return body->property("contentY").toDouble(); }
    // Where the devices block comes to rest once the accounts are listed.
    double devicesTarget() const {
        auto* block = test::findQuickItem(body.get(), s("connections-devices-block"));
        auto* content = body->property("contentItem").value<QQuickItem*>();
        // A view cannot scroll past its end, so the target is capped. With content 900 high and
        // the block at 700, the scroll rests at 900 - 300 = 600. Both items must exist, so this is
        // called only once the body is up.
        return std::min(block->mapToItem(content, QPointF()).y(), body->property("contentHeight").toDouble() - 300);
    }
    // "d" is the last account stored, and its card is taken as the sign that the list is there.
    bool listed() const { return test::findQuickItem(body.get(), s("connections-server-d")) != nullptr; }

    test::InMemorySources sources;
    QStringList went;  // where the settings navigation was asked to go
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> body;
};

// A server card opens its account's page and the ghost card adds a server,
// each through the settings navigation, whatever the cards call their own
// content.
TEST_F(HubBodyTest, TappedCardsGoWhereTheySay) {
    ASSERT_TRUE(show(""));
    ASSERT_TRUE(test::spinUntil([&] { return listed(); }));
    // Focus and key presses need a window that is really on screen.
    ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
    for (const char* key : {"connections-server-b", "connections-add-tavro-ghost"}) {
        QQuickItem* card = test::findQuickItem(body.get(), s(key));
        ASSERT_NE(card, nullptr) << key;
        // Focus is given directly, so the card need not be scrolled into view as it would for a
        // click.
        card->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Return);
    }
    // Comparing the whole list also shows that neither card went anywhere else or acted twice.
    EXPECT_EQ(went, (QStringList{s("account:b"), s("add:tavro")}));
}

// A click on a server's card opens that account's page.
TEST_F(HubBodyTest, ClickingAServerCardOpensItsAccount) {
    ASSERT_TRUE(show(""));
    ASSERT_TRUE(test::spinUntil([&] { return listed(); }));
    QQuickItem* card = test::findQuickItem(body.get(), s("connections-server-b"));
    ASSERT_NE(card, nullptr);
    // The card scrolled to the top of the view.
    auto* content = body->property("contentItem").value<QQuickItem*>();
    // A click is delivered by position, so the card must lie inside the 300-high window; further
    // down, the click would miss it.
    body->setProperty("contentY", card->mapToItem(content, QPointF()).y());
    // Waits until the card's middle, the point clicked below, lies within the window.
    ASSERT_TRUE(test::spinUntil([&] {
        const double y = card->mapToScene(QPointF(0, card->height() / 2)).y();
        return y > 0 && y < 300;
    }));
    // The id is cut from the object name: "connections-server-b" leaves "b".
    const QString accountId = card->objectName().mid(QStringLiteral("connections-server-").size());
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    EXPECT_TRUE(test::spinUntil([&] { return !went.isEmpty(); })) << "no account opened";
    EXPECT_EQ(went, QStringList{s("account:") + accountId});
}

TEST_F(HubBodyTest, AskedFromTheStartItScrollsOnceTheAccountsAreListed) {
    // The section is asked for before there are accounts, so the scroll has to wait until the
    // block has its place below the cards.
    ASSERT_TRUE(show("devices"));
    ASSERT_TRUE(test::spinUntil([&] { return listed(); }));
    // The block's top comes into the view (the cards above it may still
    // settle by a line once it is there).
    EXPECT_TRUE(test::spinUntil([&] {
        // The target is measured anew in each round, because it moves while the cards are still
        // being laid out.
        const double top = devicesTarget();
        return contentY() > 0 && top >= contentY() - 1 && top < contentY() + 300;
    })) << contentY() << " against " << devicesTarget();
}

TEST_F(HubBodyTest, ChangingTheSectionScrollsOnlyToDevices) {
    ASSERT_TRUE(show(""));
    ASSERT_TRUE(test::spinUntil([&] { return listed(); }));
    // That nothing happens cannot be waited for, so ten turns of the event loop give an unwanted
    // scroll the chance to start.
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(contentY(), 0) << "no section, no scroll";

    // Changed on a living body, unlike in the test before, where the section was there from the
    // start.
    body->setProperty("section", s("devices"));
    EXPECT_TRUE(test::spinUntil([&] { return std::abs(contentY() - devicesTarget()) < 1; }))
        << contentY() << " against " << devicesTarget();
    // The scroll eases out: it is within a pixel well before it ends, and
    // would carry on over the reset below.
    QObject* scroll = body->findChild<QObject*>(s("connections-devices-scroll"));
    // The animation is found by its object name; without it the wait below would go through a null
    // pointer.
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return !scroll->property("running").toBool(); }));

    // Back to the top by hand, so any scroll caused by clearing the section would show as a
    // position other than 0.
    body->setProperty("contentY", 0);
    body->setProperty("section", QString());
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(contentY(), 0) << "leaving the section scrolls nowhere";
}

}  // namespace
}  // namespace tavro
