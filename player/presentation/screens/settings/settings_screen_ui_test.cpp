// The settings screen in the whole application (its own start-up and secret
// store) under Xvfb, in a private gnome-keyring: the screen at 1280 and 599
// wide, and rows that store what the user changes, read back with
// secret-tool: turning off "Skip commercials", a default quality of 720p,
// and Português (Brasil), after which the screen's texts and the shell's
// navigation (sidebar, bottom navigation) are Portuguese;
// through all of it no settings layout loops.
// The run is a process of its own, inside dbus-run-session and xvfb-run.
#include "player/core/router/app_router.h"
#include "player/presentation/app_entry.h"

#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/running_app.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QHash>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

constexpr auto kDeadline = 60s;

TEST(SettingsScreen, RowsStoreInAKeyring) {
    if (auto missing = test::missingKeyringWindowTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runWindowTestInKeyring(q("InsideSettings"), QSize(1280, 900), 280s), 0);
}

// The text the keyring holds for one setting.
QString stored(const char* key) {
    return test::secretTool({q("lookup"), q("server"), q("Tavro Player"), q("user"), q(key)}).trimmed();
}

class InsideSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::insideKeyringWindowRun())
            GTEST_SKIP() << "runs inside the session SettingsScreen starts";
        AppEntry::installLogSink();
        QCoreApplication::setOrganizationName(q("tavro"));
        QCoreApplication::setApplicationName(q("tavro_player"));
        QCoreApplication::setApplicationVersion(q("3.1.4"));
        application = AppEntry::createApplication(argc, argv);

        keyring = std::make_unique<test::PrivateKeyring>();
        if (auto failure = keyring->start()) FAIL() << failure->toStdString();
        qputenv("TAVRO_START_LOCATION", "/settings");
        // A folder of this computer as the source: nothing to sign in to.
        ASSERT_TRUE(library.isValid());
        ASSERT_TRUE(test::runDevtool(
            {q("put-folder"), qEnvironmentVariable("XDG_DATA_HOME") + q("/tavro/tavro_player"), library.path()}));
        app = std::make_unique<test::RunningApp>();
        if (auto failure = app->start()) FAIL() << failure->toStdString();
        app->window()->resize(1280, 900);
        ASSERT_TRUE(test::spinUntil([&] { return app->window()->width() == 1280; }, kDeadline));
        ASSERT_TRUE(app->waitShown(q("settings-screen"))) << app->describe();
        // The preferences have loaded once the quality row shows its value.
        ASSERT_TRUE(test::spinUntil([&] { return app->showsText(q("Auto")); }, kDeadline)) << app->describe();
    }
    void TearDown() override { app.reset(); }

    // The label a navigation entry shows; empty when it is not shown.
    QString label(const char* name) const {
        QQuickItem* item = app->shown(q(name));
        return item ? item->property("label").toString() : QString();
    }

    // The column's distance from the list's left edge.
    qreal sidePadding() const {
        QQuickItem* column = app->shown(q("settings-column"));
        QQuickItem* scroll = app->shown(q("settings-scroll"));
        if (!column || !scroll) return -1;
        return column->mapToItem(scroll, QPointF(0, 0)).x();
    }

    int argc = 1;
    char name[24] = "settings_screen_ui_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<test::PrivateKeyring> keyring;
    QTemporaryDir library;
    std::unique_ptr<test::RunningApp> app;
    QHash<QString, QString> english;
};

