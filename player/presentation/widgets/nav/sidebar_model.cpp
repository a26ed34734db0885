/*
 * Turns navigation entries, destinations and sources into the row lists a sidebar shows for one
 * location, and passes layout edits on to a controller. attach() observes the providers shared by
 * all locations, and setLocation() re-observes the two that are keyed by location; a change in any
 * of them runs rebuild(), which refills the lists and ends in sourceChanged(), where changed() is
 * emitted. The editing methods leave the lists alone: they start work on the controller, and new
 * rows arrive through the observed providers. attach() has to run before the editing methods,
 * which dereference container_.
 */
#include "player/presentation/widgets/nav/sidebar_model.h"

#include "player/core/platform/nav_selection.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/nav/shell_rules.h"

#include <QVariantMap>

namespace tavro {

namespace {

const QString kSearch = QStringLiteral("search");

QVariantMap rowMap(const QString& id, const QString& label, const QString& icon, const QString& selectedIcon,
                   const QString& route, bool selected, bool removable, bool filter) {
    // The id "search" gives the key "sidebar-row-search" and settings = false; the settings flag
    // is derived from the id alone, so callers do not pass it.
    return QVariantMap{{QStringLiteral("id"), id},
                       {QStringLiteral("key"), QStringLiteral("sidebar-row-") + id},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("selectedIcon"), selectedIcon},
                       {QStringLiteral("route"), route},
                       {QStringLiteral("selected"), selected},
                       {QStringLiteral("removable"), removable},
                       {QStringLiteral("filter"), filter},
                       {QStringLiteral("settings"), id == QStringLiteral("settings")}};
}

}  // namespace

// QML calls this before it assigns any property, so the first observation uses the default
// location "/" and a bound location follows through setLocation().
void SidebarModel::classBegin() { attach(ProviderScope::require(this)); }

void SidebarModel::attach(ProviderContainer& container) {
    // The callback can be registered before container_ is set, because rebuild() returns at once
    // while that pointer is null.
    retranslateOnLocaleChange(this, [this] {
        rebuild();
    });
    container_ = &container;
    editing_.observe(container, sidebarEditModeProvider, this, &SidebarModel::rebuild);
    destinations_.observe(container, sidebarDestinationsProvider, this, &SidebarModel::rebuild);
    editRowsValue_.observe(container, sidebarEditRowsProvider, this, &SidebarModel::rebuild);
    allServers_.observe(container, allServersSourcesProvider, this, &SidebarModel::rebuild);
    observeLocation();
}

void SidebarModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    Q_EMIT locationChanged();
    // Before attach() the location is only stored; attach() then observes with the stored value.
    if (container_) observeLocation();
}

void SidebarModel::observeLocation() {
    entries_.observe(*container_, sourceNavEntriesProvider(location_), this, &SidebarModel::rebuild);
    sourceId_.observe(*container_, currentSourceIdProvider(location_), this, &SidebarModel::rebuild);
}

void SidebarModel::rebuild() {
    // Observed values arrive one by one, so a rebuild started by an early one stops here and the
    // old lists stay as they are. editing_ is not required, since editing() reads it with a
    // default of false.
    if (!container_ || !entries_.hasValue() || !sourceId_.hasValue() || !destinations_.hasValue() ||
        !editRowsValue_.hasValue() || !allServers_.hasValue()) {
        return;
    }
    // The source's capabilities decide the new-filter row.
    const auto id = sourceId_.value();
    // Re-observing only when the id differs keeps ordinary rebuilds from renewing the
    // subscription. The new id is stored first, so a sourceChanged() call made during observe()
    // already sees it.
    if (id != observedSource_) {
        observedSource_ = id;
        if (id) {
            source_.observe(*container_, mediaSourceProvider(*id), this, &SidebarModel::sourceChanged);
        } else {
            source_.reset();
        }
    }
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    const auto destinations = destinationsOrDefaults(destinations_.value());
    const auto& entries = entries_.value();
    const auto selected = selectedNavEntry(entries, location_);

    top_.clear();
    middle_.clear();
    bottom_.clear();
    for (const auto& entry : entries) {
        // Points into the local destinations list, so it must not outlive this call. An entry with
        // no matching destination keeps null, which makes its row neither a filter nor removable
        // and takes its label from the entry.
        const NavDestination* destination = nullptr;
        for (const auto& d : destinations) {
            if (d.id() == entry.id) {
                destination = &d;
                break;
            }
        }
        const bool isSelected = selected && selected->id == entry.id;
        const bool filter = destination && destination->filter();
        const QString label = destination ? formatters.navDestinationLabel(*destination) : formatters.navEntryLabel(entry);
        const bool removable = destination && !destination->anchored();
        // A label carried by the entry itself wins over the formatted one.
        QVariantMap row = rowMap(entry.id, entry.label ? *entry.label : label, entry.icon, entry.selectedIcon,
                                 entry.route, isSelected, removable, filter);
        // Both conditions count: an unanchored search entry lands in the middle, and an anchored
        // entry with any other id goes to the bottom.
        if (entry.anchored && entry.id == kSearch) {
            top_ << row;
        } else if (entry.anchored) {
            bottom_ << row;
        } else {
            middle_ << row;
        }
    }

    editRows_.clear();
    for (const auto& editRow : editRowsOrDefaults(editRowsValue_.value())) {
        editRows_ << QVariantMap{{QStringLiteral("id"), editRow.destination.id()},
                                 {QStringLiteral("label"), formatters.navDestinationLabel(editRow.destination)},
                                 {QStringLiteral("icon"), editRow.destination.icon()},
                                 {QStringLiteral("hidden"), editRow.hidden}};
    }

    servers_.clear();
    // Elsewhere than on an all-servers location the list stays empty after the clear above.
    if (allServers()) {
        std::vector<Source> shown;
        for (const auto& object : allServers_.value()) shown.push_back(object->source());
        // The names are worked out from the whole list at once and matched by position, so
        // names[i] belongs to shown[i].
        const auto names = distinctSourceNames(shown, *currentAppLocalizations());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Source& s = shown[i];
            servers_ << QVariantMap{{QStringLiteral("sourceId"), s.id().value},
                                    {QStringLiteral("name"), names[i]},
                                    {QStringLiteral("route"), sourceHomeLocation(s.id())},
                                    {QStringLiteral("key"), QStringLiteral("all-server-row-") + s.id().value}};
        }
    }

    sourceChanged();
}

