// The Plex sign-in screen, the PIN dialog, the Plex Home sheet and the Stash
// connect screen in their states, driven by the real controllers against the
// fake servers: the picture is not blank, the texts are those of the state,
// the keys are where a user finds them and the focus starts where it should.
// The PNGs are kept under <build>/ui-captures/sources for a look.
#include "player/core/sources/plex/plex_identity.h"
#include "player/core/sources/plex/plex_kit.h"
#include "player/core/sources/plex/plex_sign_in.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/stash/stash_kit.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/sources/plex_home_models.h"
#include "player/presentation/screens/sources/plex_sign_in_view_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/screens/sources/stash_connect_view_model.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_plex_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/fake_stash_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;
using test::spinUntil;
using namespace std::chrono_literals;

// Runs the connect, sign-in and user-switching view models against local fake servers, loads the
// matching QML around them and checks items looked up by name. The fixture starts the servers,
// fills in one Plex account and builds the provider container on top of them, so a test that needs
// other data changes the fake before it creates its view model. The view model goes to the screen
// as an initial property and is declared before the shot, so it outlives the window bound to it.
// Replies, focus and navigation arrive through the event loop, so tests spin until a condition
// holds and then assert.
struct SignInShot {
    std::unique_ptr<QQuickView> view;
    QImage image;
    // From the window's content item: popups sit in its overlay, beside the root.
    QQuickItem* find(const QString& name) const { return test::findQuickItem(view->contentItem(), name); }
    // False for a missing item as well as for a hidden one, so a negative check alone doesn't
    // prove that the name exists.
    bool shown(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // A missing item and an item without a text property both give an empty string.
    QString text(const QString& name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Active focus needs an active window, which is why show() asks for activation and why tests
    // spin on this instead of reading it once.
    bool focused(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->hasActiveFocus();
    }
};

class PlexStashScreensTest : public ::testing::Test {
protected:
    // Runs once, before the first window of the suite: the graphics API has to be chosen before a
    // scene graph exists. The software renderer draws without a GPU.
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
    }
    // The servers start first because their addresses go into the data and the overrides below. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(plex.start());
        ASSERT_TRUE(stash.start());
        // The key the connect test misses with "bad" and later matches with " good ".
        stash.apiKey = QStringLiteral("good");
        // "acct" is the token that ties the fakes together: the user and the servers are filed
        // under it, service.link() hands it out, and storedPlexAccount() saves it as the account's
        // token.
        service.users[QStringLiteral("acct")] = J{{"username", "ann"}, {"title", "Ann"}};
        // m1 is owned, present and reachable at the fake server's address. f2 has no "owned" flag,
        // no connections and is not present, so one list covers both kinds of row.
        service.resources[QStringLiteral("acct")] =
            J::array({J{{"name", "Den"}, {"clientIdentifier", "m1"}, {"provides", "server"}, {"owned", true}, {"presence", true},
                        {"accessToken", "st"}, {"connections", J::array({J{{"uri", plex.origin().toStdString()}, {"local", true}}})}},
                      J{{"name", "Cabin"}, {"clientIdentifier", "f2"}, {"provides", "server"}, {"presence", false}}});
        // The override list is evaluated before start() runs, so world.secureStorage() has to work
        // on a world that hasn't started yet. Navigation leads nowhere: the first callback records
        // the location in `went`, which tests read as the sign that an account was added.
        world.start({plexKitProvider.overrideWithValue(makePlexKit()),
                     plexIdentityProvider.overrideWithValue(loadPlexIdentity(NativeAuthStorage(world.secureStorage()))),
                     plexAccountServiceProvider.overrideWithValue(service.url(QStringLiteral("/"))),
                     stashKitProvider.overrideWithValue(makeStashKit()),
                     sourcesNavigationProvider.overrideWithValue(SourcesNavigation{
                         [this](const QString& l) { went << l; }, [](const QString&) {}, [this] { ++pops; }})});
        // Comes after start() and before any show(), so the engine has its container by the time
        // the first screen is created.
        ProviderScope::attach(engine, world.container());
    }

