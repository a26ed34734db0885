/*
 * Builds the sidebar sections and tabs for a native host from the app's navigation entries, and
 * finds the selected id for a location. Both builders walk the same entry list and reuse the entry
 * ids as row or tab ids, so the selection functions can answer with an id the host already holds.
 * Labels come from the localised formatters and symbols from one shared table, with the sidebar
 * adding its own special cases. All functions work from their arguments alone and may be called
 * again whenever the entries change.
 */
#include "player/core/platform/native_sidebar_model.h"

#include "player/core/platform/nav_selection.h"
#include "player/l10n/domain_formatters.h"

#include <QHash>
#include <QSet>

namespace tavro {

namespace {

// The last field is true for search, whatever the tab bar holds, and for entries whose id is among
// the tab bar ids collected by nativeSidebarFor.
NativeSidebarItem destinationRow(const SourceNavEntry& entry, const DomainFormatters& formatters,
                                 const QSet<QString>& tabBarIds) {
    return NativeSidebarItem{entry.id,
                             formatters.navEntryLabel(entry),
                             nativeSidebarSymbol(entry.id),
                             std::nullopt,
                             true,
                             NativeSidebarItemKind::destination,
                             entry.id == QStringLiteral("search") || tabBarIds.contains(entry.id)};
}

NativeSidebarItem command(const QString& id, const QString& title, const QString& symbol) {
    return NativeSidebarItem{id, title, symbol, std::nullopt, true, NativeSidebarItemKind::action, false};
}

// Decides between the library and filters sections for unanchored entries. An id such as
// "library-7" matches by prefix; an id not recognised here, "unwatched" for instance, ends up
// under filters.
bool isLibraryRow(const QString& id) {
    static const QSet<QString> ids = {QStringLiteral("home"), QStringLiteral("continue_watching"),
                                      QStringLiteral("movies"), QStringLiteral("shows"), QStringLiteral("calendar")};
    return ids.contains(id) || id.startsWith(QStringLiteral("library-"));
}

}  // namespace

QString nativeTabSymbol(const QString& id) {
    // Built once on first use and then only read. An id missing from the table gets "circle",
    // which nativeSidebarSymbol relies on to recognise a miss.
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("tavro-back"), QStringLiteral("chevron.backward")},
        {QStringLiteral("search"), QStringLiteral("magnifyingglass")},
        {QStringLiteral("home"), QStringLiteral("house.fill")},
        {QStringLiteral("continue_watching"), QStringLiteral("play.circle.fill")},
        {QStringLiteral("movies"), QStringLiteral("film.fill")},
        {QStringLiteral("shows"), QStringLiteral("tv.fill")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("recently_added"), QStringLiteral("clock.fill")},
        {QStringLiteral("unwatched"), QStringLiteral("eye.slash.fill")},
        {QStringLiteral("favorites"), QStringLiteral("heart.fill")},
        {QStringLiteral("collections"), QStringLiteral("square.stack.fill")},
        {QStringLiteral("downloads"), QStringLiteral("arrow.down.circle.fill")},
        {QStringLiteral("settings"), QStringLiteral("gearshape.fill")},
    };
    return symbols.value(id, QStringLiteral("circle"));
}

QString nativeSidebarSymbol(const QString& id) {
    // The prefixes are tested before the table because these ids end in a variable part and could
    // not be listed there.
    if (id.startsWith(QStringLiteral("library-"))) return QStringLiteral("rectangle.stack");
    if (id.startsWith(native_ids::serverPrefix)) return QStringLiteral("server.rack");
    const QString symbol = nativeTabSymbol(id);
    // "circle" doubles as the sign of a missing entry, so a table entry with that very symbol
    // would be swapped here as well. Changing the fallback in nativeTabSymbol means changing this
    // comparison too.
    return symbol == QStringLiteral("circle") ? QStringLiteral("line.3.horizontal.decrease.circle") : symbol;
}

