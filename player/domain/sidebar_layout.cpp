/*
 * Keeps the user's sidebar as an order of ids, a list of hidden ids and a list of filter
 * destinations, and turns it into rows to show or edit. A stored layout may be out of step with
 * the built-in table, so display, editing and reordering first go through reconcileLayout, which
 * drops unknown ids and adds missing ones. Editing operations return a new layout and leave the
 * old one as it was. Built-in rows come from one static table whose ranks decide default order and
 * where missing rows go.
 */
#include "player/domain/sidebar_layout.h"

#include <algorithm>

namespace tavro {

namespace {

BuiltinDestination row(const char* id, const char* icon, const char* selectedIcon, const char* route, bool anchored,
                       int rank, QStringList matchPrefixes = {}) {
    return BuiltinDestination{QString::fromLatin1(id),    QString::fromLatin1(icon), QString::fromLatin1(selectedIcon),
                              QString::fromLatin1(route), anchored,                 rank,
                              std::move(matchPrefixes)};
}

// Splits the anchored rows: search goes above the movable ones, downloads and settings below.
bool anchorsToTop(const QString& id) {
    return id == u"search";
}

// The fallback of 0 is for ids outside the table. reconcile sorts only anchored rows with this,
// and those are all built-ins.
int anchorRank(const QString& id) {
    const auto* builtin = SidebarLayout::builtinOf(id);
    return builtin ? builtin->rank : 0;
}

QStringList textList(const Json& value) {
    QStringList out;
    for (const auto& text : json::textList(value, "list")) out << text;
    return out;
}

}  // namespace

bool BuiltinDestination::matches(const QString& location) const {
    // Home is compared exactly, since every absolute path starts with "/". Its extra prefixes are
    // still tried afterwards, so "/favorites" matches home as well as the favorites row.
    if (route == u"/") {
        if (location == u"/") return true;
    } else if (location.startsWith(route)) {
        return true;
    }
    return std::any_of(matchPrefixes.begin(), matchPrefixes.end(),
                       [&](const QString& prefix) { return location.startsWith(prefix); });
}

bool FilterDestination::matches(const QString& location) const {
    // The added slash keeps a route ending in "ab" from matching a location ending in "abc", while
    // pages below the route still match.
    return location == route() || location.startsWith(route() + u'/');
}

Json FilterDestination::toJson() const {
    Json j = Json::object();
    j["id"] = json::utf8(id);
    j["label"] = json::utf8(label);
    j["filter"] = filter.toJson();
    return j;
}

FilterDestination FilterDestination::fromJson(const Json& j) {
    json::requireObject(j, "filter destination");
    return FilterDestination{json::requireText(j, "id"), json::requireText(j, "label"),
                             MediaFilter::fromJson(json::requireMember(j, "filter"))};
}

// Here and in the accessors below, filter() is dereferenced without a check once builtin() is
// null, so a destination must hold one of the two.
QString NavDestination::id() const {
    return builtin() ? builtin()->id : filter()->id;
}
QString NavDestination::icon() const {
    return builtin() ? builtin()->icon : FilterDestination::icon();
}
QString NavDestination::selectedIcon() const {
    return builtin() ? builtin()->selectedIcon : FilterDestination::selectedIcon();
}
QString NavDestination::route() const {
    return builtin() ? builtin()->route : filter()->route();
}
bool NavDestination::anchored() const {
    return builtin() ? builtin()->anchored : false;
}
bool NavDestination::matches(const QString& location) const {
    return builtin() ? builtin()->matches(location) : filter()->matches(location);
}

QString SidebarEditRow::toString() const {
    return QStringLiteral("SidebarEditRow(") + destination.id() + QStringLiteral(", hidden: ") +
           (hidden ? QStringLiteral("true") : QStringLiteral("false")) + u')';
}

SidebarLayout::SidebarLayout(QStringList order, QStringList hidden, FilterMap filters)
    : m_order(std::move(order)), m_filters(std::move(filters)) {
    // Repeats are dropped and the first kept. Equality relies on this: it compares sizes and then
    // checks containment one way only.
    for (const auto& id : hidden) {
        if (!m_hidden.contains(id)) m_hidden << id;
    }
}

// The pointer leads into this layout's own list, so it must not outlive the layout.
const FilterDestination* SidebarLayout::filterOf(const QString& id) const {
    for (const auto& [key, destination] : m_filters) {
        if (key == id) return &destination;
    }
    return nullptr;
}

const std::vector<BuiltinDestination>& SidebarLayout::builtins() {
    // Ranks have gaps, so a new row can be placed between two others without renumbering. Saved
    // layouts refer to rows by id, so a changed id makes the saved entry unknown.
    static const std::vector<BuiltinDestination> table{
        row("search", "search_outlined", "search_rounded", "/search", true, 0),
        row("home", "home_outlined", "home_rounded", "/", false, 100,
            {QStringLiteral("/recently-added"), QStringLiteral("/unwatched"), QStringLiteral("/favorites"),
             QStringLiteral("/collections")}),
        row("continue_watching", "play_circle_outline", "play_circle_rounded", "/continue-watching", false, 110),
        row("movies", "movie_outlined", "movie_rounded", "/movies", false, 120),
        row("shows", "tv_outlined", "tv_rounded", "/shows", false, 130),
        row("calendar", "calendar_month_outlined", "calendar_month_rounded", "/calendar", false, 135),
        row("recently_added", "fiber_new_outlined", "fiber_new_rounded", "/recently-added", false, 140),
        row("unwatched", "visibility_off_outlined", "visibility_off_rounded", "/unwatched", false, 150),
        row("favorites", "favorite_border_rounded", "favorite_rounded", "/favorites", false, 160),
        row("collections", "collections_bookmark_outlined", "collections_bookmark_rounded", "/collections", false, 170),
        row("downloads", "download_outlined", "download_rounded", "/downloads", true, 900),
        row("settings", "settings_outlined", "settings_rounded", "/settings", true, 910),
    };
    return table;
}

const BuiltinDestination* SidebarLayout::builtinOf(const QString& id) {
    // Holds pointers into the static table, which stay valid because that table is never changed
    // after it is built.
    static const QHash<QString, const BuiltinDestination*> byId = [] {
        QHash<QString, const BuiltinDestination*> map;
        for (const auto& b : builtins()) map.insert(b.id, &b);
        return map;
    }();
    return byId.value(id, nullptr);
}

const SidebarLayout& SidebarLayout::defaults() {
    static const SidebarLayout layout = [] {
        std::vector<BuiltinDestination> rows = builtins();
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
        QStringList order;
        for (const auto& r : rows) order << r.id;
        return SidebarLayout(order, {}, {});
    }();
    return layout;
}

// "order" is required; "filters" and "hidden" may be absent. A format error anywhere, even in one
// filter, discards the whole stored layout and gives the defaults, without any filters read so
// far.
SidebarLayout SidebarLayout::fromJson(const Json& j) {
    try {
        json::requireObject(j, "sidebar layout");
        FilterMap filters;
        if (const Json* f = json::optionalMember(j, "filters")) {
            json::requireObject(*f, "filters");
            for (const auto& [key, value] : f->items()) {
                filters.emplace_back(json::text(key), FilterDestination::fromJson(value));
            }
        }
        const QStringList order = textList(json::requireArray(j, "order"));
        QStringList hidden;
        if (const Json* h = json::optionalMember(j, "hidden")) hidden = textList(*h);
        return SidebarLayout(order, hidden, std::move(filters));
    } catch (const JsonFormatError&) {
        return defaults();
    }
}

Json SidebarLayout::toJson() const {
    Json order = Json::array();
    for (const auto& id : m_order) order.push_back(json::utf8(id));
    Json hidden = Json::array();
    for (const auto& id : m_hidden) hidden.push_back(json::utf8(id));
    Json filters = Json::object();
    for (const auto& [key, destination] : m_filters) filters[json::utf8(key)] = destination.toJson();
    Json j = Json::object();
    j["order"] = std::move(order);
    j["hidden"] = std::move(hidden);
    j["filters"] = std::move(filters);
    return j;
}

// Order matters here: unknown ids go first, then missing built-ins are placed, then missing
// filters, and the hidden list is checked last against the finished order.
SidebarLayout SidebarLayout::reconcileLayout() const {
    QStringList order;
    for (const auto& id : m_order) {
        if (builtinOf(id) || filterOf(id)) order << id;
    }

    std::vector<BuiltinDestination> missing;
    for (const auto& b : builtins()) {
        if (!order.contains(b.id)) missing.push_back(b);
    }
    // Lowest rank first, so each inserted row can serve as a reference point for the next one.
    std::stable_sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    for (const auto& b : missing) {
        qsizetype insertAt = 0;
        for (qsizetype i = 0; i < order.size(); ++i) {
            const auto* other = builtinOf(order[i]);
            // The row goes after the last built-in of lower rank, wherever the user moved it: with
            // shows (130), home (100), downloads (900), calendar (135) lands at index 2, behind
            // home. Filters have no rank and are passed over; with no lower rank present the row
            // goes to the front.
            if (other && other->rank < b.rank) insertAt = i + 1;
        }
        order.insert(insertAt, b.id);
    }

    // These may land after settings in the list; reconcile still shows them above it, because
    // anchored rows are grouped separately.
    for (const auto& [key, destination] : m_filters) {
        if (!order.contains(key)) order << key;
    }

    QStringList hidden;
    for (const auto& id : m_hidden) {
        const auto* b = builtinOf(id);
        // Anchored rows cannot be hidden, and ids that left the order are forgotten: "settings",
        // "movies" and an unknown id reduce to "movies".
        if (order.contains(id) && !(b && b->anchored)) hidden << id;
    }
    return SidebarLayout(order, hidden, m_filters);
}

std::optional<NavDestination> SidebarLayout::resolve(const QString& id) const {
    // A built-in wins over a filter with the same id.
    if (const auto* b = builtinOf(id)) return NavDestination(*b);
    if (const auto* f = filterOf(id)) return NavDestination(*f);
    return std::nullopt;
}

// Builds the visible rows in three groups: search, the movable rows in the user's order, then
// downloads and settings. The saved position of an anchored row has no effect.
std::vector<NavDestination> SidebarLayout::reconcile(const SidebarLayout& layout) {
    const SidebarLayout r = layout.reconcileLayout();
    std::vector<NavDestination> top;
    std::vector<NavDestination> middle;
    std::vector<NavDestination> bottom;
    for (const auto& id : r.m_order) {
        if (r.m_hidden.contains(id)) continue;
        auto destination = r.resolve(id);
        if (!destination) continue;
        if (!destination->anchored()) {
            middle.push_back(std::move(*destination));
        } else if (anchorsToTop(id)) {
            top.push_back(std::move(*destination));
        } else {
            bottom.push_back(std::move(*destination));
        }
    }
    const auto byRank = [](const NavDestination& a, const NavDestination& b) {
        return anchorRank(a.id()) < anchorRank(b.id());
    };
    // Sorting by rank puts downloads before settings even if the saved order has them reversed.
    std::stable_sort(top.begin(), top.end(), byRank);
    std::stable_sort(bottom.begin(), bottom.end(), byRank);
    top.insert(top.end(), middle.begin(), middle.end());
    top.insert(top.end(), bottom.begin(), bottom.end());
    return top;
}

// Hidden rows are included with their flag so they can be shown again; anchored ones are left out.
// Row positions here are the indices orderAfterReorder expects.
std::vector<SidebarEditRow> SidebarLayout::reconcileForEditing(const SidebarLayout& layout) {
    const SidebarLayout r = layout.reconcileLayout();
    std::vector<SidebarEditRow> rows;
    for (const auto& id : r.m_order) {
        auto destination = r.resolve(id);
        if (!destination || destination->anchored()) continue;
        rows.push_back(SidebarEditRow{std::move(*destination), r.m_hidden.contains(id)});
    }
    return rows;
}

// Both indices count editable rows only, hidden ones included, and the target comes before the
// source. A source index out of range moves nothing, but the reconciled order is still returned.
QStringList SidebarLayout::orderAfterReorder(int to, int from) const {
    const SidebarLayout r = reconcileLayout();
    QStringList editable;
    for (const auto& row : reconcileForEditing(*this)) editable << row.destination.id();
    QStringList top;
    QStringList bottom;
    for (const auto& id : r.m_order) {
        if (editable.contains(id)) continue;
        (id == u"search" ? top : bottom) << id;
    }
    if (from >= 0 && from < editable.size()) {
        const QString moved = editable.takeAt(from);
        // The target counts positions after the row was taken out: moving index 0 to 2 in a, b, c
        // gives b, c, a. The shortened size is a valid insert position, so a larger target means
        // the end.
        editable.insert(std::clamp<qsizetype>(to, 0, editable.size()), moved);
    }
    return top + editable + bottom;
}

// Adds a filter at the end, or replaces one with the same id in place. Position and hidden state
// are kept, so updating a hidden filter does not reveal it.
SidebarLayout SidebarLayout::withFilter(const FilterDestination& destination) const {
    QStringList order = m_order;
    if (!order.contains(destination.id)) order << destination.id;
    FilterMap filters = m_filters;
    const auto it = std::find_if(filters.begin(), filters.end(),
                                 [&](const auto& entry) { return entry.first == destination.id; });
    if (it != filters.end()) {
        it->second = destination;
    } else {
        filters.emplace_back(destination.id, destination);
    }
    return SidebarLayout(order, m_hidden, std::move(filters));
}

// Clears the id from all three lists, so a filter added later under the same id starts visible and
// last.
SidebarLayout SidebarLayout::withoutFilter(const QString& id) const {
    QStringList order = m_order;
    order.removeAll(id);
    QStringList hidden = m_hidden;
    hidden.removeAll(id);
    FilterMap filters = m_filters;
    std::erase_if(filters, [&](const auto& entry) { return entry.first == id; });
    return SidebarLayout(order, hidden, std::move(filters));
}

SidebarLayout SidebarLayout::withHidden(const QString& id) const {
    // The constructor drops the repeat if the id is already hidden. An anchored id is stored too,
    // but reconcileLayout removes it.
    return SidebarLayout(m_order, m_hidden + QStringList{id}, m_filters);
}

SidebarLayout SidebarLayout::withUnhidden(const QString& id) const {
    QStringList hidden = m_hidden;
    hidden.removeAll(id);
    return SidebarLayout(m_order, hidden, m_filters);
}

SidebarLayout SidebarLayout::reset() const {
    // Filters survive although the default order does not name them; reconcileLayout appends them,
    // and nothing is hidden any more.
    return SidebarLayout(defaults().m_order, {}, m_filters);
}

// An unset member means keep the current value, so clearing a list takes an explicit empty one.
SidebarLayout SidebarLayout::copyWith(Changes changes) const {
    return SidebarLayout(changes.order ? std::move(*changes.order) : m_order,
                         changes.hidden ? std::move(*changes.hidden) : m_hidden,
                         changes.filters ? std::move(*changes.filters) : m_filters);
}

QString SidebarLayout::toString() const {
    QStringList keys;
    for (const auto& entry : m_filters) keys << entry.first;
    return QStringLiteral("SidebarLayout(order: [") + m_order.join(QStringLiteral(", ")) +
           QStringLiteral("], hidden: {") + m_hidden.join(QStringLiteral(", ")) + QStringLiteral("}, filters: (") +
           keys.join(QStringLiteral(", ")) + QStringLiteral("))");
}

// The order is compared as a sequence, hidden ids and filters regardless of sequence.
bool operator==(const SidebarLayout& a, const SidebarLayout& b) {
    if (a.m_order != b.m_order) return false;
    if (a.m_hidden.size() != b.m_hidden.size()) return false;
    for (const auto& id : a.m_hidden) {
        if (!b.m_hidden.contains(id)) return false;
    }
    if (a.m_filters.size() != b.m_filters.size()) return false;
    for (const auto& [key, destination] : a.m_filters) {
        const auto* other = b.filterOf(key);
        if (!other || !(*other == destination)) return false;
    }
    return true;
}

size_t qHash(const SidebarLayout& layout, size_t seed) noexcept {
    size_t h = seed;
    for (const auto& id : layout.order()) h = qHashMulti(h, id);
    // Sums do not depend on sequence, which equal layouts need, as their hidden ids and filters
    // may be stored in different orders. Only filter keys are hashed, so layouts that differ just
    // in a filter's content share a hash and are told apart by equality.
    size_t hidden = 0;
    for (const auto& id : layout.hidden()) hidden += qHash(id);
    size_t keys = 0;
    for (const auto& entry : layout.filters()) keys += qHash(entry.first);
    return qHashMulti(h, hidden, keys);
}

}  // namespace tavro
