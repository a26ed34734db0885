/*
 * Merges rows fetched per source into one row. Each merge flattens the rows into pointers tagged
 * with source and position, sorts a vector of indexes with a total order, and hands the sorted
 * pointers to `dedupeView`, which joins copies by their shared keys and copies out the kept items.
 * `newestFirst` stops after sorting and does no de-duplication. The pointers lead into the
 * caller's rows, so those must stay unchanged until the merge returns. `compareForSort` is a
 * separate path that orders two items at a time through a `SharedSortKey`.
 */
#include "player/domain/merged/merged_rows.h"

#include <limits>
#include <numeric>
#include <type_traits>

namespace tavro {

namespace {

// One item of a per-source row with where it came from: `s` the source
// position, `i` the position within that source's row.
template <typename T>
struct Positioned {
    // `i` and `s` together identify one entry, so no two entries of a flattened row share both.
    std::size_t i;
    const T* item;
    std::size_t s;
};

// Rows of sizes 2, 0 and 1 give (s, i) = (0,0), (0,1), (2,0): an empty row adds nothing but still
// uses up its source position.
template <typename T>
std::vector<Positioned<T>> flatten(const std::vector<std::vector<T>>& rows) {
    std::size_t total = 0;
    for (const auto& row : rows) total += row.size();
    std::vector<Positioned<T>> out;
    out.reserve(total);
    for (std::size_t s = 0; s < rows.size(); ++s) {
        for (std::size_t i = 0; i < rows[s].size(); ++i) out.push_back({i, &rows[s][i], s});
    }
    return out;
}

// Source position first, then position within the source: the tie-break of
// every merge.
template <typename T>
bool earlier(const Positioned<T>& a, const Positioned<T>& b) {
    // Different entries never compare equal here, which is what lets the merges use `std::sort`
    // although it is not stable.
    return a.s != b.s ? a.s < b.s : a.i < b.i;
}

// The title is used only when the sort title is absent; a sort title that is present but empty
// gives an empty key.
QString titleKey(const ItemSummary& item) {
    return item.sortTitle.value_or(item.title).toLower();
}

// Three-way comparison of two texts by UTF-16 code units.
int compareText(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive);
}

// Expects two keys made for the same sort. Returns 0 when the keys have no filled field in common,
// which leaves the decision to the caller's tie-breaks.
int compareKeys(const SharedSortKey& a, const SharedSortKey& b) {
    if (a.text && b.text) return compareText(*a.text, *b.text);
    if (a.date && b.date) return *a.date < *b.date ? -1 : (*b.date < *a.date ? 1 : 0);
    return 0;
}

// Union-find root with path halving.
std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t x) {
    // A root is its own parent. Each step links the visited node to its grandparent: in the chain
    // 3 -> 2 -> 1 -> 0, a lookup from 3 links 3 to 1, moves to 1 and ends at 0, so later lookups
    // are shorter.
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

std::optional<MergedSection> sectionOf(ItemKind kind) {
    switch (kind) {
    case ItemKind::movie:
        return MergedSection::movies;
    case ItemKind::show:
        return MergedSection::shows;
    case ItemKind::episode:
        return MergedSection::episodes;
    case ItemKind::video:
        return MergedSection::videos;
    case ItemKind::season:
    case ItemKind::folder:
        return std::nullopt;
    }
    // Reached when `kind` holds none of the listed values. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point out a newly added kind.
    return std::nullopt;
}

std::vector<QString> mergeKeys(const ItemSummary& item) {
    std::vector<QString> keys;
    const auto& ids = item.externalIds;
    if (ids.isEmpty()) return keys;
    // The kind is part of the key because a film and a series may carry the same number in one
    // database and must not be joined.
    const QString kind = toName(item.ref.kind);
    if (ids.tmdb) keys.push_back(kind + QStringLiteral(":tmdb:") + *ids.tmdb);
    if (ids.tvdb) keys.push_back(kind + QStringLiteral(":tvdb:") + *ids.tvdb);
    if (ids.imdb) keys.push_back(kind + QStringLiteral(":imdb:") + *ids.imdb);
    return keys;
}

namespace {

// De-duplication over items held elsewhere: only the kept copies are copied,
// and only the first `limit` of them, while the duplicate counts cover every
// group.
Deduped dedupeView(const std::vector<const ItemSummary*>& items, const std::vector<SourceId>& order,
                   std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    const std::size_t n = items.size();
    std::vector<std::size_t> parent(n);
    // Every item starts as a group of its own.
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    QHash<QString, std::size_t> firstWithKey;
    firstWithKey.reserve(static_cast<qsizetype>(n));
    bool anyJoined = false;
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& key : mergeKeys(*items[i])) {
            auto it = firstWithKey.constFind(key);
            if (it == firstWithKey.constEnd()) {
                // The first item with a key is recorded under its own position and stays there;
                // `findRoot` later leads from that position to the current root of its group.
                firstWithKey.insert(key, i);
                continue;
            }
            const std::size_t a = findRoot(parent, i);
            const std::size_t b = findRoot(parent, *it);
            // Two items that share several keys meet here again after the first key has joined
            // them.
            if (a == b) continue;
            // The smaller position stays the root, so a group's root is its
            // first member.
            parent[std::max(a, b)] = std::min(a, b);
            anyJoined = true;
        }
    }

    Deduped out;
    // Without a join every item is its own group, so the result is the start of the input and the
    // counts stay empty.
    if (!anyJoined) {
        out.items.reserve(std::min(n, limit));
        for (std::size_t i = 0; i < n && i < limit; ++i) out.items.push_back(*items[i]);
        return out;
    }

    // Groups in the order of their first member; members ascending.
    std::vector<std::vector<std::size_t>> groups;
    // `n` marks a root that has no group yet; real group numbers are below `n`.
    std::vector<std::size_t> groupOfRoot(n, n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t root = findRoot(parent, j);
        if (groupOfRoot[root] == n) {
            groupOfRoot[root] = groups.size();
            groups.emplace_back();
        }
        groups[groupOfRoot[root]].push_back(j);
    }

    auto rank = [&order](const SourceId& id) {
        // A source missing from `order` gets `order.size()`, behind every listed one.
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin());
    };
    auto better = [&rank](const ItemSummary& candidate, const ItemSummary& kept) {
        // Missing progress counts as -1, so a copy at 0 seconds beats one without any progress.
        const int c = candidate.userState.progressSeconds.value_or(-1);
        const int k = kept.userState.progressSeconds.value_or(-1);
        if (c != k) return c > k;
        return rank(candidate.ref.sourceId) < rank(kept.ref.sourceId);
    };

    out.items.reserve(std::min(groups.size(), limit));
    for (const auto& group : groups) {
        // A later member replaces the kept one only when strictly better, so a full tie leaves the
        // earliest.
        std::size_t kept = group.front();
        for (std::size_t m = 1; m < group.size(); ++m) {
            if (better(*items[group[m]], *items[kept])) kept = group[m];
        }
        // The loop runs on after the limit is reached, because the groups beyond it still have to
        // be counted.
        if (out.items.size() < limit) out.items.push_back(*items[kept]);
        if (group.size() > 1) out.duplicates.insert(items[kept]->ref, static_cast<int>(group.size() - 1));
    }
    return out;
}

