#pragma once

// Paging, artwork requests, collections, trending entries and the targets by
// which detail screens address an item.
#include "player/domain/item_detail.h"
#include "player/domain/json_fields.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

// An opaque paging position, meaningful only to the source that made it.
struct Cursor {
    QString value;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

template <typename T>
struct Page {
    std::vector<T> items;
    std::optional<Cursor> nextCursor;  // absent on the last page
    std::optional<int> total;

    friend bool operator==(const Page&, const Page&) = default;
};

// How to fetch one image.
struct ArtworkRequest {
    QString url;
    QMap<QString, QString> headers;
    // "<source id>|<artwork ref>|<width>": stable across token changes.
    QString cacheKey;

    static QString cacheKeyFor(const SourceId& sourceId, const ArtworkRef& ref, int width) {
        return sourceId.value + u'|' + ref.value + u'|' + QString::number(width);
    }

    friend bool operator==(const ArtworkRequest&, const ArtworkRequest&) = default;
};

struct SourceCollection {
    SourceId sourceId;
    QString id;
    QString name;
    std::optional<QString> description;
    bool smart = false;
    int itemCount = 0;
    std::vector<ArtworkRef> posters;

    friend bool operator==(const SourceCollection&, const SourceCollection&) = default;
};

// One trending entry.
struct RankedItem {
    ItemSummary item;
    int rank = 0;

    // {"item": <summary JSON>, "rank": n}. The summary codec belongs to the
    // source cache and is passed in.
    Json toJson(const std::function<Json(const ItemSummary&)>& writeItem) const;
    static RankedItem fromJson(const Json& json, const std::function<ItemSummary(const Json&)>& readItem);

    friend bool operator==(const RankedItem&, const RankedItem&) = default;
};

// What a detail screen shows. The system has one kind of target: an item of
// a source.
struct SourceTarget {
    ItemRef ref;

    // "SourceTarget(<source id>|<kind>|<id>)"
    QString toString() const;

    friend bool operator==(const SourceTarget&, const SourceTarget&) = default;
};
using DetailTarget = SourceTarget;

inline size_t qHash(const SourceTarget& t, size_t seed = 0) noexcept {
    return qHash(t.ref, seed);
}

// An image a detail screen shows: an artwork reference bound to its source.
struct SourceArt {
    SourceId sourceId;
    ArtworkRef ref;

    friend bool operator==(const SourceArt&, const SourceArt&) = default;
};
using DetailArt = SourceArt;

inline size_t qHash(const SourceArt& a, size_t seed = 0) noexcept {
    return qHashMulti(seed, a.sourceId, a.ref);
}

}  // namespace tavro
