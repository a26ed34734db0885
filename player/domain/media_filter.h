#pragma once

// The saved filter of a filter destination, with the library sort it keeps.
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"
#include "player/domain/library.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tavro {

enum class SortField {
    title,
    year,
    addedAt,
    rating,
    runtime,
    popularity,
    contentRating,
    releaseDate,
    lastPlayed,
    watchState,
    random,
};
TAVRO_ENUM_NAMES(SortField, "title", "year", "addedAt", "rating", "runtime", "popularity", "contentRating",
                 "releaseDate", "lastPlayed", "watchState", "random");

// "TITLE", "ADDED_AT", ...: also the own server's sort ids.
QString wireName(SortField field);
std::optional<SortField> sortFieldFromWireName(const QString& text);

enum class SortDirection { asc, desc };
TAVRO_ENUM_NAMES(SortDirection, "asc", "desc");

// "ASC" or "DESC".
QString wireName(SortDirection direction);
std::optional<SortDirection> sortDirectionFromWireName(const QString& text);

enum class WatchScope { all, unwatched, favorites };
TAVRO_ENUM_NAMES(WatchScope, "all", "unwatched", "favorites");

// The exact name, or all for anything else.
WatchScope watchScopeFromName(const std::optional<QString>& name);

// The sort of a library view or saved filter. The seed is set when random is
// picked and is never stored.
struct LibrarySort {
    SortField field = SortField::addedAt;
    SortDirection direction = SortDirection::desc;
    std::optional<qint64> seed;

    // "<field wire name>:<direction wire name>"
    QString encode() const;
    // Never fails: anything malformed or unknown gives addedAt descending.
    static LibrarySort decode(const std::optional<QString>& text);
    LibrarySort copyWith(SortDirection direction) const { return LibrarySort{field, direction, seed}; }
    // "LibrarySort(<field>, <direction>, seed: <seed or null>)"
    QString toString() const;

    friend bool operator==(const LibrarySort&, const LibrarySort&) = default;
};

inline size_t qHash(const LibrarySort& s, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(s.field), static_cast<int>(s.direction), s.seed.value_or(0),
                      s.seed.has_value());
}

struct MediaFilter {
    MediaKind kind = MediaKind::movies;
    std::optional<MediaCategoryFilter> category;
    WatchScope watch = WatchScope::all;
    LibrarySort sort;

    struct Changes {
        std::optional<MediaKind> kind;
        std::optional<MediaCategoryFilter> category;
        bool clearCategory = false;
        std::optional<WatchScope> watch;
        std::optional<LibrarySort> sort;
    };
    MediaFilter copyWith(Changes changes) const;

    // {"kind", "category" (or null), "watch", "sort"}: every key always written.
    Json toJson() const;
    // Raises JsonFormatError when a member is neither text nor null; unknown
    // names fall back (kind movies, watch all, sort addedAt descending), and a
    // category of the other kind is dropped.
    static MediaFilter fromJson(const Json& json);
    // "MediaFilter(<kind>, <category or null>, <watch>, <sort>)"
    QString toString() const;

    friend bool operator==(const MediaFilter&, const MediaFilter&) = default;
};

inline size_t qHash(const MediaFilter& f, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(f.kind), f.category ? static_cast<int>(*f.category) : -1,
                      static_cast<int>(f.watch), f.sort);
}

}  // namespace tavro
