#pragma once

// The navigation entries of one scope (one source, All servers, or none),
// derived from the user's visible destinations, and the scope of a location.
#include "player/domain/library.h"
#include "player/domain/media_source.h"
#include "player/domain/page.h"
#include "player/domain/sidebar_layout.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tavro {

struct SourceNavEntry {
    QString id;
    std::optional<QString> label;
    std::optional<LibraryKind> kind;
    bool scenes = false;
    QString icon;
    QString selectedIcon;
    QString route;
    bool anchored = false;
    bool isShows = false;

    // The route itself; for entries other than "home" also the locations below
    // it ("/" or "?" after the route).
    bool matches(const QString& location) const;

    friend bool operator==(const SourceNavEntry&, const SourceNavEntry&) = default;
};

size_t qHash(const SourceNavEntry& e, size_t seed = 0) noexcept;

enum class SourceListing { continueWatching, recentlyAdded, unwatched, favorites, collections, calendar };
TAVRO_ENUM_NAMES(SourceListing, "continueWatching", "recentlyAdded", "unwatched", "favorites", "collections",
                 "calendar");

// Locations under a source's route tree "/s/<source id>" (the id is one
// percent-encoded path segment whose colons stay as they are).
QString sourceHomeLocation(const SourceId& sourceId);
QString sourceLibraryLocation(const LibraryRef& library);
QString sourceListingLocation(const SourceId& sourceId, SourceListing listing);
QString sourceSearchLocation(const SourceId& sourceId);
QString filterLocation(const SourceId& sourceId, const QString& filterId);
// The detail page of an item: the home location, then "movie", "show",
// "season" or "episode" (the item's kind), then the item id; no query.
QString detailLocation(const SourceTarget& target);

QString collectionLocation(const SourceId& sourceId, const QString& collectionId);

// A query component as an HTML form writes it: a space is "+", everything but
// letters, digits and "-_.!~*'()" is percent-encoded.
QString formEncode(const QString& text);

// The query of a location: keys in the order first added (a key set again
// keeps its place and takes the later value), form-encoded, an empty value
// written as the bare key; no "?" when empty.
class LocationQuery {
public:
    void set(const QString& key, const QString& value);
    void addSequence(const PlaybackSequence& sequence);
    QString text() const;

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// One path segment, percent-encoded ("/", "?", "#", "%" and spaces escaped;
// the sub-delimiters, ":" and "@" kept).
QString encodePathSegment(const QString& text);

// The player route of an item: "/s/<source>/player/<item>" with "kind",
// "fileId" (when given), "title", the extra keys in order, then the
// sequence's keys; every key and value is encoded, so no title can add a key
// of its own.
QString sourcePlayerLocation(const ItemRef& ref, const std::optional<QString>& fileId, const QString& title,
                             const std::vector<std::pair<QString, QString>>& extra = {},
                             const std::optional<PlaybackSequence>& sequence = std::nullopt);

std::vector<SourceNavEntry> resolveSourceNav(const SourceCapabilities& capabilities,
                                             const std::vector<NavDestination>& destinations,
                                             const std::vector<Library>& libraries, const SourceId& sourceId);
// With no source in scope: the anchored destinations other than search.
std::vector<SourceNavEntry> anchoredNavEntries(const std::vector<NavDestination>& destinations);
std::vector<SourceNavEntry> resolveAllServersNav(const std::vector<NavDestination>& destinations);

// "/all" and everything under "/all/".
bool isAllServersLocation(const QString& location);
// Decodes %XX escapes into UTF-8; none for a malformed escape or bytes that
// are not valid UTF-8.
std::optional<QString> strictPercentDecode(const QString& text);

// The decoded source id of a "/s/" location; none for other locations, an
// empty segment or malformed percent-encoding.
std::optional<QString> sourceIdFromLocation(const QString& location);

}  // namespace tavro
