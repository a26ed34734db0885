#pragma once

// The user's arrangement of the navigation: order, hidden destinations and
// saved filters, with everything computed from it without touching storage.
#include "player/domain/json_fields.h"
#include "player/domain/media_filter.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavro {

// A constant row of the built-in destination table.
struct BuiltinDestination {
    QString id;
    QString icon;
    QString selectedIcon;
    QString route;
    bool anchored = false;
    int rank = 0;
    QStringList matchPrefixes;

    // "/" only at "/"; other routes at every location they prefix; else at the
    // match prefixes.
    bool matches(const QString& location) const;

    friend bool operator==(const BuiltinDestination&, const BuiltinDestination&) = default;
};

// A saved filter shown as a destination.
struct FilterDestination {
    QString id;
    QString label;
    MediaFilter filter;

    QString route() const { return QStringLiteral("/filter/") + id; }
    static QString icon() { return QStringLiteral("filter_alt_outlined"); }
    static QString selectedIcon() { return QStringLiteral("filter_alt_rounded"); }
    // "/filter/<id>" and the locations below it.
    bool matches(const QString& location) const;

    // {"id", "label", "filter"}
    Json toJson() const;
    static FilterDestination fromJson(const Json& json);

    friend bool operator==(const FilterDestination&, const FilterDestination&) = default;
};

inline size_t qHash(const FilterDestination& d, size_t seed = 0) noexcept {
    return qHashMulti(seed, d.id, d.label, d.filter);
}

// One destination the navigation can show: a built-in or a saved filter.
class NavDestination {
public:
    NavDestination(BuiltinDestination builtin) : m_value(std::move(builtin)) {}
    NavDestination(FilterDestination filter) : m_value(std::move(filter)) {}

    const BuiltinDestination* builtin() const { return std::get_if<BuiltinDestination>(&m_value); }
    const FilterDestination* filter() const { return std::get_if<FilterDestination>(&m_value); }

    QString id() const;
    QString icon() const;
    QString selectedIcon() const;
    QString route() const;
    bool anchored() const;
    bool matches(const QString& location) const;

    friend bool operator==(const NavDestination&, const NavDestination&) = default;

private:
    std::variant<BuiltinDestination, FilterDestination> m_value;
};

// One row of the layout editor.
struct SidebarEditRow {
    NavDestination destination;
    bool hidden = false;

    QString toString() const;
    friend bool operator==(const SidebarEditRow& a, const SidebarEditRow& b) {
        return a.destination.id() == b.destination.id() && a.hidden == b.hidden;
    }
};

class SidebarLayout {
public:
    // Saved filters keyed by id, in insertion order.
    using FilterMap = std::vector<std::pair<QString, FilterDestination>>;

    SidebarLayout() = default;
    SidebarLayout(QStringList order, QStringList hidden, FilterMap filters);

    const QStringList& order() const { return m_order; }
    // A set; kept in insertion order for writing.
    const QStringList& hidden() const { return m_hidden; }
    const FilterMap& filters() const { return m_filters; }
    const FilterDestination* filterOf(const QString& id) const;

    // The twelve built-in rows, in table order.
    static const std::vector<BuiltinDestination>& builtins();
    static const BuiltinDestination* builtinOf(const QString& id);
    // Every built-in by rank, nothing hidden, no filters.
    static const SidebarLayout& defaults();

    // Never fails: any malformed record gives the defaults.
    static SidebarLayout fromJson(const Json& json);
    Json toJson() const;

    // Repaired against the built-in table (idempotent).
    SidebarLayout reconcileLayout() const;
    // The visible destinations: search, then the user's order, then downloads
    // and settings.
    static std::vector<NavDestination> reconcile(const SidebarLayout& layout);
    // The editor's rows: every non-anchored destination, hidden ones included.
    static std::vector<SidebarEditRow> reconcileForEditing(const SidebarLayout& layout);
    // The full order after the editor moved the row at `from` to `to`.
    QStringList orderAfterReorder(int to, int from) const;

    SidebarLayout withFilter(const FilterDestination& destination) const;
    SidebarLayout withoutFilter(const QString& id) const;
    SidebarLayout withHidden(const QString& id) const;
    SidebarLayout withUnhidden(const QString& id) const;
    // The default order, nothing hidden, the same filters.
    SidebarLayout reset() const;

    struct Changes {
        std::optional<QStringList> order;
        std::optional<QStringList> hidden;
        std::optional<FilterMap> filters;
    };
    SidebarLayout copyWith(Changes changes) const;

    QString toString() const;

    // Order element by element; hidden and filters as sets and maps.
    friend bool operator==(const SidebarLayout& a, const SidebarLayout& b);

private:
    std::optional<NavDestination> resolve(const QString& id) const;

    QStringList m_order;
    QStringList m_hidden;
    FilterMap m_filters;
};

size_t qHash(const SidebarLayout& layout, size_t seed = 0) noexcept;

}  // namespace tavro
