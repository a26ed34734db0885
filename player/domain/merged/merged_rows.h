#pragma once

// Rows of the "All servers" view: the records a merged row is answered in and
// the plain functions that merge per-source rows into one.
//
// Every merge works on a source order (the ids of the view's sources, in the
// view's order). Ties are always broken by source position and then by the
// item's position in its own source's row, so every order below is complete
// and does not depend on the sorting algorithm.
//
// The same film or series offered by several sources is kept once: items are
// copies when they share a merge key (kind + external database id), directly
// or through other items.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/page.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tavro {

// For each kept item that had copies: how many other copies were folded into
// it (at least 1). Items without copies have no entry.
using DuplicateCounts = QHash<ItemRef, int>;

// The result of one merged row.
template <typename T>
struct MergedResult {
    T value;
    // Sources that offer the row but did not answer (failed or timed out), in
    // source order.
    std::vector<SourceId> failed;
    // Sources that do not offer the row at all, in source order.
    std::vector<SourceId> unsupported;
    // Empty for rows that are not de-duplicated.
    DuplicateCounts duplicates;
};

// A row after de-duplication.
struct Deduped {
    std::vector<ItemSummary> items;
    DuplicateCounts duplicates;
};

// Search results are grouped by the kind of the item.
enum class MergedSection { movies, shows, episodes, videos };
TAVRO_ENUM_NAMES(MergedSection, "movies", "shows", "episodes", "videos");

// The section of an item kind; seasons and folders belong to none.
std::optional<MergedSection> sectionOf(ItemKind kind);

struct MergedSearch {
    // Only non-empty sections; iteration order is movies, shows, episodes,
    // videos.
    std::map<MergedSection, std::vector<ItemSummary>> sections;
};

// The keys under which an item is recognised in other sources, in this order:
// "<kind>:tmdb:<id>", "<kind>:tvdb:<id>", "<kind>:imdb:<id>", one for each id
// the item has. An item without external ids has none.
std::vector<QString> mergeKeys(const ItemSummary& item);

// Groups copies (transitively over shared keys) and keeps one item per group
// at the place of the group's first member. The kept copy is the one with the
// most progress; on equal progress the one whose source comes first in
// `order`; on a full tie the earliest.
Deduped dedupe(const std::vector<ItemSummary>& items, const std::vector<SourceId>& order);

// One row per source, in source order.
using SourceRows = std::vector<std::vector<ItemSummary>>;
using DateOf = std::function<std::optional<QDateTime>(const ItemSummary&)>;

// By lower-cased sort title (or title), comparing UTF-16 code units; then
// de-duplicated. No limit.
Deduped mergeAlphabetical(const SourceRows& rows, const std::vector<SourceId>& order);

// Newest first by `dateOf` (undated items last), de-duplicated, then cut to
// `limit`. The duplicate counts cover the whole row, including items the limit
// cut off.
Deduped mergeNewest(const SourceRows& rows, const std::vector<SourceId>& order, const DateOf& dateOf, int limit);

// By rank, de-duplicated, at most 20.
Deduped mergeRanked(const std::vector<std::vector<RankedItem>>& rows, const std::vector<SourceId>& order);

// The first `count` items of all rows, newest first by `dateOf`; items with a
// date before those without.
std::vector<ItemSummary> newestFirst(const SourceRows& rows, const DateOf& dateOf, std::size_t count);

// Grid order of two items under a shared sort: negative when `a` comes first.
// An item without a key comes last in both directions; equal or missing keys
// fall back to source id and item id, ascending.
int compareForSort(const ItemSummary& a, const ItemSummary& b, SharedSort sort, bool descending);

// The key of an item under a shared sort: the lower-cased sort title or
// title (title), `addedAt` (added), the air date or else the year as text
// (released). For callers that compare one item many times.
struct SharedSortKey {
    std::optional<QString> text;
    std::optional<QDateTime> date;
    bool present() const { return text.has_value() || date.has_value(); }
};
SharedSortKey sharedSortKey(const ItemSummary& item, SharedSort sort);
// compareForSort with both keys already taken.
int compareForSort(const ItemSummary& a, const SharedSortKey& keyA, const ItemSummary& b, const SharedSortKey& keyB,
                   bool descending);

// False for title, true for added and released.
bool defaultDescending(SharedSort sort);

// The first element of every list, then the second of every list, and so on;
// lists that have run out are skipped.
template <typename T>
std::vector<T> roundRobin(const std::vector<std::vector<T>>& lists) {
    std::vector<T> out;
    std::size_t longest = 0;
    std::size_t total = 0;
    for (const auto& list : lists) {
        longest = std::max(longest, list.size());
        total += list.size();
    }
    out.reserve(total);
    for (std::size_t round = 0; round < longest; ++round) {
        for (const auto& list : lists) {
            if (round < list.size()) out.push_back(list[round]);
        }
    }
    return out;
}

}  // namespace tavro
