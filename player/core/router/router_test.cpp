/*
 * Runs the router over in-memory sources and checks matching, redirect chains, the page stacks of
 * both navigators, guarded pushes and observers. The fixture stores one account "j", whose source
 * "j:owner:s1" is where "/" leads unless a test changes the sources. Redirect tests call resolve
 * and need no pages, while tests of the fixture router's page stacks mount it first. Effects that
 * arrive through the event loop are looked at after settle.
 */
#include "player/core/router/app_router.h"

#include "player/core/navigation/route_stack_observer.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/router/push_route_safely.h"
#include "player/core/router/route_table.h"
#include "player/core/router/screen_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/sources_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::testRecord;

QString q(const char* text) { return QString::fromUtf8(text); }

QStringList names(const QList<NavRoute*>& routes) {
    QStringList out;
    // The shell's page is recognised by its key and written as "<shell>", so an expected list
    // shows where it lies among the root pages.
    for (const NavRoute* route : routes) out << (route->pageKey() == u"shell" ? q("<shell>") : route->name());
    return out;
}

void settle() {
    // Handling one event can post another, so a single pass might stop halfway. The passes do not
    // wait for time to go by, so this does not help with timers.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class Router : public ::testing::Test {
protected:
    // The account is stored before the router is first read, so the router starts with a source
    // present.
    Router() {
        put(testRecord(q("j"), SourceKind::jellyfin, 1));
        router = container.read(appRouterProvider);
    }
    void put(const SourceAccountRecord& record) {
        // The locked-source test resolves straight after this without settling, so it relies on
        // the write being done when put returns.
        test::startTask(container.notifier(sourceRecordsProvider)->putAccount(record));
    }
    QStringList rootPages() const { return names(router->rootNavigator()->pages()); }
    QStringList shellPages() const { return names(router->shellNavigator()->pages()); }
    QStringList chain(const char* location) const { return router->resolve(q(location)).chain; }

    // Declaration order matters: the container is built from env's overrides and the router is
    // read from the container. Destruction runs the other way round, so env outlives both.
    test::InMemorySources env;
    std::shared_ptr<PersistentSourceStore>& store = env.store;
    ProviderContainer container{env.overrides()};
    std::shared_ptr<AppRouter> router;
};

TEST_F(Router, RoutesAreTriedInTableOrder) {
    QStringList all;
    for (const RouteDef& route : router->routes()) all << route.name;
    // The root routes, the shell's at the shell route's place, then the rest.
    EXPECT_EQ(all.mid(0, 3), (QStringList{q("login"), q("unlock"), q("add_source")}));
    // Neighbouring names pin the seams between the groups: manage_source ends the first root group
    // and home opens the shell's, then search ends that one and devices opens the last.
    EXPECT_EQ(all.indexOf(q("manage_source")) + 1, all.indexOf(q("home")));
    EXPECT_EQ(all.indexOf(q("search")) + 1, all.indexOf(q("devices")));
    EXPECT_EQ(all.last(), q("player"));
    // 26 root routes, 16 before the shell's and 10 after them, and 37 shell routes. Adding or
    // removing a route means changing this sum.
    EXPECT_EQ(all.size(), 26 + 37);

    // The parameters come out decoded, "l%201" as "l 1", while matchedLocation keeps the escapes
    // and loses "?x=1".
    const auto match = matchRoute(router->routes(), RouteLocation::parse(q("/s/a%3Ab%3Ac/library/l%201?x=1")));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->first->name, q("source_library"));
    EXPECT_EQ(match->second.pathParameter(q("sourceId")), q("a:b:c"));
    EXPECT_EQ(match->second.pathParameter(q("libraryId")), q("l 1"));
    EXPECT_EQ(match->second.matchedLocation, q("/s/a%3Ab%3Ac/library/l%201"));
    // The empty piece between the two slashes stands where ":sourceId" needs text.
    EXPECT_FALSE(matchRoute(router->routes(), RouteLocation::parse(q("/s//library/x"))));
    EXPECT_EQ(matchRoute(router->routes(), RouteLocation::parse(q("/downloads/")))->first->name, q("downloads"));
    EXPECT_EQ(matchRoute(router->routes(), RouteLocation::parse(q("/player/queue")))->first->name, q("queue_player"));

    EXPECT_TRUE(wrapsInShellInset(q("source_item")));
    EXPECT_TRUE(wrapsInShellInset(q("source_library")));
    EXPECT_FALSE(wrapsInShellInset(q("source_root")));
    EXPECT_FALSE(wrapsInShellInset(q("source_episode_detail")));
}

