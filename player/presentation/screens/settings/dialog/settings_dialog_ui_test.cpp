// The settings dialog in the whole application: one dialog on the root
// navigator, re-targeted by later openers; its size in the window; each
// category, the compact layout, a pushed page and preferences that failed to
// load as pictures with their texts
// (<build>/ui-captures/settings-dialog/); Escape pops a pushed page, then
// closes; a pushed page survives category switches; a "devices" request pops
// back to the hub; the dialog opened again after closing; the sidebar by
// Tab, Enter and Space.
#include "player/core/navigation/navigator.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_test_window.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/presentation/screens/settings/sections/settings_controller.h"
#include "tests/support/fresh_app.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

using test::spinUntil;

QString q(const char* text) { return QString::fromUtf8(text); }

// The application as a fresh user starts it, shared by the tests.
class SettingsDialogUi : public ::testing::Test, protected test::SettingsDialogWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.loaded);
        window = qobject_cast<QQuickWindow*>(app.engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return named(q("add-source-screen")) != nullptr; }));
        container = ProviderScope::of(window->contentItem());
        ASSERT_NE(container, nullptr);
    }
    void TearDown() override {
        // Every test leaves the dialog closed.
        if (SettingsDialogScope* state = scope()) state->close();
        spinUntil([] { return SettingsSlots::openDialog() == nullptr; });
    }

    SettingsDialogController* controller() const { return SettingsSlots::openDialog(); }
    Navigator* connections() const { return scope() ? scope()->navigatorFor(q("connections")) : nullptr; }
    void key(Qt::Key which) { QTest::keyClick(window, which); }
    void settle() { QTest::qWait(300); }

    // The window's picture and texts as `name`.
    QStringList capture(const QString& name) {
        settle();
        const QImage image = window->grabWindow();
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/settings-dialog");
        QDir().mkpath(dir);
        image.save(dir + u'/' + name + QStringLiteral(".png"));
        QStringList texts = test::shownTexts(named(q("settings-dialog")));
        QFile dump(dir + u'/' + name + QStringLiteral(".txt"));
        if (dump.open(QIODevice::WriteOnly)) dump.write(texts.join(u'\n').toUtf8());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << name.toStdString();
        return texts;
    }

    test::FreshApp& app = test::FreshApp::start();
};

TEST_F(SettingsDialogUi, OneDialogSizedByTheWindowWithEveryCategory) {
    window->resize(2000, 1200);
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    QQuickItem* content = named(q("settings-dialog"));
    ASSERT_TRUE(spinUntil([&] { return content->width() == 880 && content->height() == 600; }))
        << content->width() << " x " << content->height();
    QPointer<SettingsDialogController> first = controller();

    // Another opener switches the open dialog; there is still one.
    test::startTask(openSettings(*container, SettingsCategory::about));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-root-about")); }));
    EXPECT_EQ(controller(), first.data());

    window->resize(1280, 800);
    const struct {
        const char* category;
        const char* text;
        const char* body = nullptr;
    } categories[] = {
        {"connections", "Add a server"},
        // The pane holds the backup section (in this run without a relay
        // service, which it says).
        {"backup", "An encrypted backup of your servers and settings.",
         "This build has no relay service, so backups on the Tavro relay can't be used here."},
        {"playback", "How titles play on this device."},
        {"appearance", "The look of Tavro on this device."},
        {"diagnostics", "Connection details and logs for troubleshooting."},
        {"about", "Version and updates."},
    };
    for (const auto& c : categories) {
        QMetaObject::invokeMethod(named(q("settings-category-") + q(c.category)), "clicked");
        ASSERT_TRUE(spinUntil([&] { return controller()->categoryName() == q(c.category); })) << c.category;
        const QStringList texts = capture(q("category-") + q(c.category));
        EXPECT_TRUE(texts.contains(q(c.text))) << c.category << ": " << texts.join(u'|').toStdString();
        if (c.body) EXPECT_TRUE(texts.contains(q(c.body))) << c.category << ": " << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(q("Servers & devices"))) << "the sidebar";
    }

    // Compact below 640 wide: badges only, no inset.
    window->resize(639, 700);
    ASSERT_TRUE(spinUntil([&] { return !shown(q("settings-category-label-about")); }));
    ASSERT_TRUE(spinUntil([&] { return content->width() == 639; })) << content->width();
    capture(q("compact"));
    window->resize(640, 420);
    EXPECT_TRUE(spinUntil([&] { return shown(q("settings-category-label-about")) && content->width() == 592; }));
    window->resize(1280, 800);
}

