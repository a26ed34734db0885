#pragma once

// Which navigation entries a surface shows and which one is current. The
// current entry is always derived from the location, never stored.
#include "player/domain/sidebar_layout.h"
#include "player/domain/source_navigation.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavro {

// The entries of a bottom bar: "home", "movies", "shows", then "downloads"
// (includeDownloads) or "favorites", then "settings"; the first entry of each
// id, ids without an entry skipped. At most five.
std::vector<SourceNavEntry> bottomNavEntries(const std::vector<SourceNavEntry>& entries, bool includeDownloads);

// The entries the bars have no room for: not anchored and none of "home",
// "movies", "shows", "downloads", "favorites", "settings"; in entry order.
std::vector<SourceNavEntry> libraryNavEntries(const std::vector<SourceNavEntry>& entries);

// Of the entries that match the location, the one with the longest route; the
// earlier one on equal length. At most one row is highlighted.
std::optional<SourceNavEntry> selectedNavEntry(const std::vector<SourceNavEntry>& entries, const QString& location);

// The same rule over destinations (built-ins match by prefix and by their
// child routes, filters by their own route).
std::optional<NavDestination> selectedDestination(const std::vector<NavDestination>& destinations,
                                                  const QString& location);

}  // namespace tavro
