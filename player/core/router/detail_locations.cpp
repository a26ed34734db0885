/*
 * Tells detail pages from other locations by splitting the path at its slashes, and builds the
 * route definitions for single items and collections. The text tests take plain location strings,
 * while the route functions read the path parameters of a matched RouteState and turn them into an
 * ItemRef. The item route redirects the kinds that have a detail page and builds its own screen
 * for the others. Nothing mutable is shared, so the functions can be called in any order.
 */
#include "player/core/router/detail_locations.h"

#include "player/domain/page.h"
#include "player/domain/playback_sequence.h"
#include "player/domain/source_navigation.h"

#include <QUrl>

namespace tavro {

namespace {

QStringList pathParts(const QString& location) {
    // The path stays percent-encoded, so an encoded slash inside an id does not split it:
    // "/s/a%2Fb/movie/1" still gives five parts. The leading slash makes the first part empty.
    const QUrl url(location);
    const QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : location;
    return path.split(u'/');
}

QVariantMap itemArguments(const ItemRef& ref) {
    return {{QStringLiteral("sourceId"), ref.sourceId.value},
            {QStringLiteral("kind"), toName(ref.kind)},
            {QStringLiteral("itemId"), ref.id}};
}

RouteDef detailRoute(const char* segment, const char* name, ItemKind kind) {
    RouteDef route;
    route.path = QStringLiteral("/s/:sourceId/") + QLatin1String(segment) + QStringLiteral("/:itemId");
    route.name = QLatin1String(name);
    route.navigator = NavigatorKind::shell;
    // The lambda keeps the pointer, not a copy of the text, so name must outlive the route. The
    // string literals passed in by sourceDetailRoutes do.
    route.build = [kind, name](const RouteState& state) {
        return ScreenSpec{QLatin1String(name), itemArguments(_refOf(state, kind))};
    };
    return route;
}

}  // namespace

bool isDetailLocation(const QString& location) {
    const QStringList parts = pathParts(location);
    // "/s/x/movie/1" splits into "", "s", "x", "movie" and "1". A trailing slash adds an empty
    // sixth part and is therefore rejected.
    if (parts.size() != 5) return false;
    static const QStringList kinds{QStringLiteral("movie"), QStringLiteral("show"), QStringLiteral("season"),
                                   QStringLiteral("episode")};
    return parts[0].isEmpty() && parts[1] == u"s" && !parts[2].isEmpty() && kinds.contains(parts[3]) &&
           !parts[4].isEmpty();
}

std::optional<QString> _sourceSegment(const QString& location) {
    const QStringList parts = pathParts(location);
    if (parts.size() > 2 && parts[1] == u"s") return parts[2];
    return std::nullopt;
}

QString shellNavLocation(const QString& location, const std::optional<QString>& previous) {
    if (!isDetailLocation(location) || !previous) return location;
    const auto before = _sourceSegment(*previous);
    // A previous location without a source segment, such as "/all", fits a detail page of any
    // source and is kept.
    if (before && before != _sourceSegment(location)) return location;
    return *previous;
}

bool opensOverShell(const QString& location) {
    return location.startsWith(QStringLiteral("/sources")) || location.startsWith(QStringLiteral("/unlock"));
}

ItemKind _kindParam(const RouteState& state) {
    // An unknown kind name counts as a movie, so "/s/x/item/foo/7" is redirected to
    // "/s/x/movie/7".
    return enumFromName<ItemKind>(state.pathParameter(QStringLiteral("kind"))).value_or(ItemKind::movie);
}

ItemRef _refOf(const RouteState& state, ItemKind kind) {
    return ItemRef{SourceId{state.pathParameter(QStringLiteral("sourceId"))}, kind,
                   state.pathParameter(QStringLiteral("itemId"))};
}

std::optional<QString> sourceItemRedirect(const RouteState& state) {
    const ItemKind kind = _kindParam(state);
    // No redirect leaves the location as it is, so the screen built by sourceItemRoute is shown.
    if (!detailKindOf(kind)) return std::nullopt;
    return detailLocation(SourceTarget{_refOf(state, kind)});
}

std::vector<RouteDef> sourceDetailRoutes() {
    return {detailRoute("movie", "source_movie_detail", ItemKind::movie),
            detailRoute("show", "source_show_detail", ItemKind::show),
            detailRoute("season", "source_season_detail", ItemKind::season),
            detailRoute("episode", "source_episode_detail", ItemKind::episode)};
}

RouteDef sourceItemRoute() {
    RouteDef route;
    route.path = QStringLiteral("/s/:sourceId/item/:kind/:itemId");
    route.name = QStringLiteral("source_item");
    route.navigator = NavigatorKind::shell;
    route.redirect = sourceItemRedirect;
    route.build = [](const RouteState& state) {
        QVariantMap args = itemArguments(_refOf(state, _kindParam(state)));
        QMap<QString, QString> params;
        // Inserting overwrites, so the last value of a repeated query key wins.
        for (const auto& [key, value] : state.uri.query) params.insert(key, value);
        // Only what toQuery gives back reaches the screen; other query parameters are not passed
        // on.
        if (const auto sequence = PlaybackSequence::fromQuery(params)) {
            QVariantMap seq;
            const auto query = sequence->toQuery();
            for (auto it = query.begin(); it != query.end(); ++it) seq.insert(it.key(), it.value());
            args.insert(QStringLiteral("sequence"), seq);
        }
        return ScreenSpec{QStringLiteral("source_item"), args};
    };
    return route;
}

RouteDef sourceCollectionRoute() {
    RouteDef route;
    route.path = QStringLiteral("/s/:sourceId/collection/:collectionId");
    route.name = QStringLiteral("source_collection");
    route.navigator = NavigatorKind::shell;
    return route;
}

}  // namespace tavro
