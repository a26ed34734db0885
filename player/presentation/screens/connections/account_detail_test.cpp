// One account's page as its model words it (the sign-in-again label of each
// kind, servers under locks, gone and offline servers, "All servers"
// defaults, the actions of each kind), its removal through the settings
// navigation, and the settings navigation's router form.
#include "player/core/router/app_router.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/sources_test_support.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/connections/account_detail_model.h"
#include "player/presentation/screens/connections/connections_screens.h"
#include "player/presentation/screens/connections/smb_address_sheet_model.h"
#include "player/presentation/style/style.h"
#include "player/presentation/screens/sources/confirm_remove_account.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/screens/sources/tavro_instance.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <QUrl>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// Builds a stored account with one server, "s1", unless told otherwise. needsReauth is set on a
// copy of the account, which then replaces the one in the record.
SourceAccountRecord record(const char* id, SourceKind kind, std::vector<QString> servers = {u8("s1")},
                           bool needsReauth = false, SourceAccountRecord::LockMap locks = {}) {
    SourceAccountRecord r = test::testRecord(u8(id), kind, 1, servers, locks);
    return r.copyWith({.account = r.account().copyWith(needsReauth)});
}

// Gives an empty map when no row has that server id, which is how a test checks that a server is
// not listed.
QVariantMap rowOf(const QVariantList& rows, const char* serverId) {
    for (const QVariant& row : rows)
        if (row.toMap().value(u8("serverId")).toString() == u8(serverId)) return row.toMap();
    return {};
}

TEST(AccountDetail, TheSignInAgainLabelFollowsKindAndState) {
    // Pairs with the same id and a different needsReauth show which check wins. "flocal" asks for
    // the folder in both states, while "px" changes from its own label to the general "Sign in
    // again". The three other file ids show that the label follows the id and not just the kind.
    const struct {
        const char* id;
        SourceKind kind;
        bool needsReauth;
        const char* label;
    } cases[] = {
        {"flocal", SourceKind::files, false, "Add folder"},
        {"flocal", SourceKind::files, true, "Choose the folder again"},
        {"s0123456789abcdef", SourceKind::files, false, "Add folders"},
        {"s0123456789abcdef", SourceKind::files, true, "Sign in again"},
        {"30123456789abcdef", SourceKind::files, false, "Change keys or folders"},
        {"w0123456789abcdef", SourceKind::files, false, "Add folders"},
        {"px", SourceKind::plex, false, "Sign in again or choose servers"},
        {"px", SourceKind::plex, true, "Sign in again"},
        {"jf", SourceKind::jellyfin, false, "Change address or sign in"},
        {"st", SourceKind::stash, false, "Change address or key"},
        {"own", SourceKind::tavro, false, "Change address or key"},
        {"own", SourceKind::tavro, true, "Sign in again"},
    };
    for (const auto& c : cases) {
        ProviderAccount account{u8(c.id), c.kind, u8("A"), u8("ns"), u8("owner"), c.needsReauth};
        EXPECT_EQ(reauthLabelFor(account), u8(c.label)) << c.id << " " << c.needsReauth;
    }
}