    // Loads one screen, activates its window and returns it with the first capture taken. A load
    // error is reported by a non-fatal EXPECT, so the shot comes back even then.
    SignInShot show(const QString& qml, const QVariantMap& properties, const QString& name, QSize size = QSize(720, 640)) {
        SignInShot s;
        s.view = std::make_unique<QQuickView>(&engine, nullptr);
        // The screens and sheet bodies stand on the app's dark ground.
        s.view->setColor(QColor(QStringLiteral("#111214")));
        // Must come before setSource(), which creates the root object; the screen needs its model
        // while its bindings are first evaluated.
        s.view->setInitialProperties(properties);
        // The root item follows the view, so `size` decides the width the screen lays itself out
        // for.
        s.view->setResizeMode(QQuickView::SizeRootObjectToView);
        s.view->resize(size);
        // The temporary byte array lives until the end of this statement, so the pointer is good
        // only during the call.
        s.view->setSource(sourcesScreenUrl(qml.toLatin1().constData()));
        EXPECT_EQ(s.view->status(), QQuickView::Ready) << s.view->errors().value(0).toString().toStdString();
        s.view->show();
        s.view->requestActivate();
        recapture(s, name);
        return s;
    }
    // Settles the scene before grabbing it, so the picture and the checks that follow see the
    // latest state of the model. The picture is kept before the colour check, so it is there to
    // look at when that check fails. A blank window has a single colour; more than eight are asked
    // for.
    void recapture(SignInShot& s, const QString& name) {
        test::settleScene();
        s.image = s.view->grabWindow();
        test::keepCapture(s.image, QStringLiteral("sources"), name);
        EXPECT_GT(test::colourCount(s.image), 8u) << name.toStdString();
    }
    // Lets fake time pass a poll interval at a time until `done`.
    template <typename Pred>
    bool pollUntil(Pred done) {
        // The condition is tested before the clock moves, so one that already holds costs no fake
        // time. It is tested again after the step, and work that the step only wakes up is seen in
        // a later round of the spin.
        return spinUntil([&] {
            if (done()) return true;
            clock.advance(2s);
            return done();
        });
    }
    // Puts a signed-in account straight into the stores, without the sign-in flow. The id "px1"
    // links account, server and profile, and "owner" is the user whose row the Home sheet test
    // expects to be highlighted.
    SourceAccountRecord storedPlexAccount() {
        ProviderAccount account{QStringLiteral("px1"), SourceKind::plex, QStringLiteral("ann"), QStringLiteral("source/px1"),
                                QStringLiteral("owner"), false};
        SourceServer server{QStringLiteral("m1"), QStringLiteral("px1"), QStringLiteral("owner"), QStringLiteral("Den")};
        server.connections = {ServerConnection{QUrl(plex.origin()), true, false}};
        SourceAccountRecord record(account, 5, {SourceProfile{QStringLiteral("owner"), QStringLiteral("px1"), QStringLiteral("Ann"), true, false}},
                                   {server});
        // The token is written before the record, so whatever reacts to the new record can already
        // read it.
        runTask(world.container().read(sourceSecretsProvider)->writeAccountToken(account, QStringLiteral("acct")));
        runTask(world.container().notifier(sourceRecordsProvider)->putAccount(record));
        return record;
    }

    // The order of these members matters. The world keeps a pointer to the clock, so the clock is
    // built before it and destroyed after it; the engine comes after the world, so it goes away
    // before the container it was attached to.
    FakeClock clock;
    test::FakePlexAccountService service;
    test::FakePlexServer plex{QStringLiteral("m1")};
    test::FakeStashServer stash;
    test::FakeSourcesWorld world{&clock};
    QQmlEngine engine;
    // Exists for its side effect: the style is installed while the fixture is built, after the
    // engine and before the texts. The comma operator turns the call into a value for the member.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    QStringList went;
    int pops = 0;
};

