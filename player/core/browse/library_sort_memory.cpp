/*
 * Turns a library's sort into one line of text and back, and supplies the shared memory of sorts,
 * which starts empty and is filled by its callers.
 */
#include "player/core/browse/library_sort_memory.h"

namespace tavro {

QString librarySortKey(const LibraryRef& library) {
    return library.sourceId.value + u'/' + library.id;
}

QString encodeLibrarySortText(const BrowseQuery& query) {
    QString direction;
    if (query.descending) direction = *query.descending ? QStringLiteral("desc") : QStringLiteral("asc");
    return query.sortId.value_or(QString()) + u'|' + direction;
}

std::optional<BrowseQuery> decodeLibrarySortText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // Searching from the end lets a sort id hold bars of its own: "a|b|desc" splits into "a|b" and
    // "desc".
    const qsizetype bar = text->lastIndexOf(u'|');
    if (bar <= 0) return std::nullopt;
    BrowseQuery query;
    query.sortId = text->left(bar);
    const QString direction = text->mid(bar + 1);
    if (direction == u"desc") query.descending = true;
    else if (direction == u"asc") query.descending = false;
    return query;
}

const Provider<std::shared_ptr<RememberedSorts>> rememberedSortsProvider{
    "rememberedSortsProvider", [](Ref) { return std::make_shared<RememberedSorts>(); }};

}  // namespace tavro
