/*
 * Turns a query into the one text that identifies it and offers a builder for each operation of a
 * source. The key builders all go through plain(), which joins source id and operation into the
 * family and passes the parameters on to the QueryKey constructor, where the canonical text is
 * made. Equality and hashing of keys read only that text, so whatever must tell two queries apart
 * has to be in the family or the parameters.
 */
#include "player/core/queries/query_key.h"

#include "player/foundation/json/canonical_json.h"

namespace tavro {

// Null parameters become an empty object, so family "f" gives "f({})" either way. The text is
// built from the members because both arguments may have been moved from by then.
QueryKey::QueryKey(QString family, Json params)
    : family_(std::move(family)), params_(params.is_null() ? Json::object() : std::move(params)) {
    canonical_ = family_ + u'(' + QString::fromStdString(canonicalJson(params_)) + u')';
}

QString toString(const InvalidationTarget& target) {
    return std::visit([](const auto& t) { return t.toString(); }, target);
}

// The 0 or 1 mixed in separates the two forms of target, so equal texts in different forms do not
// hash alike by design. A key is hashed by its canonical text, in line with its equality.
size_t qHash(const InvalidationTarget& target, size_t seed) noexcept {
    if (const auto* key = std::get_if<KeyTarget>(&target)) return qHashMulti(seed, 0, key->key.canonical());
    return qHashMulti(seed, 1, std::get<FamilyTarget>(target).family);
}

namespace SourceKeys {

namespace {

QueryKey plain(const SourceId& id, const char* op, Json params = Json::object()) {
    return QueryKey(operation(id, QString::fromLatin1(op)), std::move(params));
}

// The kind is included, so one id under two kinds gives two keys. The source is left out because
// the family already carries it.
Json refParams(const ItemRef& ref) {
    return Json{{"kind", toStdName(ref.kind)}, {"id", ref.id.toStdString()}};
}

}  // namespace

// Source "a:b:c" and operation "item" give "a:b:c/item". Family targets and keys both get their
// family here, which is what makes them match.
QString operation(const SourceId& id, const QString& op) {
    return id.value + u'/' + op;
}

FamilyTarget family(const SourceId& id, const QString& op) {
    return FamilyTarget{operation(id, op)};
}

QueryKey item(const ItemRef& ref) {
    return plain(ref.sourceId, "item", refParams(ref));
}
QueryKey children(const ItemRef& ref) {
    return plain(ref.sourceId, "children", refParams(ref));
}
QueryKey similar(const ItemRef& ref) {
    return plain(ref.sourceId, "similar", refParams(ref));
}

// Unset options are written as null rather than left out, so an unset "descending" differs from
// false. The page size is part of the key, so another size is another query.
QueryKey browse(const LibraryRef& library, const BrowseQuery& query) {
    Json filters = Json::array();
    for (const auto& id : query.filterIds) filters.push_back(id.toStdString());  // std::set: ascending
    Json params = Json::object();
    params["library"] = library.id.toStdString();
    params["sortId"] = query.sortId ? Json(query.sortId->toStdString()) : Json(nullptr);
    params["descending"] = query.descending ? Json(*query.descending) : Json(nullptr);
    params["filterIds"] = std::move(filters);
    params["pageSize"] = query.pageSize;
    return plain(library.sourceId, "browse", std::move(params));
}

QueryKey collectionItems(const SourceId& id, const QString& collectionId) {
    return plain(id, "collectionItems", Json{{"id", collectionId.toStdString()}});
}
QueryKey unwatched(const SourceId& id) {
    return plain(id, "unwatched");
}
QueryKey favorites(const SourceId& id) {
    return plain(id, "favorites");
}
// Shares the family of favorites() but not its parameters: the two are cached apart, yet one
// family target reaches both.
QueryKey favoritesRow(const SourceId& id) {
    return plain(id, "favorites", Json{{"row", "home"}});
}
QueryKey continueWatching(const SourceId& id) {
    return plain(id, "continueWatching");
}
QueryKey recentlyAdded(const SourceId& id) {
    return plain(id, "recentlyAdded");
}
QueryKey trending(const SourceId& id, ItemKind kind) {
    return plain(id, "trending", Json{{"kind", toStdName(kind)}});
}
// Only the dates enter the key, so ranges that differ merely in the time of day share one answer.
QueryKey calendar(const SourceId& id, const QDateTime& start, const QDateTime& end) {
    return plain(id, "calendar", Json{{"start", isoDate(start).toStdString()}, {"end", isoDate(end).toStdString()}});
}
QueryKey libraries(const SourceId& id) {
    return plain(id, "libraries");
}
QueryKey collections(const SourceId& id) {
    return plain(id, "collections");
}

// Built on the first call and then shared by reference. favoritesRow() adds no name, as it belongs
// to the "favorites" family.
const QStringList& operations() {
    static const QStringList names{
        QStringLiteral("item"),      QStringLiteral("children"),         QStringLiteral("similar"),
        QStringLiteral("browse"),    QStringLiteral("collectionItems"),  QStringLiteral("unwatched"),
        QStringLiteral("favorites"), QStringLiteral("continueWatching"), QStringLiteral("recentlyAdded"),
        QStringLiteral("trending"),  QStringLiteral("calendar"),         QStringLiteral("libraries"),
        QStringLiteral("collections")};
    return names;
}

}  // namespace SourceKeys
}  // namespace tavro