template <typename T>
std::vector<const ItemSummary*> summariesOf(const std::vector<Positioned<T>>& entries,
                                            const std::vector<std::size_t>& index) {
    std::vector<const ItemSummary*> out;
    out.reserve(index.size());
    for (std::size_t k : index) {
        // The branch is chosen at compile time, since a `RankedItem` wraps the summary while the
        // other rows hold it directly.
        if constexpr (std::is_same_v<T, RankedItem>) {
            out.push_back(&entries[k].item->item);
        } else {
            out.push_back(entries[k].item);
        }
    }
    return out;
}

std::vector<std::size_t> positions(std::size_t n) {
    std::vector<std::size_t> index(n);
    std::iota(index.begin(), index.end(), std::size_t{0});
    return index;
}

// Positions of the flattened rows, newest first by `dateOf`.
std::vector<std::size_t> newestOrder(const std::vector<Positioned<ItemSummary>>& entries, const DateOf& dateOf) {
    // Instants as milliseconds since the epoch: cheaper to compare than
    // date-times, and the same order.
    std::vector<std::optional<qint64>> dates;
    dates.reserve(entries.size());
    for (const auto& e : entries) {
        // `dateOf` runs once per item here rather than in each comparison of the sort.
        const auto date = dateOf(*e.item);
        dates.push_back(date ? std::optional<qint64>(date->toMSecsSinceEpoch()) : std::nullopt);
    }
    auto index = positions(entries.size());
    std::sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
        const auto& a = dates[x];
        const auto& b = dates[y];
        // Dates 5, none, 5, 9 at positions 0 to 3 give the order 3, 0, 2, 1: newest first, equal
        // dates by position, undated last.
        if (a && b && *a != *b) return *b < *a;
        if (a.has_value() != b.has_value()) return a.has_value();
        return earlier(entries[x], entries[y]);
    });
    return index;
}

}  // namespace

