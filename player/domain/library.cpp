/*
 * Converts library references and sort options to and from JSON, maps media kinds and categories
 * to server texts and to each other, and copies and hashes browse queries. Writers add members in
 * a fixed order, which the ordered JSON type keeps. Readers go through the shared field helpers,
 * so a wrong type raises JsonFormatError except where a sort option is skipped by returning none.
 */
#include "player/domain/library.h"

namespace tavro {

Json LibraryRef::toJson() const {
    Json j = Json::object();
    j["sourceId"] = json::utf8(sourceId.value);
    j["id"] = json::utf8(id);
    return j;
}

LibraryRef LibraryRef::fromJson(const Json& j) {
    json::requireObject(j, "library ref");
    return LibraryRef{SourceId{json::requireText(j, "sourceId")}, json::requireText(j, "id")};
}

Json SortOption::toJson() const {
    Json j = Json::object();
    j["id"] = json::utf8(id);
    j["name"] = toStdName(name);
    j["descendingByDefault"] = descendingByDefault;
    j["shared"] = shared ? Json(toStdName(*shared)) : Json(nullptr);
    return j;
}

std::optional<SortOption> SortOption::tryFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto nameIt = j.find("name");
    const auto idIt = j.find("id");
    // These checks come before the raising ones, so an option with an unknown name yields none
    // even if its other members are malformed.
    if (nameIt == j.end() || !nameIt->is_string() || idIt == j.end() || !idIt->is_string()) return std::nullopt;
    const auto name = enumFromName<SortName>(nameIt->get_ref<const std::string&>());
    if (!name) return std::nullopt;
    SortOption option;
    option.id = json::text(idIt->get_ref<const std::string&>());
    option.name = *name;
    option.descendingByDefault = json::optionalBool(j, "descendingByDefault", false);
    if (const Json* shared = json::optionalMember(j, "shared")) {
        std::optional<SharedSort> parsed;
        // A value that is not a text leaves parsed empty and raises just like an unknown name;
        // null never gets here, since optionalMember treats it as missing.
        if (shared->is_string()) parsed = enumFromName<SharedSort>(shared->get_ref<const std::string&>());
        if (!parsed) throw JsonFormatError("sort option names no shared sort");
        option.shared = parsed;
    }
    return option;
}

MediaKind mediaKindFromName(const std::optional<QString>& name) {
    if (!name) return MediaKind::movies;
    return enumFromName(*name, MediaKind::movies);
}

QString serverValue(MediaKind kind) {
    return kind == MediaKind::shows ? QStringLiteral("TV_SHOW") : QStringLiteral("MOVIE");
}

QString serverValue(MediaCategoryFilter category) {
    // With no default case, a compiler that checks switches can report a category added without a
    // text.
    switch (category) {
    case MediaCategoryFilter::movie: return QStringLiteral("MOVIE");
    case MediaCategoryFilter::animeMovie: return QStringLiteral("ANIME_MOVIE");
    case MediaCategoryFilter::cartoonMovie: return QStringLiteral("CARTOON_MOVIE");
    case MediaCategoryFilter::tvShow: return QStringLiteral("TV_SHOW");
    case MediaCategoryFilter::animeSeries: return QStringLiteral("ANIME_SERIES");
    case MediaCategoryFilter::cartoonSeries: return QStringLiteral("CARTOON_SERIES");
    }
    return {};
}

MediaKind mediaKindOf(MediaCategoryFilter category) {
    switch (category) {
    case MediaCategoryFilter::movie:
    case MediaCategoryFilter::animeMovie:
    case MediaCategoryFilter::cartoonMovie: return MediaKind::movies;
    // A category not listed above counts as shows, so a new movie category must be added to the
    // cases.
    default: return MediaKind::shows;
    }
}

std::vector<MediaCategoryFilter> categoriesForKind(MediaKind kind) {
    std::vector<MediaCategoryFilter> out;
    // Filtering through mediaKindOf keeps the two directions in agreement and gives declaration
    // order.
    for (const auto c : enumValues<MediaCategoryFilter>()) {
        if (mediaKindOf(c) == kind) out.push_back(c);
    }
    return out;
}

BrowseQuery BrowseQuery::copyWith(std::optional<std::optional<bool>> newDescending,
                                  std::optional<std::set<QString>> newFilterIds) const {
    BrowseQuery copy = *this;
    // The outer optional says whether to change the value, the inner one is the new value: an
    // outer none keeps the old direction, while an outer value holding none clears it.
    if (newDescending) copy.descending = *newDescending;
    if (newFilterIds) copy.filterIds = std::move(*newFilterIds);
    return copy;
}

size_t qHash(const BrowseQuery& q, size_t seed) noexcept {
    // The set iterates in sorted order, so the hash does not depend on the
    // order the ids were added in.
    size_t h = qHashMulti(seed, q.sortId.value_or(QString()), q.sortId.has_value(),
                          q.descending.has_value() ? (*q.descending ? 2 : 1) : 0, q.pageSize);
    for (const auto& id : q.filterIds) h = qHashMulti(h, id);
    return h;
}

}  // namespace tavro
