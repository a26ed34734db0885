#include "player/core/sources/tavro/tavro_filters.h"

#include "graphql_documents.h"

namespace tavro {

const std::vector<SortOption>& tavroSortOptions() {
    static const std::vector<SortOption> options = [] {
        struct Row {
            SortField field;
            SortName name;
            bool descending;
            std::optional<SharedSort> shared;
        };
        const Row rows[] = {
            {SortField::title, SortName::title, false, SharedSort::title},
            {SortField::year, SortName::year, true, std::nullopt},
            {SortField::addedAt, SortName::dateAdded, true, SharedSort::added},
            {SortField::rating, SortName::rating, true, std::nullopt},
            {SortField::runtime, SortName::duration, false, std::nullopt},
            {SortField::popularity, SortName::popularity, true, std::nullopt},
            {SortField::contentRating, SortName::contentRating, false, std::nullopt},
            {SortField::releaseDate, SortName::releaseDate, true, SharedSort::released},
            {SortField::lastPlayed, SortName::lastPlayed, true, std::nullopt},
            {SortField::watchState, SortName::watchState, false, std::nullopt},
        };
        std::vector<SortOption> out;
        for (const Row& r : rows) out.push_back(SortOption{wireName(r.field), r.name, r.descending, r.shared});
        return out;
    }();
    return options;
}

std::vector<FilterOption> tavroFilterOptions(LibraryKind kind) {
    std::vector<FilterOption> out{FilterOption{QStringLiteral("watch:unwatched"), FilterName::unwatched, std::nullopt},
                                  FilterOption{QStringLiteral("watch:favorites"), FilterName::favorites, std::nullopt}};
    if (kind == LibraryKind::videos) return out;
    for (MediaCategoryFilter c : categoriesForKind(kind == LibraryKind::shows ? MediaKind::shows : MediaKind::movies))
        out.push_back(FilterOption{QStringLiteral("category:") + serverValue(c), std::nullopt, c});
    return out;
}

BrowsePlan tavroBrowsePlan(const std::optional<Cursor>& cursor, bool films, const BrowseQuery& query) {
    const auto& options = tavroSortOptions();
    const SortOption* option = &options.front();
    for (const SortOption& o : options)
        if (query.sortId && o.id == *query.sortId) {
            option = &o;
            break;
        }
    const bool descending = query.descending.value_or(option->descendingByDefault);
    std::optional<QString> category;
    for (const QString& id : query.filterIds)
        if (id.startsWith(QLatin1String("category:"))) {
            category = id.mid(9);
            break;
        }
    Json variables = Json::object();
    variables["first"] = query.pageSize;
    variables["after"] = cursor ? Json(cursor->value.toStdString()) : Json(nullptr);
    variables["category"] = category ? Json(category->toStdString()) : Json(nullptr);
    variables["sort"] = Json{{"field", option->id.toStdString()}, {"direction", descending ? "DESC" : "ASC"}};
    const Json types = Json::array({films ? "MOVIE" : "TV_SHOW"});
    BrowsePlan plan;
    if (query.filterIds.contains(QStringLiteral("watch:unwatched"))) {
        plan = {&gql::unwatchedListingDocument(), QStringLiteral("unwatched"), &gql::unwatchedListingNoIdsDocument(),
                variables};
        plan.variables["types"] = types;
    } else if (query.filterIds.contains(QStringLiteral("watch:favorites"))) {
        plan = {&gql::favoritesListingDocument(), QStringLiteral("favorites"), &gql::favoritesListingNoIdsDocument(),
                variables};
        plan.variables["types"] = types;
    } else if (films) {
        plan = {&gql::moviesFilteredDocument(), QStringLiteral("movies"), nullptr, variables};
    } else {
        plan = {&gql::tvShowsFilteredDocument(), QStringLiteral("tvShows"), nullptr, variables};
    }
    return plan;
}

QString offsetCursor(int offset) {
    return QString::fromLatin1(("cursor:" + QString::number(offset)).toUtf8().toBase64());
}

int offsetOf(const std::optional<Cursor>& cursor) {
    if (!cursor) return -1;
    const auto decoded =
        QByteArray::fromBase64Encoding(cursor->value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return -1;
    const QString text = QString::fromUtf8(*decoded);
    if (text.toUtf8() != *decoded) return -1;  // not UTF-8
    QString rest = text;
    const qsizetype at = rest.indexOf(QLatin1String("cursor:"));
    if (at >= 0) rest.remove(at, 7);
    bool ok = false;
    const int offset = rest.toInt(&ok);
    return ok ? offset : -1;
}

std::pair<LibraryRef, BrowseQuery> tavroFilterQuery(const SourceId& sourceId, const MediaFilter& filter) {
    LibraryRef library{sourceId, filter.kind == MediaKind::shows ? QStringLiteral("shows") : QStringLiteral("movies")};
    BrowseQuery query;
    query.sortId = wireName(filter.sort.field);
    query.descending = filter.sort.direction == SortDirection::desc;
    if (filter.watch == WatchScope::favorites) query.filterIds.insert(QStringLiteral("watch:favorites"));
    if (filter.watch == WatchScope::unwatched) query.filterIds.insert(QStringLiteral("watch:unwatched"));
    if (filter.category) query.filterIds.insert(QStringLiteral("category:") + serverValue(*filter.category));
    query.pageSize = 60;
    return {library, query};
}

}  // namespace tavro