// A chain starts with the location asked for and then lists each redirect target, so its last
// entry is where resolving stopped.
TEST_F(Router, RedirectChains) {
    EXPECT_EQ(chain("/"), (QStringList{q("/"), q("/s/j:owner:s1")}));
    EXPECT_EQ(chain("/?x=1"), (QStringList{q("/?x=1"), q("/s/j:owner:s1")}));
    // With a single source "/all" falls back to "/", whose own redirect adds the third entry.
    EXPECT_EQ(chain("/all"), (QStringList{q("/all"), q("/"), q("/s/j:owner:s1")}));
    EXPECT_EQ(chain("/login?account=a1"), (QStringList{q("/login?account=a1"), q("/sources/add/tavro?account=a1")}));
    EXPECT_EQ(chain("/login"), (QStringList{q("/login"), q("/sources/add/tavro")}));
    EXPECT_EQ(chain("/settings/paired-devices").last(), q("/sources/manage?section=devices"));
    EXPECT_EQ(chain("/sources/add/files?account=flocal").last(), q("/sources/add/folder"));
    // An id that belongs to no source ends at the source there is, not at the error page.
    EXPECT_EQ(chain("/s/gone:owner:s1").last(), q("/s/j:owner:s1"));
    EXPECT_EQ(chain("/s/j:owner:s1/item/show/7").last(), q("/s/j:owner:s1/show/7"));

    const auto hub = router->resolve(q("/settings/paired-devices"));
    ASSERT_TRUE(hub.route);
    EXPECT_EQ(hub.route->name, q("manage_sources"));
    // Building from the resolved state shows that the query of a redirect target reaches the
    // screen as an argument.
    EXPECT_EQ(hub.route->build(hub.state).arguments.value(q("section")).toString(), q("devices"));

    // No route and no redirect overflow: the two ways of ending without a route can be told apart.
    const auto missing = router->resolve(q("/nowhere"));
    EXPECT_EQ(missing.route, nullptr);
    EXPECT_FALSE(missing.tooManyRedirects);
}

TEST_F(Router, LockedSourceLeadsToUnlockWithTheWholeLocation) {
    put(testRecord(q("k"), SourceKind::stash, 2, {q("s1")}, {{q("s1"), SourceLock::locked}}));
    const auto result = router->resolve(q("/s/k:owner:s1/movie/3?t=9"));
    // The location is escaped into a single "next" value. Its own "?t=9" appears as %3Ft%3D9 and
    // so does not mix with the query of the unlock page.
    EXPECT_EQ(result.location(), q("/unlock?next=%2Fs%2Fk%3Aowner%3As1%2Fmovie%2F3%3Ft%3D9"));
    ASSERT_TRUE(result.route);
    EXPECT_EQ(result.route->name, q("unlock"));
}

TEST_F(Router, TooManyRedirectsShowTheErrorPage) {
    AppRouter::Config config;
    RouteDef ping;
    ping.path = q("/ping/:n");
    ping.name = q("ping");
    // Each run raises the number, "/ping/0" to "/ping/1" and so on. No location repeats, so
    // looking for repeated locations would not end this; the limit on redirects has to.
    ping.redirect = [](const RouteState& state) -> std::optional<QString> {
        return q("/ping/") + QString::number(state.pathParameter(q("n")).toInt() + 1);
    };
    config.routes = {ping};
    AppRouter looping(config);
    const auto result = looping.resolve(q("/ping/0"));
    EXPECT_TRUE(result.tooManyRedirects);
    EXPECT_EQ(result.route, nullptr);
    // The starting location plus one entry for each redirect up to the limit.
    EXPECT_EQ(result.chain.size(), AppRouter::redirectLimit + 1);
    looping.go(q("/ping/0"));
    ASSERT_EQ(looping.rootNavigator()->depth(), 1);
    // The error page is given the location at which the chain was given up, not the one passed to
    // go.
    EXPECT_EQ(looping.rootNavigator()->top()->arguments().value(q("location")).toString(), result.location());
}

