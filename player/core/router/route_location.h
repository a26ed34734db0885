#pragma once

// A location as the router sees it: a path and an optional query.
#include "player/domain/source_navigation.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

struct RouteLocation {
    QString text;       // as given
    QString path;       // still percent-encoded; "/" when empty
    QString queryText;  // after "?", without a fragment
    bool hasQuery = false;
    // Decoded query parameters in order, repeated keys kept.
    QList<QPair<QString, QString>> query;

    static RouteLocation parse(const QString& text);

    // The path split at "/" without the empty pieces (still encoded).
    QStringList pathSegments() const;
    // The last value of a query key (the form decoding of a query), or none.
    std::optional<QString> queryValue(const QString& key) const;
    QStringList queryValues(const QString& key) const;
    // Path and query again ("?" only when there is a query).
    QString toString() const;
};

// "k=v&k2=v2" with form encoding of keys and values; empty for no items.
QString encodeQuery(const QList<QPair<QString, QString>>& items);
// Percent-decoding of a path segment; none for a malformed escape or bytes
// that are not UTF-8.
std::optional<QString> decodePathSegment(const QString& text);

}  // namespace tavro
