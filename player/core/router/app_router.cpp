/*
 * Resolves locations through redirects and lays the resulting pages out on two navigators, root
 * and shell. The navigation calls run resolve() to find the route and pageOf() to describe its
 * page, then change the navigators' page lists. The shell is itself one page of the root
 * navigator, known by a fixed key, and the queries and pop() look for that key to decide which
 * navigator to ask. The provider at the end builds the route list and the global redirect, and
 * queues a refresh when the source state they depend on changes.
 */
#include "player/core/router/app_router.h"

#include "player/core/navigation/route_stack_observer.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/router/redirects.h"
#include "player/core/router/route_table.h"
#include "player/core/router/screen_registry.h"
#include "player/core/sources/source_selection.h"

#include <QDebug>
#include <QTimer>

namespace tavro {

// Both navigators are children of the router and are deleted with it. Their route changes are
// forwarded as locationChanged, which is what updates the location and shellLocation properties.
AppRouter::AppRouter(Config config, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      root_(new Navigator(QStringLiteral("root"), this)),
      shell_(new Navigator(QStringLiteral("shell"), this)) {
    RootNavigatorKey::set(root_);
    for (Navigator* navigator : {root_, shell_}) {
        connect(navigator, &Navigator::routesChanged, this, &AppRouter::locationChanged);
    }
    connect(root_, &Navigator::mountedChanged, this, [this] {
        if (root_->isMounted()) mount();
    });
}

AppRouter::~AppRouter() = default;

AppRouter::Resolution AppRouter::resolve(const QString& location) const {
    Resolution out;
    QString current = location;
    out.chain.append(current);
    // Each pass matches the current location and asks for a redirect; the loop ends when none is
    // given or the answer equals the current location, so a redirect to itself counts as settled.
    for (;;) {
        const RouteLocation uri = RouteLocation::parse(current);
        const auto match = matchRoute(config_.routes, uri);
        RouteState state;
        if (match) {
            state = match->second;
        } else {
            // A location that matches no route still gets a state, so the global redirect can send
            // it somewhere before it ends as an error page.
            state.uri = uri;
            state.matchedLocation = uri.path;
        }
        std::optional<QString> next;
        if (config_.redirect) next = config_.redirect(state);
        // The route's own redirect is asked only when the global one gave no answer.
        if (!next && match && match->first->redirect) next = match->first->redirect(state);
        if (!next || *next == current) {
            out.route = match ? match->first : nullptr;
            out.state = state;
            return out;
        }
        // The chain includes the starting location, so after five redirects it holds 6 entries and
        // a sixth redirect stops here. The route stays null, which makes pageOf() build the error
        // page.
        if (out.chain.size() > redirectLimit) {
            out.tooManyRedirects = true;
            out.state = state;
            return out;
        }
        current = *next;
        out.chain.append(current);
    }
}

PageSpec AppRouter::pageOf(const Resolution& resolution) const {
    PageSpec page;
    page.location = resolution.location();
    page.matchedLocation = resolution.state.matchedLocation;
    if (!resolution.route) {
        page.pageKey = QStringLiteral("error:") + page.location;
        page.source = ScreenRegistry::componentOf(QLatin1String(router_screens::error));
        page.arguments = {{QStringLiteral("location"), page.location}};
        return page;
    }
    const RouteDef& route = *resolution.route;
    page.name = route.name;
    // Without a pageKey function, locations with the same matched location share one key.
    page.pageKey = route.pageKey ? route.pageKey(resolution.state) : resolution.state.matchedLocation;
    ScreenSpec screen;
    if (route.build) {
        screen = route.build(resolution.state);
    } else {
        // A route without a build function uses its name as the screen name and hands its path
        // parameters over as the screen's arguments.
        screen.screen = route.name;
        for (auto it = resolution.state.pathParameters.begin(); it != resolution.state.pathParameters.end(); ++it)
            screen.arguments.insert(it.key(), it.value());
    }
    page.source = ScreenRegistry::componentOf(screen.screen);
    page.arguments = screen.arguments;
    return page;
}

PageSpec AppRouter::shellPage() const {
    PageSpec page;
    page.pageKey = QLatin1String(shellPageKey);
    page.source = ScreenRegistry::componentOf(QLatin1String(router_screens::appShell));
    // QVariant needs a non-const QObject pointer, while this method is const, hence the cast.
    page.arguments = {{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(const_cast<AppRouter*>(this)))},
                      {QStringLiteral("shellNavigator"), QVariant::fromValue(static_cast<QObject*>(shell_))}};
    return page;
}

bool AppRouter::shellShown() const { return root_->pageWithKey(QLatin1String(shellPageKey)) != nullptr; }

void AppRouter::go(const QString& location) {
    const Resolution resolution = resolve(location);
    const PageSpec page = pageOf(resolution);
    if (resolution.route && resolution.route->navigator == NavigatorKind::shell) {
        root_->setPages({shellPage()});
        shell_->setPages({page});
    } else {
        root_->setPages({page});
        // Nothing shows the shell any more, so its pages are dropped too; a later push to a shell
        // route starts it afresh.
        shell_->setPages({});
    }
    Q_EMIT navigated();
}

void AppRouter::push(const QString& location) {
    const Resolution resolution = resolve(location);
    const PageSpec page = pageOf(resolution);
    if (resolution.route && resolution.route->navigator == NavigatorKind::shell) {
        if (shellShown()) {
            // The page opens in the shell, beneath root pages above it.
            shell_->pushPage(page);
        } else {
            // With root pages [A] and a shell location B, root becomes [A, shell] and the shell
            // holds just [B]; pages left in the shell from before are replaced.
            root_->pushPage(shellPage());
            shell_->setPages({page});
        }
    } else {
        root_->pushPage(page);
    }
    Q_EMIT navigated();
}

void AppRouter::replaceTopPage(const QString& location) {
    const Resolution resolution = resolve(location);
    if (resolution.route && resolution.route->navigator == NavigatorKind::shell) {
        // push() gets the original location and resolves it again itself.
        push(location);
        return;
    }
    QList<PageSpec> pages;
    // The stack is rebuilt from the present specs with the last one exchanged: [shell, A] becomes
    // [shell, B]. An empty stack simply becomes [B].
    for (NavRoute* page : root_->pages()) pages << page->spec();
    if (!pages.isEmpty()) pages.removeLast();
    pages << pageOf(resolution);
    root_->setPages(pages);
    Q_EMIT navigated();
}

bool AppRouter::canPop() const {
    NavRoute* top = root_->top();
    if (!top) return false;
    // The shell is asked only when its page is the very top of root. A popup or page above it
    // belongs to root and has to close first. pop() makes the same choice, so the two must change
    // together.
    if (top->isPage() && top->pageKey() == QLatin1String(shellPageKey) && shell_->canPop()) return true;
    return root_->canPop();
}

bool AppRouter::pop() {
    NavRoute* top = root_->top();
    if (!top) return false;
    bool popped = false;
    if (top->isPage() && top->pageKey() == QLatin1String(shellPageKey) && shell_->canPop()) {
        popped = shell_->pop();
    } else {
        popped = root_->pop();
    }
    // A pop that closed nothing sends no navigated signal.
    if (popped) Q_EMIT navigated();
    return popped;
}

NavRoute* AppRouter::currentPage() const {
    // topPage() is used here where pop() uses top(), so an open popup does not change the current
    // location.
    NavRoute* page = root_->topPage();
    if (page && page->pageKey() == QLatin1String(shellPageKey)) return shell_->topPage();
    return page;
}

bool AppRouter::currentPageIsRoot() const {
    NavRoute* page = currentPage();
    return page && page->navigator() == root_;
}

QString AppRouter::location() const {
    NavRoute* page = currentPage();
    return page ? page->location() : QString();
}

QString AppRouter::shellLocation() const {
    // The shell page may lie anywhere in the root stack, so this still answers while a root page
    // covers the shell, when location() already gives the covering page.
    NavRoute* page = shellShown() ? shell_->topPage() : nullptr;
    return page ? page->matchedLocation() : QString();
}

void AppRouter::mount() {
    if (mounted_) return;
    // Set before navigating, so a mount signal that arrives during go() does not start it again.
    mounted_ = true;
    go(config_.initialLocation);
    // go() replaces everything, so the start location ends up as the page shown, not one stacked
    // on the initial location.
    if (!config_.startLocation.isEmpty()) go(config_.startLocation);
}

void AppRouter::refresh() {
    qInfo().noquote() << QStringLiteral("[AppRouter] _RouterRefreshNotifier.refresh() called");
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run, so a refresh asked for while runRefresh() works is queued for
        // another turn instead of being lost.
        refreshQueued_ = false;
        runRefresh();
    });
}

