/*
 * Translates the sort and filter choices of a media listing between their enums, the wire texts
 * and a stored JSON form. A sort is packed into one "FIELD:DIRECTION" text, which the filter's
 * JSON embeds as a single member. Reading is forgiving about unknown names, which fall back to
 * defaults or to no category, but a member of the wrong JSON type raises JsonFormatError.
 */
#include "player/domain/media_filter.h"

#include <QStringList>

#include <array>

namespace tavro {

namespace {

// Indexed by the numeric value of SortField, so the entries must follow its declaration order. The
// assertion below compares the counts only and does not notice two swapped names.
constexpr std::array<const char16_t*, 11> kFieldWireNames{
    u"TITLE",      u"YEAR",           u"ADDED_AT",     u"RATING",      u"RUNTIME", u"POPULARITY",
    u"CONTENT_RATING", u"RELEASE_DATE", u"LAST_PLAYED", u"WATCH_STATE", u"RANDOM",
};
static_assert(kFieldWireNames.size() == enumCount<SortField>());

// Missing and null both give none, which the caller turns into a default.
std::optional<QString> textOrNull(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw JsonFormatError(std::string("member \"") + key + "\" is neither text nor null");
    return json::text(it->get_ref<const std::string&>());
}

}  // namespace

QString wireName(SortField field) {
    return QString::fromUtf16(kFieldWireNames[static_cast<std::size_t>(field)]);
}

std::optional<SortField> sortFieldFromWireName(const QString& text) {
    // Searching through wireName makes this its exact inverse without a second table; the match is
    // case-sensitive.
    for (const auto field : enumValues<SortField>()) {
        if (wireName(field) == text) return field;
    }
    return std::nullopt;
}

QString wireName(SortDirection direction) {
    return direction == SortDirection::asc ? QStringLiteral("ASC") : QStringLiteral("DESC");
}

std::optional<SortDirection> sortDirectionFromWireName(const QString& text) {
    for (const auto direction : enumValues<SortDirection>()) {
        if (wireName(direction) == text) return direction;
    }
    return std::nullopt;
}

WatchScope watchScopeFromName(const std::optional<QString>& name) {
    return name ? enumFromName(*name, WatchScope::all) : WatchScope::all;
}

QString LibrarySort::encode() const {
    // The seed is not part of the text, so a sort that is encoded and decoded again comes back
    // without one.
    return wireName(field) + u':' + wireName(direction);
}

LibrarySort LibrarySort::decode(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return {};
    const QStringList parts = text->split(u':');
    // "TITLE" gives one part and "TITLE:ASC:1" three, so both yield the default sort. ":ASC" gives
    // two, but its empty field name matches nothing and ends in the default below.
    if (parts.size() != 2) return {};
    const auto field = sortFieldFromWireName(parts[0]);
    const auto direction = sortDirectionFromWireName(parts[1]);
    if (!field || !direction) return {};
    return LibrarySort{*field, *direction, std::nullopt};
}

QString LibrarySort::toString() const {
    return QStringLiteral("LibrarySort(") + wireName(field) + QStringLiteral(", ") + wireName(direction) +
           QStringLiteral(", seed: ") + (seed ? QString::number(*seed) : QStringLiteral("null")) + u')';
}

MediaFilter MediaFilter::copyWith(Changes changes) const {
    MediaFilter copy = *this;
    if (changes.kind) copy.kind = *changes.kind;
    // Clearing has its own flag because an empty category in the changes means keep the old one;
    // if both are given, clearing wins.
    if (changes.clearCategory) {
        copy.category.reset();
    } else if (changes.category) {
        copy.category = changes.category;
    }
    if (changes.watch) copy.watch = *changes.watch;
    if (changes.sort) copy.sort = *changes.sort;
    return copy;
}

Json MediaFilter::toJson() const {
    Json j = Json::object();
    j["kind"] = toStdName(kind);
    j["category"] = category ? Json(toStdName(*category)) : Json(nullptr);
    j["watch"] = toStdName(watch);
    j["sort"] = json::utf8(sort.encode());
    return j;
}

MediaFilter MediaFilter::fromJson(const Json& j) {
    json::requireObject(j, "media filter");
    // All four members are read before the filter is built, so a wrong type in any of them raises
    // even where an unknown name would be tolerated.
    const auto kind = textOrNull(j, "kind");
    const auto category = textOrNull(j, "category");
    const auto watch = textOrNull(j, "watch");
    const auto sort = textOrNull(j, "sort");

    MediaFilter f;
    f.kind = mediaKindFromName(kind);
    if (category) {
        const auto parsed = enumFromName<MediaCategoryFilter>(*category);
        // The kind must be set before this check. With kind "movies", a stored "tvShow" belongs to
        // shows and is dropped, leaving no category.
        if (parsed && mediaKindOf(*parsed) == f.kind) f.category = parsed;
    }
    f.watch = watchScopeFromName(watch);
    f.sort = LibrarySort::decode(sort);
    return f;
}

QString MediaFilter::toString() const {
    // Unlike the JSON form, this text includes the sort's seed.
    return QStringLiteral("MediaFilter(") + toName(kind) + QStringLiteral(", ") +
           (category ? toName(*category) : QStringLiteral("null")) + QStringLiteral(", ") + toName(watch) +
           QStringLiteral(", ") + sort.toString() + u')';
}

}  // namespace tavro
