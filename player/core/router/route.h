#pragma once

// One route of the router: a path pattern, a name, the navigator it opens in,
// what it shows and its own redirect.
#include "player/core/router/route_location.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

enum class NavigatorKind { root, shell };

// What the router knows of one navigation to a route.
struct RouteState {
    RouteLocation uri;          // the full location
    QString matchedLocation;    // the matched path, without query
    QString name;               // the route's name
    QString pattern;            // the route's path pattern
    QMap<QString, QString> pathParameters;  // percent-decoded

    QString location() const { return uri.text; }
    QString pathParameter(const QString& key) const { return pathParameters.value(key); }
    std::optional<QString> queryParameter(const QString& key) const { return uri.queryValue(key); }
};

// What a page shows: a screen of the screen registry and its arguments.
struct ScreenSpec {
    QString screen;
    QVariantMap arguments;
};

using RouteRedirect = std::function<std::optional<QString>(const RouteState&)>;

struct RouteDef {
    QString path;  // "/s/:sourceId/movie/:itemId"
    QString name;
    NavigatorKind navigator = NavigatorKind::root;
    // Builds the screen; none gives the route's own screen (named like the
    // route) with the path parameters as arguments.
    std::function<ScreenSpec(const RouteState&)> build;
    RouteRedirect redirect;
    // The page key; none gives the matched location.
    std::function<QString(const RouteState&)> pageKey;
};

// Screens the router shows itself.
namespace router_screens {
inline constexpr auto blank = "router_blank";            // an empty box of size zero
inline constexpr auto error = "router_error";            // "Page not found: ..."
inline constexpr auto emptyQueue = "router_empty_queue";  // "/player/queue" without items
inline constexpr auto appShell = "app_shell";             // the shell around the shell pages
}  // namespace router_screens

// The first route whose pattern matches the path (routes are tried in
// order; a ":name" matches one non-empty segment; the query is no part of
// the match), with its state. None when no route matches.
std::optional<std::pair<const RouteDef*, RouteState>> matchRoute(const std::vector<RouteDef>& routes,
                                                                  const RouteLocation& location);

}  // namespace tavro