Deduped dedupe(const std::vector<ItemSummary>& items, const std::vector<SourceId>& order) {
    std::vector<const ItemSummary*> view;
    view.reserve(items.size());
    for (const auto& item : items) view.push_back(&item);
    return dedupeView(view, order);
}

Deduped mergeAlphabetical(const SourceRows& rows, const std::vector<SourceId>& order) {
    const auto entries = flatten(rows);
    std::vector<QString> keys;
    keys.reserve(entries.size());
    // `keys[k]` belongs to `entries[k]`; sorting indexes instead of entries keeps the two in step.
    for (const auto& e : entries) keys.push_back(titleKey(*e.item));
    auto index = positions(entries.size());
    std::sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
        const int c = compareText(keys[x], keys[y]);
        if (c != 0) return c < 0;
        return earlier(entries[x], entries[y]);
    });
    // A group stands where its alphabetically first copy sorted, so a kept copy with another title
    // can stand out of alphabetical order.
    return dedupeView(summariesOf(entries, index), order);
}

std::vector<ItemSummary> newestFirst(const SourceRows& rows, const DateOf& dateOf, std::size_t count) {
    const auto entries = flatten(rows);
    auto index = newestOrder(entries, dateOf);
    // Only shrinks: growing the index would add zeros and repeat the first entry.
    if (index.size() > count) index.resize(count);
    std::vector<ItemSummary> out;
    out.reserve(index.size());
    for (std::size_t k : index) out.push_back(*entries[k].item);
    return out;
}

Deduped mergeNewest(const SourceRows& rows, const std::vector<SourceId>& order, const DateOf& dateOf, int limit) {
    // Every item is sorted (none is dropped before de-duplication); the limit
    // applies to the de-duplicated row.
    const auto entries = flatten(rows);
    // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    return dedupeView(summariesOf(entries, newestOrder(entries, dateOf)), order,
                      static_cast<std::size_t>(std::max(limit, 0)));
}

Deduped mergeRanked(const std::vector<std::vector<RankedItem>>& rows, const std::vector<SourceId>& order) {
    const auto entries = flatten(rows);
    auto index = positions(entries.size());
    std::sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
        const auto& a = entries[x];
        const auto& b = entries[y];
        if (a.item->rank != b.item->rank) return a.item->rank < b.item->rank;
        return earlier(a, b);
    });
    constexpr std::size_t kRankedLimit = 20;
    // The cap counts groups, not entries: 25 entries with 5 folded copies still fill all 20
    // places.
    return dedupeView(summariesOf(entries, index), order, kRankedLimit);
}

SharedSortKey sharedSortKey(const ItemSummary& item, SharedSort sort) {
    switch (sort) {
    case SharedSort::title:
        return {titleKey(item), std::nullopt};
    case SharedSort::added:
        return {std::nullopt, item.addedAt};
    case SharedSort::released:
        // Both forms are text, so an item with just the year 2019 sorts before "2019-05-01", of
        // which "2019" is a prefix.
        if (item.airDate) return {*item.airDate, std::nullopt};
        if (item.year) return {QString::number(*item.year), std::nullopt};
        return {};
    }
    return {};
}

int compareForSort(const ItemSummary& a, const SharedSortKey& keyA, const ItemSummary& b, const SharedSortKey& keyB,
                   bool descending) {
    // Decided before `descending` is looked at, so that reversing the order does not bring items
    // without a key to the front.
    if (keyA.present() != keyB.present()) return keyA.present() ? -1 : 1;
    if (keyA.present()) {
        const int c = compareKeys(keyA, keyB);
        if (c != 0) return descending ? -c : c;
    }
    // The tie-breaks are not negated, so items with equal keys keep the same order in both
    // directions.
    const int bySource = compareText(a.ref.sourceId.value, b.ref.sourceId.value);
    if (bySource != 0) return bySource;
    return compareText(a.ref.id, b.ref.id);
}

int compareForSort(const ItemSummary& a, const ItemSummary& b, SharedSort sort, bool descending) {
    return compareForSort(a, sharedSortKey(a, sort), b, sharedSortKey(b, sort), descending);
}

bool defaultDescending(SharedSort sort) {
    return sort != SharedSort::title;
}

}  // namespace tavro
