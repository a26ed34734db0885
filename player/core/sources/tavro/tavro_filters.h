#pragma once

// The own server's sort and filter options and how a browse query becomes
// one GraphQL request. Nothing here sends anything.
#include "player/domain/library.h"
#include "player/domain/media_filter.h"
#include "player/domain/page.h"
#include "player/foundation/json/json.h"
#include "player/graphql/gql_document.h"

#include <utility>

namespace tavro {

struct BrowsePlan {
    const gql::GqlDocument* document = nullptr;
    QString rootField;
    const gql::GqlDocument* fallbackDocument = nullptr;  // list-shaped plans only
    Json variables;
};

// One per sort field in order, random left out; title ascending first.
const std::vector<SortOption>& tavroSortOptions();
// "watch:unwatched", "watch:favorites", then "category:<value>" for the kind.
std::vector<FilterOption> tavroFilterOptions(LibraryKind kind);
BrowsePlan tavroBrowsePlan(const std::optional<Cursor>& cursor, bool films, const BrowseQuery& query);

// Base64 of "cursor:<offset>"; offsetOf answers -1 for no cursor or one that
// does not read back.
QString offsetCursor(int offset);
int offsetOf(const std::optional<Cursor>& cursor);

std::pair<LibraryRef, BrowseQuery> tavroFilterQuery(const SourceId& sourceId, const MediaFilter& filter);

}  // namespace tavro
