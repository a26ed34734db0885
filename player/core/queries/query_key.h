#pragma once

// The identity of every cached and watched query of a source: a family
// ("<source id>/<operation>") and parameters, reduced to one canonical text
// "<family>(<sorted compact JSON of the parameters>)". The canonical text is
// the storage key of the cached answer and of its fetch time.
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/source_id.h"
#include "player/foundation/json/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <variant>

namespace tavro {

class QueryKey;

struct KeyTarget;
struct FamilyTarget;

class QueryKey {
public:
    // `params` must be a JSON object (or null for none).
    QueryKey(QString family, Json params = Json::object());

    const QString& family() const { return family_; }
    const Json& params() const { return params_; }
    const QString& canonical() const { return canonical_; }
    QString toString() const { return canonical_; }

    KeyTarget target() const;

    friend bool operator==(const QueryKey& a, const QueryKey& b) { return a.canonical_ == b.canonical_; }

private:
    QString family_;
    Json params_;
    QString canonical_;
};

inline size_t qHash(const QueryKey& key, size_t seed = 0) noexcept {
    return qHash(key.canonical(), seed);
}

struct KeyTarget {
    QueryKey key;
    QString toString() const { return QStringLiteral("KeyTarget(") + key.canonical() + u')'; }
    friend bool operator==(const KeyTarget&, const KeyTarget&) = default;
};

struct FamilyTarget {
    QString family;
    QString toString() const { return QStringLiteral("FamilyTarget(") + family + u')'; }
    friend bool operator==(const FamilyTarget&, const FamilyTarget&) = default;
};

using InvalidationTarget = std::variant<KeyTarget, FamilyTarget>;

QString toString(const InvalidationTarget& target);
size_t qHash(const InvalidationTarget& target, size_t seed = 0) noexcept;

inline KeyTarget QueryKey::target() const {
    return KeyTarget{*this};
}

// The builders of every query key of a source.
namespace SourceKeys {

QString operation(const SourceId& id, const QString& operation);
FamilyTarget family(const SourceId& id, const QString& operation);

QueryKey item(const ItemRef& ref);
QueryKey children(const ItemRef& ref);
QueryKey similar(const ItemRef& ref);
QueryKey browse(const LibraryRef& library, const BrowseQuery& query);
QueryKey collectionItems(const SourceId& id, const QString& collectionId);
QueryKey unwatched(const SourceId& id);
QueryKey favorites(const SourceId& id);
QueryKey favoritesRow(const SourceId& id);
QueryKey continueWatching(const SourceId& id);
QueryKey recentlyAdded(const SourceId& id);
QueryKey trending(const SourceId& id, ItemKind kind);
QueryKey calendar(const SourceId& id, const QDateTime& start, const QDateTime& end);
QueryKey libraries(const SourceId& id);
QueryKey collections(const SourceId& id);

// The thirteen operation names, all the query families of a source.
const QStringList& operations();

}  // namespace SourceKeys

}  // namespace tavro

template <>
struct std::hash<tavro::QueryKey> {
    std::size_t operator()(const tavro::QueryKey& key) const noexcept { return qHash(key.canonical()); }
};
template <>
struct std::hash<tavro::InvalidationTarget> {
    std::size_t operator()(const tavro::InvalidationTarget& t) const noexcept { return tavro::qHash(t); }
};
