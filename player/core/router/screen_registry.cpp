/*
 * Keeps one process-wide table from screen names to QML component URLs, plus an ordered list of
 * debug pages that can be turned into router definitions. Start-up code fills both, and
 * componentOf() later resolves the name that a route's build step put into its ScreenSpec. A debug
 * page's component enters the table when debugRoutes() runs, not when the page is registered.
 */
#include "player/core/router/screen_registry.h"

#include <QHash>

namespace tavro {

namespace {

struct Registry {
    QHash<QString, QUrl> screens;
    std::vector<DebugRoute> debug;
};

// Built on first call, so bindings made during static initialisation in other translation units
// find a constructed registry.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void ScreenRegistry::bind(const QString& screen, const QUrl& component) { registry().screens.insert(screen, component); }

QUrl ScreenRegistry::componentOf(const QString& screen) {
    // value() does not insert its default, so looking up an unbound screen leaves isBound() false
    // for it.
    return registry().screens.value(screen, QUrl(QString::fromLatin1(placeholderUrl)));
}

bool ScreenRegistry::isBound(const QString& screen) { return registry().screens.contains(screen); }

void ScreenRegistry::addDebugRoute(const DebugRoute& route) {
    auto& debug = registry().debug;
    for (DebugRoute& existing : debug) {
        if (existing.name == route.name) {
            // Replacing in place keeps the route's position in the list. The match is on name
            // alone: two names sharing a path both stay.
            existing = route;
            return;
        }
    }
    debug.push_back(route);
}

bool ScreenRegistry::debugRoutesEnabled() { return qEnvironmentVariable("TAVRO_DEBUG_ROUTES") == u"1"; }

std::vector<RouteDef> ScreenRegistry::debugRoutes() {
    std::vector<RouteDef> routes;
    if (!debugRoutesEnabled()) return routes;
    for (const DebugRoute& debug : registry().debug) {
        RouteDef route;
        route.path = debug.path;
        route.name = debug.name;
        route.navigator = debug.navigator;
        // Copies the name, because the closure outlives this loop and must not refer into the
        // registry's list, which reset() empties.
        route.build = [name = debug.name](const RouteState& state) {
            QVariantMap args;
            for (auto it = state.pathParameters.begin(); it != state.pathParameters.end(); ++it)
                args.insert(it.key(), it.value());
            // Runs after the path parameters, so a query parameter of the same name wins: path
            // id=1 with ?id=2 yields id=2.
            for (const auto& [key, value] : state.uri.query) args.insert(key, value);
            return ScreenSpec{name, args};
        };
        route.pageKey = [](const RouteState& state) { return state.location(); };
        routes.push_back(route);
        // Replaces a binding made earlier under the same name.
        bind(debug.name, debug.component);
    }
    return routes;
}

void ScreenRegistry::reset() { registry() = Registry{}; }

}  // namespace tavro
