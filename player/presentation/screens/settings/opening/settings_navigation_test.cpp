// Which locations are the settings', opening the dialog on the root
// navigator and re-targeting the open one, routing where the dialog is not
// used, the router's settings navigation by its top location, and the
// dialog's geometry.
#include "player/core/router/app_router.h"
#include "player/core/router/route_table.h"
#include "player/core/navigation/navigator.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Coroutines resumed by one event can post further events, so a single pass may not reach the end
// of a chain; the five passes handle what is pending without waiting for new events.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Near misses give no category: a trailing slash, "/settingsx", an unknown section such as
// "backups", or a section on "/sources/manage". The request number after section=backup does not
// change the category.
TEST(SettingsLocations, CategoryOfEachLocation) {
    const struct {
        const char* location;
        std::optional<SettingsCategory> category;
    } cases[] = {
        {"/settings", SettingsCategory::connections},
        {"/settings?section=backup&request=17", SettingsCategory::backup},
        {"/settings?section=backups", std::nullopt},
        {"/settings?section=devices", std::nullopt},
        {"/sources/manage", SettingsCategory::connections},
        {"/settings/paired-devices", SettingsCategory::connections},
        {"/settings/diagnostics", SettingsCategory::diagnostics},
        {"/settings/", std::nullopt},
        {"/sources/manage?section=devices", std::nullopt},
        {"/sources/manage/", std::nullopt},
        {"/settingsx", std::nullopt},
        {"/downloads", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsCategoryFor(q(c.location)), c.category) << c.location;

    const QString first = backupRequestLocation();
    const QString second = backupRequestLocation();
    EXPECT_TRUE(first.startsWith(q("/settings?section=backup&request="))) << first.toStdString();
    EXPECT_NE(first, second) << "a repeated request reveals the section again";
    // The query comes back as it was written, with its parameter order kept, and a location
    // without one gives nothing.
    EXPECT_EQ(backupRequestOf(q("/settings?request=5&section=backup")), q("request=5&section=backup"));
    EXPECT_EQ(backupRequestOf(q("/settings")), std::nullopt);
    EXPECT_EQ(addServerLocation(), q("/sources/add"));
    EXPECT_EQ(addServerLocation(SourceKind::jellyfin), q("/sources/add/jellyfin"));
}

// For 639 × 800 the width is under 640, so the inset is 0 and only the height is capped, to 600.
// 640 × 420 sits exactly on both limits and is not compact: 640 - 48 = 592 and 420 - 48 = 372. A
// height of 419 alone makes a window compact, yet its width is still capped at 880.
TEST(SettingsDialogGeometry, CompactBelowTheLimitsAndCapped) {
    const struct {
        QSizeF window;
        SettingsDialogGeometry expected;
    } cases[] = {
        {{639, 800}, {true, 0, 0, {639, 600}}},
        {{640, 420}, {false, 24, 18, {592, 372}}},
        {{1000, 419}, {true, 0, 0, {880, 419}}},
        {{2000, 1200}, {false, 24, 18, {880, 600}}},
        {{700, 500}, {false, 24, 18, {652, 452}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsDialogGeometry(c.window), c.expected) << c.window.width() << " x " << c.window.height();
}

// Each test gets its own router, while the dialog slot and the kept dialog are process-wide and
// outlive a fixture.
class Opening : public ::testing::Test {
protected:
    Opening() {
        AppRouter::Config config;
        config.routes = appRoutes({});
        router = std::make_shared<AppRouter>(config);
        router->mount();
    }
    ~Opening() override {
        // A dialog left open is closed with its route.
        while (router->rootNavigator()->canPop()) router->rootNavigator()->pop();
        // Popping finishes the dialog's route, which resumes the openSettings() coroutine waiting
        // on it; settling lets that coroutine empty the process-wide slot before the next test
        // looks at it.
        settle();
    }
    // Both providers are overridden, so openSettings() reads the wanted dialog switch and reaches
    // the fixture's router.
    ProviderContainer make(bool dialogEnabled) {
        return ProviderContainer({settingsDialogEnabledProvider.overrideWithValue(dialogEnabled),
                                  appRouterProvider.overrideWithValue(router)});
    }
    QList<NavRoute*> dialogs() const {
        QList<NavRoute*> out;
        for (NavRoute* route : router->rootNavigator()->routes())
            if (route->isPopup() && route->name() == QLatin1String(settingsDialogRouteName)) out << route;
        return out;
    }

    std::shared_ptr<AppRouter> router;
};

TEST_F(Opening, OneDialogOpensAndIsRetargetedThenClosesWithItsController) {
    ProviderContainer container = make(true);
    // A location with no category is refused before any coroutine starts, so no popup route
    // appears.
    EXPECT_FALSE(openSettingsForRoute(container, q("/sources/manage?section=devices")));
    EXPECT_FALSE(openSettingsForRoute(container, q("/settings/")));
    EXPECT_TRUE(dialogs().isEmpty());

    // Read before opening, because the dialog is handed the location the router had at that
    // moment.
    const QString openedFrom = router->location();
    ASSERT_TRUE(openSettingsForRoute(container, q("/settings/paired-devices")));
    settle();
    ASSERT_EQ(dialogs().size(), 1);
    // A guarded pointer, since closing the dialog schedules the controller's deletion while the
    // test still refers to it.
    QPointer<SettingsDialogController> controller = SettingsSlots::openDialog();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->category(), SettingsCategory::connections);
    EXPECT_EQ(controller->sectionRequest(), q("devices"));
    EXPECT_EQ(dialogs()[0]->arguments().value(q("openedFrom")).toString(), openedFrom);

    // Another opener re-targets the open dialog.
    ASSERT_TRUE(openSettingsForRoute(container, q("/settings/diagnostics")));
    settle();
    EXPECT_EQ(controller->category(), SettingsCategory::diagnostics);
    {
        // With a controller in the slot the coroutine returns without waiting for a route to
        // finish, so its task is ready although the dialog stays open.
        auto task = openSettings(container, SettingsCategory::about);
        settle();
        EXPECT_TRUE(task.isReady()) << "re-targeting ends at once";
    }
    EXPECT_EQ(controller->category(), SettingsCategory::about);
    EXPECT_EQ(dialogs().size(), 1) << "no second dialog";
    ASSERT_TRUE(openSettingsForRoute(container, q("/settings?section=backup&request=3")));
    settle();
    EXPECT_EQ(controller->category(), SettingsCategory::backup);

    // Closing the dialog empties the slot and disposes its controller.
    EXPECT_TRUE(router->rootNavigator()->pop());
    settle();
    EXPECT_EQ(SettingsSlots::openDialog(), nullptr);
    // Deletion is deferred, so after settling the controller may be gone or still exist; if it
    // exists it must be disposed.
    EXPECT_TRUE(!controller || controller->isDisposed());
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(Opening, WithoutTheDialogSettingsAreRouted) {
    ProviderContainer container = make(false);
    // Even a valid settings location is refused here, as openSettingsForRoute() starts nothing
    // while the dialog is disabled.
    EXPECT_FALSE(openSettingsForRoute(container, q("/settings"))) << "the caller routes";
    const struct {
        SettingsCategory category;
        std::optional<QString> section;
        const char* location;
    } cases[] = {
        {SettingsCategory::about, std::nullopt, "/settings"},
        {SettingsCategory::diagnostics, std::nullopt, "/settings/diagnostics"},
        {SettingsCategory::connections, q("devices"), "/sources/manage?section=devices"},
        {SettingsCategory::connections, std::nullopt, "/sources/manage"},
    };
    // The rows share one router: "/settings" is reached with go(), the others are pushed, and
    // location() gives the newest in either case.
    for (const auto& c : cases) {
        auto task = openSettings(container, c.category, c.section);
        settle();
        EXPECT_TRUE(task.isReady());
        EXPECT_EQ(router->location(), q(c.location)) << toName(c.category).toStdString();
    }
    // The backup location carries a fresh request number, so only its prefix can be compared.
    auto backup = openSettings(container, SettingsCategory::backup);
    settle();
    EXPECT_TRUE(router->location().startsWith(q("/settings?section=backup&request=")));
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_EQ(SettingsSlots::openDialog(), nullptr);
}

TEST_F(Opening, TheHostMenuGoesThroughTheShellOnly) {
    ProviderContainer container = make(true);
    // No shell registered: the command for a settings location is dropped,
    // any other goes to the router.
    QStringList routed;
    const auto navigate = [&routed](const QString& location) { routed << location; };
    // The slot holds no host, so openSettingsFromHost() finds no container and returns false even
    // with the dialog enabled.
    routeMenuNavigation(q("/settings"), true, &openSettingsFromHost, navigate);
    routeMenuNavigation(q("/downloads"), true, &openSettingsFromHost, navigate);
    EXPECT_EQ(routed, QStringList{q("/downloads")});
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(Opening, RouterNavigationFollowsTheTopLocation) {
    ProviderContainer container({appRouterProvider.overrideWithValue(router)});
    const SettingsNav nav = container.read(settingsNavProvider);

    // An account page with nothing under it: back to the hub.
    router->go(q("/sources/manage/account/a1"));
    nav.accountRemoved();
    EXPECT_EQ(router->location(), q("/sources/manage"));
    // An account page pushed over the hub: popped.
    router->push(q("/sources/manage/account/a1"));
    nav.accountRemoved();
    EXPECT_EQ(router->location(), q("/sources/manage"));
    // Elsewhere, nothing.
    router->go(q("/downloads"));
    nav.accountRemoved();
    // Neither call may move a router whose top location is outside "/sources/manage".
    nav.instanceRemoved();
    EXPECT_EQ(router->location(), q("/downloads"));
    // An instance page, and an account page (its path is under the hub's too).
    for (const char* page : {"/sources/manage/tavro%3Aowner%3Ahome", "/sources/manage/account/a2"}) {
        router->go(q(page));
        nav.instanceRemoved();
        EXPECT_EQ(router->location(), q("/sources/manage")) << page;
    }
    // The colons of the id are percent-encoded in the path, so "tavro:owner:home" becomes the
    // segment "tavro%3Aowner%3Ahome".
    nav.openInstance(SourceId{q("tavro:owner:home")});
    EXPECT_EQ(router->location(), q("/sources/manage/tavro%3Aowner%3Ahome"));
    nav.addServer(std::nullopt);
    EXPECT_EQ(router->location(), q("/sources/add"));
    nav.openDiagnostics();
    EXPECT_EQ(router->location(), q("/settings/diagnostics"));
    nav.openBackup();
    EXPECT_TRUE(router->location().startsWith(q("/settings?section=backup&request=")));
}

}  // namespace
}  // namespace tavro