// One model and one window go through the empty, refused, rejected and accepted states, so each
// step starts from the fields and the error the step before left behind.
TEST_F(PlexStashScreensTest, StashConnect) {
    StashConnectViewModel model(world.container(), std::nullopt);
    const QVariantMap props{{QStringLiteral("model"), QVariant::fromValue(&model)}};
    auto empty = show(QStringLiteral("StashConnectScreen.qml"), props, QStringLiteral("stash-connect"));
    EXPECT_EQ(empty.text(QStringLiteral("sources-title")), QStringLiteral("Connect Stash"));
    EXPECT_TRUE(spinUntil([&] { return empty.focused(QStringLiteral("stash-url-field")); }));
    EXPECT_EQ(empty.text(QStringLiteral("stash-connect-button")), QStringLiteral("Connect"));
    EXPECT_FALSE(empty.shown(QStringLiteral("stash-error")));

    // A key over plain http to a public host is refused before any request.
    const int before = stash.http().count("/graphql");
    model.setProperty("address", QStringLiteral("stash.example.com:9999"));
    model.setProperty("key", QStringLiteral("good"));
    model.connectServer();
    recapture(empty, QStringLiteral("stash-https-required"));
    EXPECT_TRUE(empty.text(QStringLiteral("stash-error")).startsWith(QStringLiteral("Use https://")));
    EXPECT_EQ(stash.http().count("/graphql"), before);

    // The fake's own address passes the check that stopped the public host, so this time it is the
    // server that turns the key down.
    model.setProperty("address", stash.origin());
    model.setProperty("key", QStringLiteral("bad"));
    model.connectServer();
    // One attempt at a time: the button is off until it ends.
    EXPECT_TRUE(model.busy());
    // Read without spinning: connectServer() returns with the attempt still running, and a turn of
    // the event loop here could let it end.
    EXPECT_FALSE(empty.find(QStringLiteral("stash-connect-button"))->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
    recapture(empty, QStringLiteral("stash-key-rejected"));
    EXPECT_TRUE(empty.text(QStringLiteral("stash-error")).startsWith(QStringLiteral("Stash rejected that API key.")));
    EXPECT_TRUE(empty.find(QStringLiteral("stash-connect-button"))->isEnabled());

    // Blanks around a pasted key don't count: " good " connects to a server whose key is "good".
    model.setProperty("key", QStringLiteral(" good "));
    model.connectServer();
    // The move to the new home is what is waited for, because the record read next has to be
    // stored by then.
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    const auto records = runTask(world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    // Compares the whole list, so a second navigation would fail the test as well.
    EXPECT_EQ(went, QStringList{sourceHomeLocation(records.front().sources().front().id())});

    // Again for the stored account: its address, never its key.
    StashConnectViewModel again(world.container(), records.front().account().id);
    EXPECT_EQ(again.property("address").toString(), QUrl(stash.origin()).toString());
    EXPECT_TRUE(again.property("key").toString().isEmpty());
}

// Follows the link flow from the code to the stored account. Constructing the model is enough to
// ask for a PIN; there is no separate call to start it.
TEST_F(PlexStashScreensTest, PlexSignIn) {
    PlexSignInViewModel model(world.container(), std::nullopt);
    const QVariantMap props{{QStringLiteral("model"), QVariant::fromValue(&model)}};
    // Waits before opening the screen, so the first capture already has the code in it.
    ASSERT_TRUE(spinUntil([&] { return model.stage() == QStringLiteral("waiting"); }));
    auto code = show(QStringLiteral("PlexSignInScreen.qml"), props, QStringLiteral("plex-code"));
    EXPECT_EQ(code.text(QStringLiteral("sources-title")), QStringLiteral("Sign in to Plex"));
    // The expected code is the letter C followed by the PIN's id, so id 7 would read "C7".
    EXPECT_EQ(code.text(QStringLiteral("plex-pin-code")), QStringLiteral("C%1").arg(service.lastPinId()));
    // Only the end is compared, so anything the button puts before these words doesn't matter.
    EXPECT_TRUE(code.text(QStringLiteral("plex-open-link")).endsWith(QStringLiteral("Open plex.tv/link")));
    EXPECT_TRUE(spinUntil([&] { return code.focused(QStringLiteral("plex-open-link")); }));

    service.link(service.lastPinId(), QStringLiteral("acct"));
    // link() changes only the fake service. The model hears of it at its next poll, which is due
    // on the fake clock, so a plain spinUntil() would not get there.
    ASSERT_TRUE(pollUntil([&] { return model.stage() == QStringLiteral("choosing"); }));
    recapture(code, QStringLiteral("plex-choosing"));
    EXPECT_TRUE(code.shown(QStringLiteral("plex-server-m1")));
    EXPECT_TRUE(spinUntil([&] { return code.focused(QStringLiteral("plex-server-m1")); }));
    // Both servers start ticked, the offline one too, hence 2.
    EXPECT_EQ(code.text(QStringLiteral("plex-add-servers")), QStringLiteral("Add 2 servers"));
    // f2 carries no "owned" flag and a false "presence", which give the two halves of the label.
    const QStringList cabin = test::shownTexts(code.find(QStringLiteral("plex-server-f2")));
    EXPECT_TRUE(cabin.contains(QStringLiteral("Shared with you · Offline"))) << cabin.join(u'|').toStdString();
    // Ticked servers go from m1 and f2 to f2 alone and then to none, which turns the button off.
    // Ticking m1 again leaves one, so the button comes back with the singular "server".
    model.toggle(QStringLiteral("m1"));
    model.toggle(QStringLiteral("f2"));
    test::settleScene();
    EXPECT_FALSE(code.find(QStringLiteral("plex-add-servers"))->isEnabled());
    model.toggle(QStringLiteral("m1"));
    test::settleScene();
    EXPECT_TRUE(code.find(QStringLiteral("plex-add-servers"))->isEnabled());
    EXPECT_EQ(code.text(QStringLiteral("plex-add-servers")), QStringLiteral("Add 1 server"));

    model.addServers();
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    const auto records = runTask(world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(went.last(), sourceHomeLocation(records.front().sources().front().id()));
}

// Server names as plex.tv lists them, with markup and control characters:
// the rows show them as written, on one line, and nothing fetches the
// picture the markup names.
TEST_F(PlexStashScreensTest, ServerNamesAreShownAsWritten) {
    // Listens on a free port chosen by the system, and that port goes into the markup. A
    // connection to it would mean the name was rendered as rich text and its picture fetched.
    QTcpServer lure;
    ASSERT_TRUE(lure.listen(QHostAddress::LocalHost));
    const QString marked =
        QStringLiteral("<img src=\"http://127.0.0.1:%1/server.png\"><b>Den</b>").arg(lure.serverPort());
    // A reference into the fake's own data, changed before the model asks for it. Index 0 is m1
    // and index 1 is f2, in the order SetUp() lists them.
    J& servers = service.resources[QStringLiteral("acct")];
    servers[0]["name"] = marked.toStdString();
    // U+202E would show the letters after it from right to left. The two direction marks have to
    // vanish and the run of ESC, BEL and newline has to leave one space, which gives "Cabnib in".
    servers[1]["name"] = QString::fromUtf16(u"Cab\u202Enib\u202C\u001B\u0007\nin").toStdString();
    PlexSignInViewModel model(world.container(), std::nullopt);
    const QVariantMap props{{QStringLiteral("model"), QVariant::fromValue(&model)}};
    ASSERT_TRUE(spinUntil([&] { return model.stage() == QStringLiteral("waiting"); }));
    auto code = show(QStringLiteral("PlexSignInScreen.qml"), props, QStringLiteral("plex-hostile-names"));
    service.link(service.lastPinId(), QStringLiteral("acct"));
    ASSERT_TRUE(pollUntil([&] { return model.stage() == QStringLiteral("choosing"); }));
    // The key press below goes to whatever has the focus, so the row must have it first.
    ASSERT_TRUE(spinUntil([&] { return code.focused(QStringLiteral("plex-server-m1")); }));
    // Space unticks the focused server, as a user does.
    QTest::keyClick(code.view.get(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return code.text(QStringLiteral("plex-add-servers")) == QStringLiteral("Add 1 server"); }));
    recapture(code, QStringLiteral("plex-hostile-names"));
    const QStringList den = test::shownTexts(code.find(QStringLiteral("plex-server-m1")));
    EXPECT_TRUE(den.contains(marked)) << den.join(u'|').toStdString();
    const QStringList cabin = test::shownTexts(code.find(QStringLiteral("plex-server-f2")));
    EXPECT_TRUE(cabin.contains(QStringLiteral("Cabnib in"))) << cabin.join(u'|').toStdString();
    for (QQuickItem* row : {code.find(QStringLiteral("plex-server-m1")), code.find(QStringLiteral("plex-server-f2"))}) {
        // Starts with the row itself and collects everything beneath it. Inside this loop the name
        // hides the fixture's own `texts`.
        std::vector<QQuickItem*> texts{row};
        // The vector grows while it is walked, which visits the tree level by level. An index is
        // used because push_back may move the elements and leave an iterator dangling.
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (QQuickItem* child : texts[i]->childItems()) texts.push_back(child);
        // 0 is Text.PlainText. The default, AutoText, would take a name with tags in it for rich
        // text. Hidden items are passed over.
        for (QQuickItem* text : texts)
            if (text->inherits("QQuickText") && text->isVisible())
                EXPECT_EQ(text->property("textFormat").toInt(), 0) << text->property("text").toString().toStdString();
    }
    // Running into the timeout is the result wanted here, so a passing run spends these 300 ms of
    // real time.
    EXPECT_FALSE(lure.waitForNewConnection(300));
}

TEST_F(PlexStashScreensTest, PlexSignInFailed) {
    // Linking still succeeds for this account, but the list of servers comes back empty, and that
    // is what ends the sign-in as failed.
    service.resources[QStringLiteral("acct")] = J::array();
    // Approves the PIN from inside the fake, so the test itself has no linking step.
    service.linkHook = [this](qint64 id, const QString&) { service.link(id, QStringLiteral("acct")); };
    PlexSignInViewModel model(world.container(), std::nullopt);
    // The screen is opened only after the failure, so this also covers where the focus starts when
    // a screen opens straight into that state.
    ASSERT_TRUE(pollUntil([&] { return model.stage() == QStringLiteral("failed"); }));
    const QVariantMap props{{QStringLiteral("model"), QVariant::fromValue(&model)}};
    auto failed = show(QStringLiteral("PlexSignInScreen.qml"), props, QStringLiteral("plex-failed"));
    EXPECT_EQ(failed.text(QStringLiteral("plex-error")), QStringLiteral("This Plex account has no servers."));
    EXPECT_TRUE(spinUntil([&] { return failed.focused(QStringLiteral("plex-try-again")); }));
    EXPECT_EQ(failed.text(QStringLiteral("plex-try-again")), QStringLiteral("Try again"));
}

TEST_F(PlexStashScreensTest, PinDialogByKeyboard) {
    PlexPinEntry entry;
    QStringList sent;
    // Stands in for the server's check: no value accepts the PIN, a text is the error to show. The
    // PIN is taken by value so that the coroutine keeps its own copy, and each one tried is noted
    // in `sent`.
    PlexPinEntry::Check check = [&sent](QString pin) -> QCoro::Task<std::optional<QString>> {
        sent << pin;
        if (pin == u"4321") co_return std::nullopt;
        co_return QStringLiteral("Wrong PIN.");
    };
    entry.begin(QStringLiteral("Kid"), check);
    QSignalSpy finished(&entry, &PlexPinEntry::finished);

    // The dialog needs an item in a window to open over, so a small host holds it and hands it out
    // through the alias `dialog`.
    QQmlComponent host(&engine);
    host.setData("import QtQuick\nimport Tavro.Sources\nItem { width: 480; height: 520\n"
                 "  property alias dialog: d\n  PlexPinDialog { id: d } }",
                 QUrl(QStringLiteral("qrc:/tavro/sources/pin_host.qml")));
    SignInShot s;
    s.view = std::make_unique<QQuickView>(&engine, nullptr);
    s.view->resize(480, 520);
    std::unique_ptr<QObject> root(host.create());
    ASSERT_TRUE(root) << host.errorString().toStdString();
    // The view takes over the root item, hence release(). The component is declared before the
    // shot and so outlives the view that uses it.
    s.view->setContent(QUrl(), &host, root.release());
    s.view->show();
    s.view->requestActivate();
    // Key clicks reach the focused item only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    QObject* dialog = s.view->rootObject()->property("dialog").value<QObject*>();
    // A QML function with untyped parameters takes them as QVariant, so the pointer is wrapped
    // once more.
    QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, QVariant::fromValue(&entry)));
    ASSERT_TRUE(spinUntil([&] { return s.focused(QStringLiteral("plex-pin-key-1")); }));
    recapture(s, QStringLiteral("plex-pin-empty"));
    EXPECT_TRUE(s.shown(QStringLiteral("plex-pin-dot-0")));

    // Backspace with nothing entered is taken and does nothing.
    QTest::keyClick(s.view.get(), Qt::Key_Backspace);
    // Digits from the keypad and from the main row count alike. 1, 2 and Backspace leave one
    // digit, and three more make 1111, which is sent on the fourth digit without a key to confirm
    // it.
    QTest::keyClick(s.view.get(), Qt::Key_1, Qt::KeypadModifier);
    QTest::keyClick(s.view.get(), Qt::Key_2);
    QTest::keyClick(s.view.get(), Qt::Key_Backspace);
    EXPECT_EQ(entry.entered(), 1);
    QTest::keyClick(s.view.get(), Qt::Key_1);
    QTest::keyClick(s.view.get(), Qt::Key_1, Qt::KeypadModifier);
    QTest::keyClick(s.view.get(), Qt::Key_1);
    ASSERT_TRUE(spinUntil([&] { return !entry.error().isEmpty(); }));
    EXPECT_EQ(sent, QStringList{QStringLiteral("1111")});
    // A refused PIN is cleared, so the next try starts from the first digit.
    EXPECT_EQ(entry.entered(), 0);
    recapture(s, QStringLiteral("plex-pin-error"));
    EXPECT_EQ(s.text(QStringLiteral("plex-pin-error")), QStringLiteral("Wrong PIN."));

    // 4321 is the one PIN the check accepts. No reset is needed between the tries, and `finished`
    // must come once, carrying true.
    for (const auto key : {Qt::Key_4, Qt::Key_3, Qt::Key_2, Qt::Key_1}) QTest::keyClick(s.view.get(), key, Qt::KeypadModifier);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.first().value(0).toBool());
    // A fifth key after the PIN went does nothing.
    EXPECT_FALSE(entry.pressKey(Qt::Key_A, QStringLiteral("a")));
}

