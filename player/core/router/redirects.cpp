/*
 * Maps locations to other locations without touching a router; the state needed comes in as
 * arguments. The redirects return a location, or nothing to let the navigation go on unchanged.
 * appRedirect asks for locks first, then loading, then the legacy resolver, and last whether there
 * are sources. legacyLocation decodes the path segments, picks the own-server source that is
 * meant, and rebuilds the path with buildLocation, which encodes the segments again.
 */
#include "player/core/router/redirects.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/domain/source_account_record.h"

#include <QRegularExpression>

namespace tavro {

namespace {

// The listed paths must match exactly, while the two prefixes cover the pages below them, so
// "/sources/manage/account/x" is not exempt. "/sources/add" has to be listed, or appRedirect would
// send that page to itself.
bool isExemptFromAddSource(const QString& matched) {
    static const QStringList exempt{QStringLiteral("/login"), QStringLiteral("/unlock"),
                                    QStringLiteral("/sources/add"), QStringLiteral("/sources/manage"),
                                    QStringLiteral("/backup/restore")};
    // Test-only pages ("/debug/...", present only with TAVRO_DEBUG_ROUTES=1) show without sources too.
    return exempt.contains(matched) || matched.startsWith(QStringLiteral("/sources/add/")) ||
           matched.startsWith(QStringLiteral("/debug/"));
}

// Expects decoded segments; encoded ones would get their percent signs encoded a second time. No
// segments give "/", and an empty query adds no question mark.
QString buildLocation(const QStringList& segments, const QList<QPair<QString, QString>>& query) {
    QString path;
    for (const QString& segment : segments) path += u'/' + encodePathSegment(segment);
    if (path.isEmpty()) path = QStringLiteral("/");
    const QString encoded = encodeQuery(query);
    return encoded.isEmpty() ? path : path + u'?' + encoded;
}

}  // namespace

std::optional<SourceId> _sourceIdIn(const QString& matchedLocation) {
    if (!matchedLocation.startsWith(QStringLiteral("/s/"))) return std::nullopt;
    const QString rest = matchedLocation.mid(3);
    const qsizetype slash = rest.indexOf(u'/');
    // The id is cut out before it is decoded, so an encoded slash stays part of it.
    // "/s/a%3Ab%3Ac/movie/1" gives "a%3Ab%3Ac", then "a:b:c"; text that cannot be decoded is kept
    // as it stands.
    const QString raw = slash < 0 ? rest : rest.left(slash);
    if (raw.isEmpty()) return std::nullopt;
    return SourceId{decodePathSegment(raw).value_or(raw)};
}

std::optional<QString> appRedirect(const QString& location, const QSet<SourceId>& gated,
                                   const LegacyResolver& legacy, const QString& matchedLocation,
                                   const std::vector<Source>& sources, bool loading) {
    // Comes before the loading check, so a locked source is held back even while the registry
    // loads. The full location goes along, query included, not just the matched path.
    if (const auto id = _sourceIdIn(matchedLocation); id && gated.contains(*id)) return unlockLocation(location);
    // An empty source list proves nothing yet while loading; without this line the last step would
    // lead to "/sources/add" too early.
    if (loading) return std::nullopt;
    if (legacy) {
        if (auto moved = legacy(RouteLocation::parse(location))) return moved;
    }
    if (sources.empty() && !isExemptFromAddSource(matchedLocation)) return QStringLiteral("/sources/add");
    return std::nullopt;
}

std::optional<QString> legacyLocation(const RouteLocation& location, const std::optional<SourceId>& activeSourceId,
                                      bool manyIncluded, const std::optional<SourceId>& legacyTavroSourceId,
                                      const std::vector<SourceId>& tavroSourceIds) {
    QStringList segments;
    for (const QString& raw : location.pathSegments()) segments.append(decodePathSegment(raw).value_or(raw));
    const auto query = location.query;

    std::optional<SourceId> own;
    // The former source counts only while it is still in the list. If it is gone, a single
    // remaining source takes its place, but with two or more none is chosen.
    if (legacyTavroSourceId &&
        std::find(tavroSourceIds.begin(), tavroSourceIds.end(), *legacyTavroSourceId) != tavroSourceIds.end()) {
        own = legacyTavroSourceId;
    } else if (tavroSourceIds.size() == 1) {
        own = tavroSourceIds.front();
    }
    const auto withOwn = [&](const std::function<QString(const QString&)>& build) -> std::optional<QString> {
        // Nothing says which server is meant, so the page that manages the sources opens instead.
        if (!own) return QStringLiteral("/sources/manage");
        return build(own->value);
    };

    if (segments.isEmpty()) {
        // Both root cases drop the query: "/?x=1" becomes "/all" or the page of the active source.
        if (manyIncluded) return QStringLiteral("/all");
        if (!activeSourceId) return std::nullopt;
        return buildLocation({QStringLiteral("s"), activeSourceId->value}, {});
    }
    const QString& first = segments.front();
    if (segments.size() == 1) {
        if (first == u"search") {
            if (manyIncluded) return buildLocation({QStringLiteral("all"), QStringLiteral("search")}, query);
            if (!activeSourceId) return std::nullopt;
            return buildLocation({QStringLiteral("s"), activeSourceId->value, QStringLiteral("search")}, query);
        }
        if (first == u"movies" || first == u"shows") {
            // The old page name becomes the library id: "/movies?sort=a" turns into
            // "/s/<id>/library/movies?sort=a". Capturing by reference is fine because withOwn
            // calls the function before it returns.
            return withOwn([&](const QString& id) {
                return buildLocation({QStringLiteral("s"), id, QStringLiteral("library"), first}, query);
            });
        }
        static const QStringList listings{QStringLiteral("favorites"),      QStringLiteral("unwatched"),
                                          QStringLiteral("recently-added"), QStringLiteral("continue-watching"),
                                          QStringLiteral("calendar"),       QStringLiteral("collections")};
        if (listings.contains(first)) {
            return withOwn([&](const QString& id) { return buildLocation({QStringLiteral("s"), id, first}, query); });
        }
        return std::nullopt;
    }
    if (segments.size() == 2) {
        const QString& second = segments[1];
        static const QStringList withId{QStringLiteral("filter"), QStringLiteral("collection"),
                                        QStringLiteral("movie"), QStringLiteral("show"), QStringLiteral("episode")};
        if (withId.contains(first)) {
            return withOwn([&](const QString& id) {
                return buildLocation({QStringLiteral("s"), id, first, second}, query);
            });
        }
        if (first == u"settings" && second == u"devices") {
            return withOwn([&](const QString& id) {
                // The source id becomes the last segment of the manage page, and the query is
                // dropped.
                return buildLocation({QStringLiteral("sources"), QStringLiteral("manage"), id}, {});
            });
        }
        return std::nullopt;
    }
    // "/player/queue/<item>" is not an old location with a type in the middle, so it must stay
    // untouched.
    if (segments.size() == 3 && first == u"player" && segments[1] != u"queue") {
        const QString type = segments[1];
        const QString item = segments[2];
        return withOwn([&](const QString& id) {
            QList<QPair<QString, QString>> kept;
            bool replaced = false;
            // The type moves from the path into the "kind" parameter. The first existing one is
            // replaced in place and later ones are dropped: for a movie, "kind=x&t=5&kind=y"
            // becomes "kind=movie&t=5", while "t=5" becomes "t=5&kind=movie".
            for (const auto& [key, value] : query) {
                if (key == u"kind") {
                    if (!replaced) kept.append({key, type});
                    replaced = true;
                } else {
                    kept.append({key, value});
                }
            }
            if (!replaced) kept.append({QStringLiteral("kind"), type});
            return buildLocation({QStringLiteral("s"), id, QStringLiteral("player"), item}, kept);
        });
    }
    return std::nullopt;
}

std::optional<QString> allServersRouteRedirect(int includedCount, bool loading) {
    // legacyLocation sends "/" to "/all" when manyIncluded is true. That flag must agree with a
    // count above one, or the two redirects would send a navigation back and forth.
    if (loading || includedCount > 1) return std::nullopt;
    return QStringLiteral("/");
}

QString filesReauthLocation(const std::optional<QString>& accountId) {
    if (!accountId || accountId->isEmpty() || *accountId == u"flocal") return QStringLiteral("/sources/add/folder");
    // Anchoring makes the whole id count: the letter "s" and exactly sixteen lowercase hex digits.
    // An id with uppercase digits matches neither pattern and gets the "webdav" form, the default
    // for the rest.
    static const QRegularExpression smb(QRegularExpression::anchoredPattern(QStringLiteral("s[0-9a-f]{16}")));
    static const QRegularExpression s3(QRegularExpression::anchoredPattern(QStringLiteral("3[0-9a-f]{16}")));
    QString form = QStringLiteral("webdav");
    if (smb.match(*accountId).hasMatch()) {
        form = QStringLiteral("smb");
    } else if (s3.match(*accountId).hasMatch()) {
        form = QStringLiteral("s3");
    }
    return QStringLiteral("/sources/add/") + form + QStringLiteral("?") +
           encodeQuery({{QStringLiteral("account"), *accountId}});
}

}  // namespace tavro
