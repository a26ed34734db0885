#pragma once

// Query parameters as the server clients build them: ordered pairs, merged
// over a path's own query and written percent-encoded.
#include <QString>

#include <utility>
#include <vector>

namespace tavro {

// Query entries in the order they are written.
using QueryItems = std::vector<std::pair<QString, QString>>;

// The entries of `ownQuery` (the text after "?", encoded) with `over` on
// top: a key of `over` replaces the value of the same key in place, others
// are appended in their order.
QueryItems mergedQuery(const QString& ownQuery, const QueryItems& over);

// A path as a server writes it, split at its "?" (any "#" part dropped):
// the path and its own query text.
std::pair<QString, QString> splitPathQuery(const QString& path);

// "k=v&k=v", every key and value percent-encoded (nothing left that could
// start another parameter).
QString encodedQuery(const QueryItems& items);

}  // namespace tavro