NativeSidebar nativeSidebarFor(bool showNewFilter, const std::vector<SourceNavEntry>& entries,
                               const AppLocalizations& l10n, const std::vector<NativeServerRow>& servers,
                               const std::optional<QString>& headerTitle) {
    const DomainFormatters formatters(l10n);
    const bool hasDownloads = std::any_of(entries.begin(), entries.end(),
                                          [](const SourceNavEntry& e) { return e.id == QStringLiteral("downloads"); });
    QSet<QString> tabBarIds;
    const auto barEntries = bottomNavEntries(entries, hasDownloads);
    // Only the first three bar entries count, or fewer if the bar is shorter. With home, movies,
    // shows and calendar in the bar, calendar is left out of the set.
    for (std::size_t i = 0; i < barEntries.size() && i < 3; ++i) tabBarIds.insert(barEntries[i].id);

    NativeSidebarSection leading{QStringLiteral("leading"), std::nullopt, {}};
    if (headerTitle) leading.items.push_back(command(native_ids::sourceHeader, *headerTitle, QStringLiteral("server.rack")));
    for (const auto& entry : entries) {
        // Search is the one anchored entry placed at the top; the loop for the trailing section
        // picks up the other anchored ones. Together with the unanchored loop, this gives each
        // entry exactly one section.
        if (entry.anchored && entry.id == QStringLiteral("search")) {
            leading.items.push_back(destinationRow(entry, formatters, tabBarIds));
        }
    }

    NativeSidebarSection library{QStringLiteral("library"), l10n.navLibrary(), {}};
    NativeSidebarSection filters{QStringLiteral("filters"), l10n.navFilters(), {}};
    for (const auto& entry : entries) {
        if (entry.anchored) continue;
        if (isLibraryRow(entry.id)) {
            library.items.push_back(destinationRow(entry, formatters, tabBarIds));
        } else {
            filters.items.push_back(destinationRow(entry, formatters, tabBarIds));
        }
    }
    if (showNewFilter) filters.items.push_back(command(native_ids::newFilter, l10n.navNewFilter(), QStringLiteral("plus")));

    NativeSidebarSection serverSection{QStringLiteral("servers"), l10n.settingsServers(), {}};
    for (const auto& [sourceId, name] : servers) {
        // The prefix keeps server rows apart from navigation entries and is what
        // nativeSidebarSymbol tests for. The source id can be recovered by cutting it off.
        serverSection.items.push_back(NativeSidebarItem{native_ids::serverPrefix + sourceId, name,
                                                        QStringLiteral("server.rack"), std::nullopt, true,
                                                        NativeSidebarItemKind::destination, false});
    }

    NativeSidebarSection trailing{QStringLiteral("trailing"), std::nullopt, {}};
    // Added unconditionally, so the trailing section is never empty and the sidebar has at least
    // one section even without entries.
    trailing.items.push_back(command(native_ids::editSidebar, l10n.navEditSidebar(), QStringLiteral("slider.horizontal.3")));
    for (const auto& entry : entries) {
        if (entry.anchored && entry.id != QStringLiteral("search")) {
            trailing.items.push_back(destinationRow(entry, formatters, tabBarIds));
        }
    }

    NativeSidebar sidebar;
    // The order of this list is the order of the sections on screen. Empty sections are dropped
    // with their titles, and the others are moved from, so the locals must not be read after the
    // loop.
    for (auto* section : {&leading, &library, &filters, &serverSection, &trailing}) {
        if (!section->items.empty()) sidebar.sections.push_back(std::move(*section));
    }
    return sidebar;
}

std::vector<NativeTab> nativeTabsFor(const std::vector<SourceNavEntry>& entries, const AppLocalizations& l10n) {
    const DomainFormatters formatters(l10n);
    std::vector<NativeTab> tabs;
    tabs.reserve(entries.size());
    for (const auto& entry : entries) {
        // Shows take a shorter label here than in the sidebar. Every entry becomes a tab, in the
        // given order; the limit of three applies only to the sidebar's flag.
        tabs.push_back(NativeTab{entry.id, entry.isShows ? l10n.navShowsShort() : formatters.navEntryLabel(entry),
                                 nativeTabSymbol(entry.id), std::nullopt, true});
    }
    return tabs;
}

std::optional<QString> selectedNativeSidebarId(const std::vector<SourceNavEntry>& entries, const QString& location) {
    if (auto entry = selectedNavEntry(entries, location)) return entry->id;
    return std::nullopt;
}

// The first entry that matches wins, so order matters when several match one location. This
// differs from the sidebar, which leaves the choice to selectedNavEntry.
std::optional<QString> selectedNativeTabId(const std::vector<SourceNavEntry>& entries, const QString& location) {
    for (const auto& entry : entries) {
        if (entry.matches(location)) return entry.id;
    }
    return std::nullopt;
}

}  // namespace tavro