void AppRouter::runRefresh() {
    if (!mounted_) return;
    const QString current = location();
    if (current.isEmpty()) return;
    const Resolution resolution = resolve(current);
    // The redirects now lead elsewhere, for instance after a source was removed. go() resolves
    // once more and replaces the whole stack.
    if (resolution.location() != current || resolution.tooManyRedirects) {
        go(current);
        return;
    }
    // Same location: the pages keep their state and get fresh arguments.
    NavRoute* page = currentPage();
    if (page && resolution.route) {
        const PageSpec spec = pageOf(resolution);
        if (page->navigator() == shell_) {
            QList<PageSpec> pages;
            // Only the current page gets a new spec; the other shell pages hand back the one they
            // have, which keeps the order of the stack. A current page in the root navigator is
            // left as it is.
            for (NavRoute* p : shell_->pages()) pages.append(p == page ? spec : p->spec());
            shell_->setPages(pages);
        }
    }
}

// ---- the provider -----------------------------------------------------------

std::shared_ptr<AppRouter> appRouter(Ref ref) {
    qInfo().noquote() << QStringLiteral("[AppRouter] Creating appRouter provider");

    RouteReaders readers;
    // The readers look their values up when called, so the routes see the state at that moment and
    // not the state at creation.
    readers.includedCount = [ref] {
        return static_cast<int>(allServersIncluded(ref.read(thirdPartySourcesProvider),
                                                   ref.read(allServersChoicesProvider),
                                                   ref.read(gatedSourceIdsProvider))
                                    .size());
    };
    readers.loading = [ref] { return ref.read(sourcesLoadingProvider); };
    readers.isWeb = [ref] { return ref.read(isWebProvider); };
    readers.sources = [ref] { return ref.read(sourcesProvider); };

    AppRouter::Config config;
    config.routes = appRoutes(readers);
    // Routes are tried in order, so the debug routes come after the app's own.
    for (RouteDef& debug : ScreenRegistry::debugRoutes()) config.routes.push_back(std::move(debug));
    // An unset variable gives an empty string, and mount() then skips the second navigation.
    config.startLocation = qEnvironmentVariable("TAVRO_START_LOCATION");

    const LegacyResolver legacy = [ref, readers](const RouteLocation& location) {
        return legacyLocation(location, ref.read(activeSourceIdProvider), readers.includedCount() > 1,
                              ref.read(legacyTavroSourceIdProvider), ref.read(tavroSourceIdsProvider));
    };
    config.redirect = [ref, legacy](const RouteState& state) -> std::optional<QString> {
        const bool loading = ref.read(sourcesLoadingProvider);
        const auto result = appRedirect(state.location(), ref.read(gatedSourceIdsProvider), legacy,
                                        state.matchedLocation, ref.read(thirdPartySourcesProvider), loading);
        if (result) {
            qInfo().noquote() << QStringLiteral("[AppRouter] Redirecting ") + state.matchedLocation +
                                     QStringLiteral(" to ") + *result;
        }
        return result;
    };

    // deleteLater() puts the deletion off to the event loop, so letting go of the last reference
    // inside one of the router's own signal handlers does not destroy it in the middle of the
    // call.
    auto router = std::shared_ptr<AppRouter>(new AppRouter(std::move(config)), [](AppRouter* r) { r->deleteLater(); });
    // The listeners hold a weak pointer, so they do not keep the router alive and do nothing once
    // it is gone.
    std::weak_ptr<AppRouter> weak = router;
    const auto refresh = [weak](const auto&, const auto&) {
        if (auto r = weak.lock()) r->refresh();
    };
    // Several of these can change in one turn; refresh() merges them into a single run.
    ref.listen(thirdPartySourcesProvider, refresh);
    ref.listen(sourcesLoadingProvider, refresh);
    ref.listen(selectedSourceIdProvider, refresh);
    ref.listen(legacyTavroSourceIdProvider, refresh);
    ref.listen(tavroSourceIdsProvider, refresh);
    ref.listen(gatedSourceIdsProvider, refresh);
    // The navigators get plain pointers, which do not keep the observers alive.
    router->shellNavigator()->addObserver(ref.read(shellPopupObserverProvider).get());
    router->rootNavigator()->addObserver(ref.read(pageCoverObserverProvider).get());
    ref.onDispose([] { qInfo().noquote() << QStringLiteral("[AppRouter] Disposing appRouter provider"); });
    qInfo().noquote() << QStringLiteral("[AppRouter] Initial location: /");
    return router;
}

const Provider<std::shared_ptr<AppRouter>> appRouterProvider{"appRouterProvider", appRouter};

}  // namespace tavro