TEST_F(SettingsDialogUi, PreferencesThatFailedToLoadOfferARetry) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::playback));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-root-playback")) && shown(q("default-quality-row")); }));
    // The record the playback pane shows could not be read (a locked store):
    // its rows wait for one, the retry row offers to read it again.
    auto controller = container->notifier(settingsControllerProvider);
    controller->setState(AsyncValue<UserSettings>::error(std::make_exception_ptr(std::runtime_error("locked"))));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-retry-row")); }));
    EXPECT_LT(named(q("default-quality-row"))->opacity(), 1);
    const QStringList texts = capture(q("preferences-failed"));
    EXPECT_TRUE(texts.contains(q("Couldn't load preferences"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(q("Your other settings still work."))) << texts.join(u'|').toStdString();

    // The retry row reads the record again.
    QMetaObject::invokeMethod(named(q("settings-retry-row")), "activated");
    EXPECT_TRUE(spinUntil([&] { return !shown(q("settings-retry-row")); }));
    EXPECT_TRUE(spinUntil([&] { return named(q("default-quality-row"))->opacity() == 1; }));
}

TEST_F(SettingsDialogUi, EscapePopsThePushedPageThenCloses) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    ASSERT_TRUE(scope()->pushInstance(SourceId{q("tavro:nobody:gone")}));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-instance-page")) && shown(q("settings-dialog-back")); }));
    const QStringList texts = capture(q("pushed-page"));
    EXPECT_TRUE(texts.contains(q("This server is no longer saved."))) << texts.join(u'|').toStdString();

    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return connections()->depth() == 1; }));
    EXPECT_TRUE(shown(q("settings-dialog"))) << "the first Escape only pops";
    EXPECT_TRUE(spinUntil([&] { return !shown(q("settings-dialog-back")); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([] { return SettingsSlots::openDialog() == nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return !shown(q("settings-dialog")); }));
}

TEST_F(SettingsDialogUi, APushedPageSurvivesCategorySwitchesAndADevicesRequestPopsToTheHub) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    ASSERT_TRUE(scope()->pushAccount(q("a1")));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-account-page")); }));
    scope()->select(q("diagnostics"));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-root-diagnostics")); }));
    EXPECT_FALSE(shown(q("settings-account-page")));
    scope()->select(q("connections"));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-account-page")); })) << "kept while hidden";
    EXPECT_EQ(connections()->depth(), 2);

    // From elsewhere: the devices of the hub, while the account page and
    // another category show.
    scope()->select(q("about"));
    QQuickItem* hub = named(q("settings-connections-hub"));
    ASSERT_NE(hub, nullptr);
    QSignalSpy changed(hub, SIGNAL(sectionChanged()));
    ASSERT_TRUE(openSettingsForRoute(*container, q("/settings/paired-devices")));
    ASSERT_TRUE(spinUntil([&] { return changed.count() >= 2; })) << "the hub sees the name for one frame";
    EXPECT_EQ(controller()->categoryName(), q("connections"));
    EXPECT_EQ(connections()->depth(), 1);
    EXPECT_EQ(hub->property("section").toString(), QString());
    // The same request again reveals again.
    ASSERT_TRUE(openSettingsForRoute(*container, q("/settings/paired-devices")));
    EXPECT_TRUE(spinUntil([&] { return changed.count() >= 4; }));
}

// The dialog is kept after it closes: the next opening shows the same one,
// on the category it asks for, every pane on its first page; the connections
// pane stays built, the others are built anew (they read what they show once
// per visit).
TEST_F(SettingsDialogUi, AReopenedDialogStartsOverOnTheAskedCategory) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    QPointer<SettingsDialogScope> state = scope();
    QPointer<QQuickItem> hub = named(q("settings-connections-hub"));
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(scope()->pushAccount(q("a1")));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-account-page")); }));
    scope()->select(q("about"));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-root-about")); }));
    QPointer<QQuickItem> about = named(q("settings-root-about"));
    scope()->close();
    ASSERT_TRUE(spinUntil([] { return SettingsSlots::openDialog() == nullptr; }));
    // (Items are let go with deleteLater, which the application's event loop runs.)
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !about;
    })) << "the about page is let go";
    ASSERT_TRUE(state) << "the dialog is kept";

    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    EXPECT_EQ(scope(), state.data());
    EXPECT_EQ(controller()->categoryName(), q("connections"));
    EXPECT_EQ(connections()->depth(), 1);
    EXPECT_EQ(named(q("settings-connections-hub")), hub.data()) << "the connections pane is kept";
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !shown(q("settings-account-page"));
    }));
    scope()->select(q("about"));
    ASSERT_TRUE(spinUntil([&] { return shown(q("settings-root-about")); }));
    EXPECT_NE(named(q("settings-root-about")), nullptr);
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([] { return SettingsSlots::openDialog() == nullptr; })) << "Escape on a first page closes";
}

TEST_F(SettingsDialogUi, TheSidebarByKeyboard) {
    ASSERT_NO_FATAL_FAILURE(open(SettingsCategory::connections));
    // Tab reaches the categories; Enter and Space choose one.
    QQuickItem* backup = named(q("settings-category-backup"));
    QQuickItem* playback = named(q("settings-category-playback"));
    ASSERT_TRUE(spinUntil([&] {
        if (window->activeFocusItem() == backup) return true;
        key(Qt::Key_Tab);
        return false;
    }, std::chrono::seconds(20)))
        << "Tab reaches the sidebar";
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return controller()->categoryName() == q("backup"); }));
    backup->forceActiveFocus();
    key(Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), playback);
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return controller()->categoryName() == q("playback"); }));
    EXPECT_TRUE(shown(q("settings-root-playback")));
}

}  // namespace
}  // namespace tavro
