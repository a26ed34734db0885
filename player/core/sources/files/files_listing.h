#pragma once

// Paging, sorting and search keys of file-source listings.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/page.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// "title" (ascending), "added" and "released" (descending by default).
const std::vector<SortOption>& filesSortOptions();

// The cursor is a decimal offset (0 when absent or not a number), clamped to
// the list, optionally followed by "@" and the tag of the listing it pages
// through; the next cursor is the end of the page (with `tag`, when given)
// while items remain.
Page<ItemSummary> filesPage(const std::vector<ItemSummary>& items, int pageSize, const std::optional<Cursor>& cursor,
                            const QString& tag = {});

// The sorted listings a source's pages are read from. A first page keeps its
// whole listing and tags its next cursor with it; a next page with that tag
// reads its slice without listing the catalog again, so reading a long
// listing to its end costs one listing, not one per page, and its pages stay
// consistent with the first (a paged list no longer follows its query once
// a page is appended; a fresh first page makes a fresh listing). A listing
// serves pages while one was asked of it within `idle` (a page asked for
// later lists afresh); the `kept` used last stay.
class FilesListingSnapshots {
public:
    static constexpr std::chrono::minutes idle{2};
    static constexpr std::size_t kept = 4;

    FilesListingSnapshots();

    // The page at `cursor` of the listing named `key` (a library, sort and
    // filter), made by `list` unless the cursor's tag names a kept listing
    // of that key.
    Page<ItemSummary> page(const QString& key, const std::optional<Cursor>& cursor, int pageSize,
                           const std::function<std::vector<ItemSummary>()>& list);

private:
    struct Listing {
        QString tag;
        QString key;
        std::chrono::steady_clock::time_point used;
        std::shared_ptr<const std::vector<ItemSummary>> items;
    };
    std::deque<Listing> listings_;
    // Tags differ between processes: a cursor kept in the cache from an
    // earlier run never names a listing of this one.
    QString prefix_;
    quint64 next_ = 0;
};

// A new list sorted by the option (an unknown id sorts by title). Equal keys
// fall back to the lower-cased sort title, ascending in either direction.
std::vector<ItemSummary> sortFilesItems(std::vector<ItemSummary> items, const QString& sortId,
                                        std::optional<bool> descending = std::nullopt);

// Regular seasons ascending, season 0 (specials) after all of them.
bool seasonLess(int a, int b);

// Without a leading "the", "a" or "an" (any case) unless nothing would remain.
QString filesSortTitle(const QString& title);

// Lower case with everything but Unicode letters and numbers removed.
QString filesIdentityKey(const QString& text);

}  // namespace tavro
