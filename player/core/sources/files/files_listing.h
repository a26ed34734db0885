#pragma once

// Paging, sorting and search keys of file-source listings.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/page.h"

#include <optional>
#include <vector>

namespace tavro {

// "title" (ascending), "added" and "released" (descending by default).
const std::vector<SortOption>& filesSortOptions();

// The cursor is a decimal offset (0 when absent or not a number), clamped to
// the list; the next cursor is the end of the page while items remain.
Page<ItemSummary> filesPage(const std::vector<ItemSummary>& items, int pageSize, const std::optional<Cursor>& cursor);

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
