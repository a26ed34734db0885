/*
 * Finds the first route whose pattern fits a location's path, comparing the two segment by
 * segment, and returns it with the decoded path parameters that redirects, builders and page keys
 * read.
 */
#include "player/core/router/route.h"

namespace tavro {

std::optional<std::pair<const RouteDef*, RouteState>> matchRoute(const std::vector<RouteDef>& routes,
                                                                  const RouteLocation& location) {
    // A trailing "/" does not count ("/movies/" is "/movies").
    QString path = location.path;
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // Empty parts are kept: "/s//library/x" gives five parts with an empty third, which a
    // ":sourceId" then refuses.
    const QStringList parts = path.split(u'/');
    for (const RouteDef& route : routes) {
        const QStringList pattern = route.path.split(u'/');
        if (route.path == u"/") {
            if (path != u"/") continue;
        } else if (pattern.size() != parts.size()) {
            continue;
        }
        RouteState state;
        bool matches = true;
        if (route.path != u"/") {
            for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
                const QString& expected = pattern[i];
                const QString& actual = parts[i];
                if (expected.startsWith(u':')) {
                    if (actual.isEmpty()) {
                        matches = false;
                    } else {
                        // The path was split before decoding, so an escaped "/" (%2F) stays inside
                        // its parameter. A malformed escape keeps the raw text instead of failing
                        // the match.
                        state.pathParameters.insert(expected.mid(1), decodePathSegment(actual).value_or(actual));
                    }
                } else if (expected != actual) {
                    matches = false;
                }
            }
        }
        if (!matches) continue;
        state.uri = location;
        state.matchedLocation = path;
        state.name = route.name;
        state.pattern = route.path;
        // The pointer leads into the caller's vector, so it is valid only while that vector lives
        // and is not changed.
        return std::make_pair(&route, state);
    }
    return std::nullopt;
}

}  // namespace tavro