TEST_F(InsideSettings, ChangesAreStoredAndShown) {
    // The settings' layouts settle through every change below, the hidden
    // rows' among them (a new language re-lays them out too).
    QStringList loops;
    QObject::connect(qmlEngine(app->window()), &QQmlEngine::warnings, app->window(),
                     [&](const QList<QQmlError>& warnings) {
                         for (const QQmlError& warning : warnings)
                             if (warning.url().path().contains(q("/Tavro/Settings")) &&
                                 warning.description().contains(q(" loop ")))
                                 loops << warning.toString();
                     });
    const QString folder = q("settings");
    // No relay service in this run: the backup section says so.
    app->shoot(folder, q("settings-1280"),
               {q("Settings"), q("Signed in"), q("Servers & devices"), q("BACKUP & SYNC"),
                q("This build has no relay service, so backups on the Tavro relay can't be used here."), q("Video"),
                q("Default quality"), q("Auto")});
    // The column is centred, at most 660 wide.
    EXPECT_NEAR(app->shown(q("settings-column"))->width(), 660, 1);
    EXPECT_NEAR(sidePadding(), (app->shown(q("settings-scroll"))->width() - 660) / 2, 1);

    // Before the keyboard walks the column (its row stays in view): a
    // backup request scrolls the backup section into view after the frame;
    // the same request again does not, a new one does.
    QQuickItem* scroll = app->shown(q("settings-scroll"));
    auto go = [&](const char* location) { app->container().read(appRouterProvider)->go(q(location)); };
    const qreal slot = app->shown(q("settings-backup-reveal"))
                           ->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF(0, 0))
                           .y();
    ASSERT_GT(slot, 100);
    scroll->setProperty("contentY", 0);
    go("/settings?section=backup&request=1");
    EXPECT_TRUE(test::spinUntil([&] { return std::abs(scroll->property("contentY").toReal() - slot) < 2; }, kDeadline))
        << scroll->property("contentY").toReal() << " of " << slot;
    test::RunningApp::settle(400);  // the scroll's last frames
    scroll->setProperty("contentY", 0);
    go("/settings?section=backup&request=1");
    test::RunningApp::settle(600);
    EXPECT_EQ(scroll->property("contentY").toReal(), 0) << "the same request again";
    go("/settings?section=backup&request=2");
    EXPECT_TRUE(test::spinUntil([&] { return std::abs(scroll->property("contentY").toReal() - slot) < 2; }, kDeadline));

    // The sidebar's rows as English built them.
    for (const char* row : {"sidebar-row-home", "sidebar-row-settings"}) english[q(row)] = label(row);
    EXPECT_EQ(english.value(q("sidebar-row-home")), q("Home"));

    ASSERT_TRUE(app->tabTo(q("auto-skip-commercials-switch"))) << app->describe();
    app->key(Qt::Key_Space);
    EXPECT_TRUE(test::spinUntil([&] { return stored("auto_skip_commercials") == q("false"); }, kDeadline));

    ASSERT_TRUE(app->tabTo(q("default-quality-row"))) << app->describe();
    app->key(Qt::Key_Return);
    ASSERT_TRUE(app->waitShown(q("quality-rung-720p"))) << app->describe();
    ASSERT_TRUE(app->click(q("quality-rung-720p")));
    EXPECT_TRUE(test::spinUntil([&] { return stored("default_quality") == q("720p"); }, kDeadline));
    EXPECT_TRUE(test::spinUntil([&] { return app->showsText(q("720p")); }, kDeadline)) << app->describe();

    ASSERT_TRUE(app->tabTo(q("language-row"))) << app->describe();
    app->key(Qt::Key_Return);
    ASSERT_TRUE(app->waitShown(q("language-option-pt-BR"))) << app->describe();
    ASSERT_TRUE(app->click(q("language-option-pt-BR")));
    EXPECT_TRUE(test::spinUntil([&] { return stored("interface_locale") == q("pt-BR"); }, kDeadline));
    EXPECT_TRUE(test::spinUntil([&] { return app->showsText(q("Configurações")); }, kDeadline)) << app->describe();
    // The shell's navigation, built before the change, follows it too.
    for (const char* row : {"sidebar-row-home", "sidebar-row-settings"})
        EXPECT_TRUE(test::spinUntil([&] { return label(row) != english.value(q(row)); }, kDeadline))
            << row << " still reads " << label(row).toStdString();
    EXPECT_EQ(label("sidebar-row-home"), q("Início"));
    EXPECT_EQ(label("sidebar-row-settings"), q("Configurações"));
    app->shoot(folder, q("settings-pt-BR"), {q("Português (Brasil)")});

    // Further down, the keyboard's row in view: Manage, with how the active
    // source (a folder here) is reached.
    ASSERT_TRUE(app->tabTo(q("settings-diagnostics-row"))) << app->describe();
    app->shoot(folder, q("settings-manage"), {q("Diagnóstico"), q("Arquivos neste dispositivo")});
    // Diagnostics opens over the shell; Escape comes back.
    app->key(Qt::Key_Return);
    ASSERT_TRUE(app->waitShown(q("diagnostics-screen"))) << app->describe();
    app->key(Qt::Key_Escape);
    ASSERT_TRUE(app->waitGone(q("diagnostics-screen"))) << app->describe();
    ASSERT_TRUE(app->waitShown(q("settings-screen"))) << app->describe();
    ASSERT_TRUE(app->tabTo(q("remote-control-enabled-switch"))) << app->describe();
    app->shoot(folder, q("settings-end"), {q("Permitir que este dispositivo seja controlado")});

    // Narrow: the side padding drops from 26 to 14 below a 600 wide window.
    app->window()->resize(599, 900);
    ASSERT_TRUE(test::spinUntil([&] { return app->window()->width() == 599; }, kDeadline)) << app->window()->width();
    test::RunningApp::settle(200);
    EXPECT_NEAR(sidePadding(), 14, 1);
    // The bottom navigation, shown only now, speaks Portuguese too.
    ASSERT_TRUE(app->waitShown(q("bottom-nav-home"))) << app->describe();
    EXPECT_EQ(label("bottom-nav-home"), q("Início"));
    EXPECT_EQ(label("bottom-nav-settings"), q("Configurações"));
    app->shoot(folder, q("settings-599"), {q("Configurações"), q("Início")});
    EXPECT_TRUE(loops.isEmpty()) << loops.join(u'\n').toStdString();
}

}  // namespace
}  // namespace tavro
