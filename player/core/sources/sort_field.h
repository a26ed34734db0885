#pragma once

namespace tavro {

// Fields a library grid sorts by, in this order.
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
    random
};

}  // namespace tavro