void SidebarModel::sourceChanged() {
    // A null source stands for both "no source id" and "no value yet", and either one hides the
    // new-filter row.
    const auto source = observedSource_ && source_.hasValue() ? source_.value() : nullptr;
    showNewFilter_ = !allServers() && source && source->capabilities().contains(SourceCapability::savedFilters);
    Q_EMIT changed();
}

bool SidebarModel::toggleEdit() { return container_->notifier(sidebarEditModeProvider)->toggle(); }
bool SidebarModel::exitEdit() { return container_->notifier(sidebarEditModeProvider)->exit(); }

void SidebarModel::hide(const QString& id) {
    auto controller = container_->read(sidebarLayoutControllerProvider);
    // The lambda holds its own copies of the controller and the id, so it needs neither this model
    // nor the caller's string.
    spawnGuarded(QStringLiteral("sidebar hide"), [controller, id] { return controller->hide(id); });
}

void SidebarModel::unhide(const QString& id) {
    auto controller = container_->read(sidebarLayoutControllerProvider);
    spawnGuarded(QStringLiteral("sidebar restore"), [controller, id] { return controller->unhide(id); });
}

void SidebarModel::reorder(int newIndex, int oldIndex) {
    auto store = container_->read(sidebarLayoutStoreProvider);
    // The order is computed from the stored layout, or the defaults when nothing is stored, and
    // not from editRows_. Note the argument order: new index first, then old.
    const SidebarLayout layout = store->get().value_or(SidebarLayout::defaults());
    const QStringList order = layout.orderAfterReorder(newIndex, oldIndex);
    auto controller = container_->read(sidebarLayoutControllerProvider);
    spawnGuarded(QStringLiteral("sidebar reorder"), [controller, order] { return controller->reorder(order); });
}

bool SidebarModel::deleteFilter(const QString& id) {
    // The filter's route, read before the rows lose it.
    QString route;
    for (const auto& list : {top_, middle_, bottom_}) {
        for (const auto& row : list) {
            const auto map = row.toMap();
            if (map.value(QStringLiteral("id")).toString() == id) route = map.value(QStringLiteral("route")).toString();
        }
    }
    // An id found in no row still gets a route to compare with: "7" becomes "/filter/7".
    if (route.isEmpty()) route = QStringLiteral("/filter/") + id;
    auto controller = container_->read(sidebarLayoutControllerProvider);
    spawnGuarded(QStringLiteral("sidebar delete filter"), [controller, id] { return controller->deleteFilter(id); });
    // The added slash keeps similar ids apart: with route "/filter/1", the location
    // "/filter/1/edit" matches but "/filter/12" does not. The answer does not wait for the
    // deletion started above.
    return location_ == route || location_.startsWith(route + QLatin1Char('/'));
}

void SidebarModel::resetToDefaults() {
    auto controller = container_->read(sidebarLayoutControllerProvider);
    spawnGuarded(QStringLiteral("sidebar reset"), [controller] { return controller->resetToDefaults(); });
}

QString SidebarModel::selectServer(const QString& sourceId) {
    // Changes only the selection; location_ stays as it is until the caller navigates to the
    // returned route.
    container_->notifier(selectedSourceIdProvider)->select(SourceId{sourceId});
    return sourceHomeLocation(SourceId{sourceId});
}

}  // namespace tavro
