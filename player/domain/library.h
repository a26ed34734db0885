#pragma once

// Libraries with their sort and filter offers, and the browse query.
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"
#include "player/domain/source_id.h"

#include <QHash>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace tavro {

enum class LibraryKind { movies, shows, videos };
TAVRO_ENUM_NAMES(LibraryKind, "movies", "shows", "videos");

// The identity of one library of one source.
struct LibraryRef {
    SourceId sourceId;
    QString id;

    // {"sourceId": ..., "id": ...}
    Json toJson() const;
    // Raises JsonFormatError unless both members are texts.
    static LibraryRef fromJson(const Json& json);

    friend bool operator==(const LibraryRef&, const LibraryRef&) = default;
};

inline size_t qHash(const LibraryRef& r, size_t seed = 0) noexcept {
    return qHashMulti(seed, r.sourceId, r.id);
}

enum class SortName {
    title,
    year,
    recentlyAdded,
    dateAdded,
    rating,
    duration,
    popularity,
    contentRating,
    releaseDate,
    date,
    lastPlayed,
    lastWatched,
    mostPlayed,
    watchState,
    random,
};
TAVRO_ENUM_NAMES(SortName, "title", "year", "recentlyAdded", "dateAdded", "rating", "duration", "popularity",
                 "contentRating", "releaseDate", "date", "lastPlayed", "lastWatched", "mostPlayed", "watchState",
                 "random");

// The order common to all sources that a sort option gives.
enum class SharedSort { title, added, released };
TAVRO_ENUM_NAMES(SharedSort, "title", "added", "released");

// One sort a library offers.
struct SortOption {
    QString id;
    SortName name = SortName::title;
    bool descendingByDefault = false;
    std::optional<SharedSort> shared;

    // {"id", "name", "descendingByDefault", "shared" (name or null)}, in this order.
    Json toJson() const;
    // None when "name" names no SortName or "id" is not a text. Raises
    // JsonFormatError when "descendingByDefault" is not a boolean or "shared"
    // is present but names no SharedSort: that makes the whole library
    // record unreadable.
    static std::optional<SortOption> tryFromJson(const Json& json);

    friend bool operator==(const SortOption&, const SortOption&) = default;
};

enum class FilterName { unwatched, unplayed, favorites, inProgress };
TAVRO_ENUM_NAMES(FilterName, "unwatched", "unplayed", "favorites", "inProgress");

// The server's media type of a saved filter.
enum class MediaKind { movies, shows };
TAVRO_ENUM_NAMES(MediaKind, "movies", "shows");

// The exact name, or movies for any other text.
MediaKind mediaKindFromName(const std::optional<QString>& name);
// "MOVIE" or "TV_SHOW".
QString serverValue(MediaKind kind);

enum class MediaCategoryFilter { movie, animeMovie, cartoonMovie, tvShow, animeSeries, cartoonSeries };
TAVRO_ENUM_NAMES(MediaCategoryFilter, "movie", "animeMovie", "cartoonMovie", "tvShow", "animeSeries",
                 "cartoonSeries");

// "MOVIE", "ANIME_MOVIE", ... "CARTOON_SERIES".
QString serverValue(MediaCategoryFilter category);
MediaKind mediaKindOf(MediaCategoryFilter category);
// The categories of one media kind, in declaration order.
std::vector<MediaCategoryFilter> categoriesForKind(MediaKind kind);

// One filter a library offers. Exactly one of `name` and `category` is set.
struct FilterOption {
    QString id;
    std::optional<FilterName> name;
    std::optional<MediaCategoryFilter> category;

    bool isValid() const { return name.has_value() != category.has_value(); }

    friend bool operator==(const FilterOption&, const FilterOption&) = default;
};

// One browsable library.
struct Library {
    LibraryRef ref;
    std::optional<QString> title;
    LibraryKind kind = LibraryKind::movies;
    bool scenes = false;
    std::vector<SortOption> sortOptions;
    std::vector<FilterOption> filterOptions;

    friend bool operator==(const Library&, const Library&) = default;
};

// What a browse asks for. Filter ids are a set: the order they were added in
// does not matter.
struct BrowseQuery {
    std::optional<QString> sortId;
    std::optional<bool> descending;
    std::set<QString> filterIds;
    int pageSize = 60;

    BrowseQuery copyWith(std::optional<std::optional<bool>> descending,
                         std::optional<std::set<QString>> filterIds = std::nullopt) const;

    friend bool operator==(const BrowseQuery&, const BrowseQuery&) = default;
};

size_t qHash(const BrowseQuery& q, size_t seed = 0) noexcept;

}  // namespace tavro