TEST_F(Router, GoPushAndPopFillTheTwoNavigators) {
    router->mount();
    // The shell counts as one page of the root navigator; the pages inside it lie in the shell
    // navigator.
    EXPECT_EQ(rootPages(), QStringList{q("<shell>")});
    EXPECT_EQ(shellPages(), QStringList{q("source_root")});
    EXPECT_EQ(router->location(), q("/s/j:owner:s1"));
    EXPECT_EQ(router->shellLocation(), q("/s/j:owner:s1"));

    router->push(q("/s/j:owner:s1/movie/1"));
    EXPECT_EQ(shellPages(), (QStringList{q("source_root"), q("source_movie_detail")}));
    router->push(q("/sources/add"));
    // add_source belongs to the root navigator, so it lies over the shell, and the location now
    // comes from it.
    EXPECT_EQ(rootPages(), (QStringList{q("<shell>"), q("add_source")}));
    EXPECT_EQ(router->location(), q("/sources/add"));
    EXPECT_TRUE(router->currentPageIsRoot());

    EXPECT_TRUE(router->pop());
    // With the root page gone, the location is again that of the shell's top page.
    EXPECT_EQ(router->location(), q("/s/j:owner:s1/movie/1"));
    EXPECT_TRUE(router->pop());
    EXPECT_EQ(shellPages(), QStringList{q("source_root")});
    // A single shell page is the floor: there is nothing left to pop, and pop reports that with
    // false.
    EXPECT_FALSE(router->canPop());
    EXPECT_FALSE(router->pop());

    // go replaces everything; a page with the same key keeps its route.
    NavRoute* shell = router->rootNavigator()->first();
    router->go(q("/downloads"));
    EXPECT_EQ(router->rootNavigator()->first(), shell);
    EXPECT_EQ(shellPages(), QStringList{q("downloads")});
    router->go(q("/diagnostics-nowhere"));
    // One root page and no shell pages: the error page has replaced the shell, and its name is
    // empty because no route supplies one.
    EXPECT_EQ(router->rootNavigator()->depth(), 1);
    EXPECT_EQ(router->shellNavigator()->depth(), 0);
    EXPECT_TRUE(router->rootNavigator()->top()->name().isEmpty());
}

TEST_F(Router, EveryPlayerLocationIsANewPage) {
    router->mount();
    router->push(q("/s/j:owner:s1/player/1?t=1"));
    router->push(q("/s/j:owner:s1/player/1?t=2"));
    const auto pages = router->rootNavigator()->pages();
    // The shell and two players. A page key without the query would make both player locations the
    // same page.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[1]->pageKey(), q("/s/j:owner:s1/player/1?t=1"));
    EXPECT_EQ(pages[2]->pageKey(), q("/s/j:owner:s1/player/1?t=2"));
    EXPECT_EQ(pages[2]->arguments().value(q("location")).toString(), q("/s/j:owner:s1/player/1?t=2"));

    // Binding a URL to the empty-queue screen makes the choice of screen visible in source(),
    // since the page name is queue_player with or without items.
    ScreenRegistry::bind(QLatin1String(router_screens::emptyQueue), QUrl(q("qrc:/empty.qml")));
    router->go(q("/player/queue"));
    EXPECT_EQ(router->rootNavigator()->top()->name(), q("queue_player"));
    EXPECT_EQ(router->rootNavigator()->top()->source(), QUrl(q("qrc:/empty.qml")));
    // The registry is reached through static calls and not through the fixture, so the binding is
    // cleared by hand.
    ScreenRegistry::reset();
    router->go(q("/player/queue?items=abc"));
    EXPECT_EQ(router->rootNavigator()->top()->arguments().value(q("items")).toString(), q("abc"));
}

TEST_F(Router, ProviderChangesRunTheRedirectsAgain) {
    router->mount();
    EXPECT_EQ(router->location(), q("/s/j:owner:s1"));
    test::startTask(container.notifier(sourceRecordsProvider)->removeAccount(q("j")));
    settle();
    // No go was called: losing the last source was enough to move the open location.
    EXPECT_EQ(router->location(), q("/sources/add"));
    put(testRecord(q("st"), SourceKind::stash, 3));
    settle();
    // "/sources/add" is where a user may stay with sources too.
    EXPECT_EQ(router->location(), q("/sources/add"));
    router->go(q("/"));
    EXPECT_EQ(router->location(), q("/s/st:owner:s1"));
}

TEST_F(Router, StartLocationIsOneGoWhenMounting) {
    AppRouter::Config config;
    // Empty readers are enough here, because the diagnostics route has no redirect that would ask
    // them.
    config.routes = appRoutes({});
    config.startLocation = q("/settings/diagnostics");
    AppRouter started(config);
    // Constructing a router opens nothing; the start location takes effect on mount.
    EXPECT_EQ(started.rootNavigator()->depth(), 0);
    started.mount();
    EXPECT_EQ(started.location(), q("/settings/diagnostics"));
    started.mount();
    // Mounting again adds no second page.
    EXPECT_EQ(started.rootNavigator()->depth(), 1);
}

