// What the host's menu choices do in App with one source: Movies and TV
// Shows open its libraries or say why they cannot, and Back returns from a
// place a menu opened, but only from there.
#include "player/presentation/app/menu_navigation.h"

#include "player/core/browse/source_libraries.h"
#include "player/core/settings/settings_navigation.h"
#include "player/core/router/app_router.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/sources_test_support.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

Library library(const char* id, LibraryKind kind) {
    Library l;
    l.ref = LibraryRef{SourceId{q("j:owner:s1")}, q(id)};
    l.kind = kind;
    return l;
}

class MenuNavigationTest : public ::testing::Test {
protected:
    // Overrides must be in place before the container is built, and the account is stored before
    // the router is read and mounted, so that the tests start on the source's own page. The dialog
    // setting is off.
    explicit MenuNavigationTest(std::vector<Library> libraries = {library("m1", LibraryKind::movies)}) {
        auto overrides = env.overrides();
        overrides.push_back(settingsDialogEnabledProvider.overrideWithValue(false));
        overrides.push_back(sourceLibrariesProvider.overrideWith(
            [libraries](Ref, StreamEmitter<std::vector<Library>> emit, SourceId) { emit.data(libraries); }));
        container = std::make_unique<ProviderContainer>(overrides);
        test::startTask(container->notifier(sourceRecordsProvider)->putAccount(test::testRecord(q("j"))));
        router = container->read(appRouterProvider);
        router->mount();
        menus = std::make_unique<MenuNavigation>(*container, router, [this](const QString& why) { notices << why; });
        settle();
    }
    // Library lookups finish over several event loop turns, so a navigation has to be followed by
    // this before its result is checked.
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    QString at() const { return router->location(); }

    // Members are destroyed in reverse order: the menus go before the router and the container
    // they refer to, and the container before the environment that supplied its overrides.
    test::InMemorySources env;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<AppRouter> router;
    std::unique_ptr<MenuNavigation> menus;
    QStringList notices;
};

// Two steps are recorded, home to m1 and m1 to downloads. Each Back removes one, and the third
// finds the list empty and leaves the page alone.
TEST_F(MenuNavigationTest, MoviesOpensTheFilmsAndBackReturnsThroughEveryMenuStep) {
    const QString home = at();
    ASSERT_EQ(home, q("/s/j:owner:s1"));
    menus->navigate(q("/movies"));
    settle();
    EXPECT_EQ(at(), q("/s/j:owner:s1/library/m1"));
    menus->navigate(q("/downloads"));
    settle();
    EXPECT_EQ(at(), q("/downloads"));
    menus->back();
    EXPECT_EQ(at(), q("/s/j:owner:s1/library/m1"));
    menus->back();
    EXPECT_EQ(at(), home);
    menus->back();  // nothing left to return to
    EXPECT_EQ(at(), home);
    EXPECT_EQ(notices, QStringList());
}

// The default fixture holds only a films library, and its kind is not the mixed one, so neither
// lookup matches and only the notice remains.
TEST_F(MenuNavigationTest, WithoutAShowsLibraryTheMenuSaysWhyAndStays) {
    const QString home = at();
    menus->navigate(q("/shows"));
    settle();
    EXPECT_EQ(at(), home) << "not the servers page of the legacy rule";
    EXPECT_EQ(notices, QStringList{q("This source has no TV shows library")});
}

// The recorded step ends at /downloads while the router stands on the search page, so Back
// discards the step instead of following it.
TEST_F(MenuNavigationTest, BackDoesNotUndoAMenuStepFromAPageReachedAnotherWay) {
    menus->navigate(q("/downloads"));
    settle();
    router->go(q("/s/j:owner:s1/search"));
    settle();
    menus->back();
    EXPECT_EQ(at(), q("/s/j:owner:s1/search"));
}

class MixedFolder : public MenuNavigationTest {
protected:
    // Two mixed libraries are given so that the expected "all" shows the first one being chosen.
    MixedFolder() : MenuNavigationTest({library("all", LibraryKind::videos), library("folders", LibraryKind::videos)}) {}
};

// A folder of films and episodes together has one library of every kind:
// Movies and TV Shows open it.
TEST_F(MixedFolder, MoviesAndShowsOpenItsOneLibrary) {
    for (const char* place : {"/movies", "/shows"}) {
        menus->navigate(q(place));
        settle();
        EXPECT_EQ(at(), q("/s/j:owner:s1/library/all")) << place;
    }
    // On the second pass the page is already open, so it is the empty notice list that shows the
    // /shows lookup succeeded too.
    EXPECT_EQ(notices, QStringList());
}

}  // namespace
}  // namespace tavro