// Takes the sheet through three answers of the service, with a new model and a new window for
// each.
TEST_F(PlexStashScreensTest, HomeSheetStates) {
    const SourceAccountRecord record = storedPlexAccount();
    struct Row {
        std::optional<J> users;
        const char* state;
        const char* shot;
    };
    // Two users, then an empty array, then an object where a list of users is expected, which has
    // to end as an error and not as an empty list.
    const std::vector<Row> rows{
        {J::array({J{{"uuid", "adm"}, {"title", "Ann"}, {"admin", true}}, J{{"uuid", "kid1"}, {"title", "éva"}, {"protected", true}}}),
         "rows", "plex-home-rows"},
        {J::array(), "empty", "plex-home-empty"},
        {J{{"bad", true}}, "error", "plex-home-error"},
    };
    for (const auto& row : rows) {
        // Set before the model is made, because the model starts loading on construction.
        service.homeUsers = row.users;
        PlexHomeSheetModel model(world.container(), record.account().id);
        ASSERT_TRUE(spinUntil([&] { return model.state() != QStringLiteral("loading"); }));
        EXPECT_EQ(model.state(), QString::fromLatin1(row.state));
        const QVariantMap props{{QStringLiteral("model"), QVariant::fromValue(&model)}};
        auto s = show(QStringLiteral("PlexHomeSheetBody.qml"), props, QString::fromLatin1(row.shot), QSize(480, 400));
        EXPECT_TRUE(test::shownTexts(s.view->rootObject()).contains(QStringLiteral("Switch user")));
        if (model.state() == u"rows") {
            // The service calls the admin "adm", but the row carries "owner", the id the stored
            // account uses for that user. A row named after "adm" would not match the stored
            // profile.
            EXPECT_TRUE(s.shown(QStringLiteral("plex-home-user-owner")));
            EXPECT_TRUE(s.shown(QStringLiteral("plex-home-user-kid1")));
            EXPECT_TRUE(s.find(QStringLiteral("plex-home-user-owner"))->property("highlighted").toBool());
            // The tile shows the capital of the first letter, also for a letter outside ASCII:
            // "éva" gives "É".
            EXPECT_TRUE(test::shownTexts(s.find(QStringLiteral("plex-home-user-kid1"))).contains(QStringLiteral("É")));
        } else {
            EXPECT_TRUE(s.shown(model.state() == u"empty" ? QStringLiteral("plex-home-empty") : QStringLiteral("plex-home-error")));
        }
    }
    // A user without a name still gets something to show.
    EXPECT_EQ(plexUserInitial(QString()), QStringLiteral("?"));
    // Here the accent is a code point of its own after the "e". The initial has to keep both;
    // taking just the first QChar would lose the accent.
    EXPECT_EQ(plexUserInitial(QStringLiteral("e\u0301va")), QStringLiteral("E\u0301"));
}

}  // namespace
}  // namespace tavro