// Shared setup: start() fills the store and makes the container, then open() makes a model on it.
// Call start() first, since open() dereferences the container.
class AccountPage : public ::testing::Test {
protected:
    void start(std::vector<SourceAccountRecord> records, std::vector<Override> extra = {}) {
        // The records are stored before the container exists, so the registry's first load finds
        // them.
        for (const auto& r : records) test::runTask(sources.store->putAccount(r));
        auto overrides = sources.overrides();
        for (auto& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(overrides);
    }
    std::unique_ptr<AccountDetailModel> open(const char* accountId) {
        auto model = std::make_unique<AccountDetailModel>(*container, u8(accountId));
        // The registry loads asynchronously, so a new model may not have its record yet. EXPECT is
        // used because gtest's ASSERT macros return without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(test::spinUntil([&] { return model->found(); })) << accountId;
        return model;
    }

    // Declared before the container so that it is destroyed after it; the container's overrides
    // come from here.
    test::InMemorySources sources;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(AccountPage, ServersShowTheirStateLockAndAllServersChoice) {
    // One server per case: "s1" is locked, "gone" has left the account, "off" is offline and "hid"
    // is hidden.
    SourceAccountRecord jellyfin = record("jf", SourceKind::jellyfin, {u8("s1"), u8("gone"), u8("off"), u8("hid")}, false,
                                          {{u8("hid"), SourceLock::hidden}, {u8("s1"), SourceLock::locked}});
    // The list is changed in a copy and put back with copyWith. Indexes 1 and 2 are "gone" and
    // "off", in the order given above.
    auto servers = jellyfin.servers();
    servers[1].gone = true;
    servers[2].presence = false;
    jellyfin = jellyfin.copyWith({.servers = servers});
    start({jellyfin, record("st", SourceKind::stash)});

    auto model = open("jf");
    EXPECT_EQ(model->title(), u8("Account jf"));
    EXPECT_EQ(model->kindLabel(), u8("Jellyfin user"));
    // Locked away: the hidden server is not listed at all.
    QVariantList rows = model->servers();
    // Four servers less the hidden one. "s1" is locked as well but stays in the list.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rowOf(rows, "hid").isEmpty());
    EXPECT_EQ(rowOf(rows, "s1").value(u8("lock")).toString(), u8("locked"));
    EXPECT_EQ(rowOf(rows, "s1").value(u8("subtitle")).toString(), QString());
    EXPECT_TRUE(rowOf(rows, "s1").value(u8("included")).toBool()) << "a Jellyfin server is in All servers by default";
    EXPECT_EQ(rowOf(rows, "gone").value(u8("subtitle")).toString(), u8("No longer on this account"));
    EXPECT_EQ(rowOf(rows, "gone").value(u8("sourceId")).toString(), QString()) << "a gone server has no switch";
    EXPECT_EQ(rowOf(rows, "off").value(u8("subtitle")).toString(), u8("Offline"));

    // Unlocked, the hidden server is listed with its lock.
    test::runTask(container->read(pinStoreProvider)->setPin(u8("1234")));
    test::runTask(container->notifier(sourceLockProvider)->unlockWithPin(u8("1234")));
    // Nobody calls refresh() here: the model observes the lock and servers() filters on each read,
    // so the fourth row appears once the unlock has reached it.
    ASSERT_TRUE(test::spinUntil([&] { return model->servers().size() == 4; }));
    EXPECT_EQ(rowOf(model->servers(), "hid").value(u8("lock")).toString(), u8("hidden"));

    auto stash = open("st");
    EXPECT_FALSE(rowOf(stash->servers(), "s1").value(u8("included")).toBool()) << "Stash is out of All servers by default";
    // Turning the switch stores the choice.
    const QString stashSource = rowOf(stash->servers(), "s1").value(u8("sourceId")).toString();
    stash->setIncluded(stashSource, true);
    // setIncluded() returns before the choice is stored, so the test waits until it comes back
    // through the model's own row.
    ASSERT_TRUE(test::spinUntil([&] { return rowOf(stash->servers(), "s1").value(u8("included")).toBool(); }));
}

TEST_F(AccountPage, TheActionsFitTheKind) {
    SourceAccountRecord plexHome = record("home", SourceKind::plex);
    auto profiles = plexHome.profiles();
    // A second profile is what sets "home" apart from "px": both are Plex accounts, but only
    // "home" has someone to switch to.
    profiles.push_back(SourceProfile{u8("kid"), u8("home"), u8("Kid"), false, false});
    plexHome = plexHome.copyWith({.profiles = profiles});
    start({record("px", SourceKind::plex), plexHome, record("s0123456789abcdef", SourceKind::files),
           record("30123456789abcdef", SourceKind::files), record("own", SourceKind::tavro)});
    // The two file accounts differ only in their ids: "s0123456789abcdef" is an SMB share with an
    // address to change, "30123456789abcdef" is not.
    const struct {
        const char* id;
        bool switchUser;
        bool changeAddress;
        bool settings;
    } cases[] = {
        {"px", false, false, false},
        {"home", true, false, false},
        {"s0123456789abcdef", false, true, false},
        {"30123456789abcdef", false, false, false},
        {"own", false, false, true},
    };
    for (const auto& c : cases) {
        auto model = open(c.id);
        EXPECT_EQ(model->showSwitchUser(), c.switchUser) << c.id;
        EXPECT_EQ(model->showChangeAddress(), c.changeAddress) << c.id;
        EXPECT_EQ(model->showSettings(), c.settings) << c.id;
    }
}

TEST_F(AccountPage, AnAccountThatGoesAwayEmptiesThePage) {
    start({record("jf", SourceKind::jellyfin)});
    auto model = open("jf");
    test::runTask(container->notifier(sourceRecordsProvider)->removeAccount(u8("jf")));
    // The removal is finished, but its news may reach the model later. The registry callback then
    // finds no record for the id, and the getters fall back to empty values.
    ASSERT_TRUE(test::spinUntil([&] { return !model->found(); }));
    EXPECT_EQ(model->title(), QString());
    EXPECT_TRUE(model->servers().isEmpty());
}

// The nearest scope's navigation wins; without one the router form runs.
TEST(SettingsNavScopeTest, TheNearestScopeWinsOverTheRouterForm) {
    int routerCalls = 0;
    int scopeCalls = 0;
    SettingsNav routerForm;
    routerForm.accountRemoved = [&] { ++routerCalls; };
    // The router form is the provider's value, so it is what the lookup falls back to.
    ProviderContainer container({settingsNavProvider.overrideWithValue(routerForm)});

    QObject page;
    // The model is a child of the page, which owns it. The scope is later put on the page, so the
    // lookup has to climb from the model to its parent to find it.
    QObject* model = new QObject(&page);
    SettingsNavScope::of(model, container).accountRemoved();
    EXPECT_EQ(routerCalls, 1);

    SettingsNav dialogForm;
    dialogForm.accountRemoved = [&] { ++scopeCalls; };
    SettingsNavScope scope(dialogForm);
    // The scope is handed over as a plain pointer to a local object, which has to live until the
    // last lookup below.
    InheritedScope::of(&page)->provide(u8(SettingsNavScope::scopeName), QVariant::fromValue<QObject*>(&scope));
    // The same call as before, now answered by the scope: its counter goes to 1 and the router's
    // stays at 1.
    SettingsNavScope::of(model, container).accountRemoved();
    EXPECT_EQ(scopeCalls, 1);
    EXPECT_EQ(routerCalls, 1);
}

// The router form leaves an account page only from that page: it pops when
// something lies under it, else it goes to the hub; an instance page goes
// back to the hub; a switch goes to the source's home.
TEST(RouterSettingsNavTest, LeavesOnlyThePageItNames) {
    test::InMemorySources sources;
    test::runTask(sources.store->putAccount(test::testRecord(u8("jf"), SourceKind::jellyfin, 1)));
    ProviderContainer container(sources.overrides());
    auto router = container.read(appRouterProvider);
    // Lets the registry finish loading before the router is mounted, so the navigation below does
    // not run against a loading registry.
    ASSERT_TRUE(test::spinUntil([&] { return container.read(sourceRecordsProvider).hasValue(); }));
    router->mount();
    const SettingsNav nav = container.read(settingsNavProvider);

    router->go(u8("/sources/manage"));
    // Opened from the hub, so the hub lies under the account page and accountRemoved() can pop
    // back to it.
    nav.openAccount(u8("jf"));
    EXPECT_EQ(router->location(), u8("/sources/manage/account/jf"));
    nav.accountRemoved();
    EXPECT_EQ(router->location(), u8("/sources/manage"));
    nav.accountRemoved();  // not on an account page: nothing
    EXPECT_EQ(router->location(), u8("/sources/manage"));

    // Reached with go(), with nothing under it. The expected location is the same as above, but
    // here it comes from going to the hub instead of popping.
    router->go(u8("/sources/manage/account/jf"));
    nav.accountRemoved();
    EXPECT_EQ(router->location(), u8("/sources/manage"));

    nav.openInstance(SourceId{u8("jf:owner:s1")});
    // The colons of the source id are percent-encoded, which keeps the id a single path segment.
    EXPECT_EQ(router->location(), u8("/sources/manage/jf%3Aowner%3As1"));
    nav.instanceRemoved();
    EXPECT_EQ(router->location(), u8("/sources/manage"));

    nav.switchedTo(SourceId{u8("jf:owner:s1")});
    EXPECT_TRUE(router->location().startsWith(u8("/s/jf"))) << router->location().toStdString();
    nav.openBackup();
    // Only the start is compared, as the value after "request=" is not fixed by the test.
    EXPECT_TRUE(router->location().startsWith(u8("/settings?section=backup&request="))) << router->location().toStdString();
}

// The address sheet is a dialog 420 wide from a 600-wide window on, and a
// bottom sheet as wide as the window below that; it opens with the
// account's current address in its fields.
TEST_F(AccountPage, TheAddressSheetIsADialogFrom600Wide) {
    SourceAccountRecord smb = record("s0123456789abcdef", SourceKind::files);
    auto servers = smb.servers();
    // The port differs from SMB's usual 445, so the port field can only show 1445 if it was read
    // from this address.
    servers.front().connections = {ServerConnection{QUrl(u8("smb://nas.lan:1445/Media"))}};
    start({smb.copyWith({.servers = servers})});
    // The software renderer draws without a GPU. Qt wants the graphics API chosen before the first
    // window is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    installAppStyle(engine);
    AppTexts::install(engine);
    // Has to come before the component below is loaded, since its QML imports Tavro.Connections.
    registerConnectionsQmlTypes();
    // Gives the models made by QML their container, which they look up from the engine's side
    // rather than through a constructor.
    ProviderScope::attach(engine, *container);
    // The two widths on either side of the limit: 599 is the last that gives a bottom sheet, 600
    // the first that gives a dialog.
    for (const int width : {599, 600}) {
        SCOPED_TRACE(width);
        QQuickView view(&engine, nullptr);
        view.resize(width, 640);
        QQmlComponent host(&engine);
        // Opened from an item away from the window's corner, as from a page
        // inside the settings dialog.
        host.setData("import QtQuick\nimport Tavro.Connections\nItem { x: 150; y: 90; width: 300; height: 300\n"
                     "    property alias sheet: sheet\n"
                     "    SmbAddressSheet { id: sheet; accountId: \"s0123456789abcdef\" } }",
                     QUrl());
        auto* holder = qobject_cast<QQuickItem*>(host.create());
        ASSERT_TRUE(holder) << host.errorString().toStdString();
        // Sets only the visual parent, not the owner, which is why each round deletes the holder
        // itself at its end.
        holder->setParentItem(view.contentItem());
        QObject* sheet = holder->property("sheet").value<QObject*>();
        ASSERT_TRUE(sheet);
        view.show();
        QMetaObject::invokeMethod(sheet, "open");
        // The sheet's size and place are checked only once it reports itself open, so an opening
        // animation does not disturb the numbers.
        ASSERT_TRUE(test::spinUntil([&] { return sheet->property("opened").toBool(); }));
        EXPECT_EQ(sheet->property("asDialog").toBool(), width >= 600);
        EXPECT_EQ(sheet->property("width").toReal(), width >= 600 ? 420.0 : 599.0);
        // Placed over the window: a dialog in its middle, a sheet at its bottom.
        auto* form = sheet->property("background").value<QQuickItem*>();
        ASSERT_TRUE(form);
        // Measured in scene coordinates. A sheet placed relative to its item would be off by the
        // item's 150 and 90, which the checks below would catch.
        const QRectF placed(form->mapToScene(QPointF()), form->size());
        if (width >= 600) {
            // For a 600-wide window the middle is 300, so the 420-wide dialog runs from 90 to 510.
            // The height of 640 puts its middle at 320.
            EXPECT_NEAR(placed.center().x(), width / 2.0, 1) << placed.x();
            EXPECT_NEAR(placed.center().y(), 320, 1) << placed.y();
        } else {
            EXPECT_NEAR(placed.left(), 0, 1);
            // The bottom edge meets the window's, whatever height the sheet has.
            EXPECT_NEAR(placed.bottom(), 640, 1);
        }
        auto* model = sheet->property("model").value<SmbAddressSheetModel*>();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->hostText(), u8("nas.lan"));
        EXPECT_EQ(model->portText(), u8("1445"));
        test::settleScene();
        test::keepCapture(view.grabWindow(), u8("connections"), u8("smb-address-") + QString::number(width));
        delete holder;
    }
}

// Removing asks first; a confirmed removal of a file account leaves the page
// through the settings navigation, and a removal that fails keeps the page
// and says so once.
TEST_F(AccountPage, RemovalAsksThenLeavesOrSaysItFailed) {
    // Counts how often the page is left, so a second call, or one after a failure, would show.
    int left = 0;
    SettingsNav nav;
    nav.accountRemoved = [&] { ++left; };
    start({record("w0123456789abcdef", SourceKind::files), record("jf", SourceKind::jellyfin)},
          {settingsNavProvider.overrideWithValue(nav),
           filesIndexBoxProvider.overrideWithValue(Box::inMemory(u8("files_index"))),
           removeTavroInstanceProvider.overrideWithValue(RemoveTavroInstance{[](ProviderAccount) -> QCoro::Task<void> {
               // The co_return after the throw makes the lambda a coroutine. The exception is then
               // kept in the task and rises where it is awaited, as with a store that fails during
               // the removal.
               throw std::runtime_error("store is read-only");
               co_return;
           }})});
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    installAppStyle(engine);
    AppTexts::install(engine);
    registerSourcesScreens();
    ProviderScope::attach(engine, *container);
    QQuickView view(&engine, nullptr);
    view.resize(640, 640);
    QQmlComponent host(&engine);
    host.setData("import QtQuick\nItem { anchors.fill: parent }", QUrl());
    // Stands in for the pressed button: remove() gets it as its context. Being declared after the
    // view, it is destroyed before it.
    std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem*>(host.create()));
    ASSERT_TRUE(button);
    button->setParentItem(view.contentItem());
    view.show();
    // Answers the question as a user would. The dialog appears some time after remove() returns,
    // so this waits for a visible confirm button and then emits its clicked signal directly,
    // without a mouse event.
    const auto confirm = [&] {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            found = test::findQuickItem(view.contentItem(), u8("manage-remove-confirm"));
            return found && found->isVisible();
        }));
        if (found) QMetaObject::invokeMethod(found, "clicked");
    };

    auto files = open("w0123456789abcdef");
    files->remove(button.get());
    confirm();
    // accountRemoved() is called only after the removal has succeeded, so the registry can be
    // checked right after this wait.
    ASSERT_TRUE(test::spinUntil([&] { return left == 1; }));
    EXPECT_FALSE(test::runTask(container->future(sourceRecordsProvider)).recordOf(u8("w0123456789abcdef")));

    auto jellyfin = open("jf");
    // A list rather than a flag, so that a repeated message would fail the comparison below.
    QStringList toasts;
    QObject::connect(jellyfin.get(), &AccountDetailModel::toastRequested, jellyfin.get(),
                     [&](const QString& message, const QString&) { toasts << message; });
    // A Jellyfin account takes the path through removeTavroInstanceProvider, which is the one made
    // to throw above.
    jellyfin->remove(button.get());
    confirm();
    ASSERT_TRUE(test::spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{u8("Could not remove this account.")});
    // Still 1 from the file account: the failed removal did not leave the page, and the record is
    // still found.
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(jellyfin->found());
}

}  // namespace
}  // namespace tavro