TEST_F(Router, PushingSafely) {
    router->mount();
    const QString detail = q("/s/j:owner:s1/movie/5");
    auto* root = router->rootNavigator();

    // Nothing over the shell: a plain push.
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::pushed);
    EXPECT_EQ(router->location(), detail);

    // The player stays open.
    router->push(q("/s/j:owner:s1/player/5"));
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::blockedByPlayer);
    EXPECT_EQ(root->top()->name(), q("source_player"));
    // Removes the player, so the next case starts with the shell on top again.
    router->pop();

    // The connections hub is closed first.
    router->push(q("/sources/manage"));
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::pushedAfterClosingPages);
    // The hub has left the root navigator, and the detail page added nothing there because it
    // opens inside the shell.
    EXPECT_EQ(rootPages(), QStringList{q("<shell>")});

    // A dialog over a shell page: the page opens beneath it.
    NavRoute* dialog = root->openPopup(QUrl(q("qrc:/dialog.qml")));
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::pushed);
    // The dialog is still the top root route, although a page was added to the shell navigator
    // beneath it.
    EXPECT_EQ(root->top(), dialog);
    dialog->close();

    // A dialog over the add-source form.
    router->push(q("/sources/add"));
    root->openPopup(QUrl(q("qrc:/dialog.qml")));
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::blockedByForm);
    root->pop();
    // The form blocks by itself too, so the dialog above it was not the reason.
    EXPECT_EQ(pushRouteSafely(*router, detail), PushOutcome::blockedByForm);

    // Not a detail page: always a plain push.
    EXPECT_EQ(pushRouteSafely(*router, q("/settings")), PushOutcome::pushed);

    // A player over a player takes its place, with the question it asks;
    // a page over a player does not.
    router->go(q("/s/j:owner:s1"));
    router->push(q("/s/j:owner:s1/player/5"));
    root->openPopup(QUrl(q("qrc:/dialog.qml")));
    EXPECT_EQ(pushRouteSafely(*router, q("/s/j:owner:s1/player/6")), PushOutcome::pushed);
    // One player, not two: stacking the new one would show source_player twice.
    EXPECT_EQ(rootPages(), (QStringList{q("<shell>"), q("source_player")}));
    EXPECT_TRUE(root->top()->isPage()) << "the question left with its player";
    EXPECT_EQ(router->location(), q("/s/j:owner:s1/player/6"));
    EXPECT_EQ(pushRouteSafely(*router, q("/sources/manage")), PushOutcome::pushed);
    // The player stays beneath the hub, in contrast to the player pushed before, which replaced
    // the open one.
    EXPECT_EQ(rootPages(), (QStringList{q("<shell>"), q("source_player"), q("manage_sources")}));
}

TEST_F(Router, ObserversFollowTheirNavigators) {
    router->mount();
    auto cover = container.read(pageCoverObserverProvider);
    auto popups = container.read(shellPopupObserverProvider);
    int coverChanges = 0;
    // Delivers what mounting left in the event queue before the counter is connected, so the count
    // below covers the player push alone.
    settle();
    QObject::connect(cover.get(), &RouteStackObserver::changed, [&] { ++coverChanges; });
    NavRoute* shell = router->rootNavigator()->first();

    router->push(q("/s/j:owner:s1/player/1"));
    // The state is already right before any event runs; the signal alone comes later.
    EXPECT_TRUE(cover->isCovered(shell));
    EXPECT_EQ(coverChanges, 0);  // listeners hear of it after the frame
    settle();
    EXPECT_EQ(coverChanges, 1);
    router->pop();
    EXPECT_FALSE(cover->isCovered(shell));

    router->rootNavigator()->openPopup(QUrl(q("qrc:/dialog.qml")));
    EXPECT_FALSE(cover->isCovered(shell));  // popups do not cover
    EXPECT_TRUE(cover->hasPopup());
    // Each observer follows one navigator: a dialog in the root navigator does not show in the
    // shell's observer.
    EXPECT_FALSE(popups->hasPopup());
    router->rootNavigator()->pop();

    router->shellNavigator()->openPopup(QUrl(q("qrc:/sheet.qml")));
    EXPECT_TRUE(popups->hasPopup());
    router->shellNavigator()->pop();
    EXPECT_FALSE(popups->hasPopup());
}

TEST_F(Router, LegacyOwnServerIds) {
    // Stored with "mb" first, while the expected list begins with "ma", so the result cannot
    // simply be the order of insertion.
    put(testRecord(q("mb"), SourceKind::tavro, 5));
    put(testRecord(q("ma"), SourceKind::tavro, 4));
    EXPECT_EQ(container.read(tavroSourceIdsProvider),
              (std::vector<SourceId>{SourceId{q("ma:owner:s1")}, SourceId{q("mb:owner:s1")}}));
    // With two candidates and no stored instance id, neither is picked.
    EXPECT_EQ(container.read(legacyTavroSourceIdProvider), std::nullopt);
    test::startTask(store->setLegacyInstanceId(q("mb")));
    // The id was written straight to the store, past the provider. The provider therefore has to
    // be invalidated and its future run before the new value can be read.
    container.invalidate(legacyInstanceIdProvider);
    test::startTask(container.future(legacyInstanceIdProvider));
    EXPECT_EQ(container.read(legacyTavroSourceIdProvider), SourceId{q("mb:owner:s1")});
    router->mount();
    router->go(q("/movie/42"));
    // The old location names no source, so the stored instance id decides that "mb" supplies it.
    EXPECT_EQ(router->location(), q("/s/mb:owner:s1/movie/42"));
}

}  // namespace
}  // namespace tavro
