/*
 * Turns the navigation entries of a location into rows for the app's own bottom bar and into
 * commands for the host's tab bar or sidebar. Both models observe the entries of their current
 * location and subscribe anew when it changes. The bottom bar keeps finished rows and rebuilds
 * them, while the native model keeps none and computes everything in publish(), which the view
 * calls after contentChanged or locationChanged. Host choices come back through handleEvent(),
 * which looks them up in the current entries and emits signals for the view to act on.
 */
#include "player/presentation/widgets/nav/nav_models.h"

#include "player/core/platform/nav_selection.h"
#include "player/core/platform/native_sidebar_model.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/nav/shell_rules.h"

#include <QDebug>
#include <QVariantMap>

namespace tavro {

namespace {

// The key is the bottom bar's; library rows are made here as well and overwrite it afterwards.
QVariantMap entryMap(const SourceNavEntry& e, const QString& label, bool selected) {
    return QVariantMap{{QStringLiteral("id"), e.id},
                       {QStringLiteral("key"), QStringLiteral("bottom-nav-") + e.id},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("icon"), e.icon},
                       {QStringLiteral("selectedIcon"), e.selectedIcon},
                       {QStringLiteral("route"), e.route},
                       {QStringLiteral("selected"), selected},
                       {QStringLiteral("settings"), e.id == QStringLiteral("settings")}};
}

}  // namespace

void BottomNavModel::classBegin() { attach(ProviderScope::require(this)); }

void BottomNavModel::attach(ProviderContainer& container) {
    // Labels are stored in the rows as finished text, so a new language needs a rebuild. Until the
    // entries have arrived there is nothing to build, and rebuild() reads their value without
    // asking.
    retranslateOnLocaleChange(this, [this] {
        if (entries_.hasValue()) rebuild();
    });
    container_ = &container;
    entries_.observe(container, sourceNavEntriesProvider(location_), this, &BottomNavModel::rebuild);
}

void BottomNavModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    // The entries depend on the location, so the old subscription is replaced. Once attached,
    // changed is left to rebuild(), which also recomputes the selected flags; before that there is
    // nothing to observe and the new location is announced here.
    if (container_) {
        entries_.observe(*container_, sourceNavEntriesProvider(location_), this, &BottomNavModel::rebuild);
    } else {
        Q_EMIT changed();
    }
}

// Needs the entries to have a value. Both lists are replaced before the one signal, so a view
// never reads new items beside old library rows.
void BottomNavModel::rebuild() {
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    const auto& entries = entries_.value();
    items_.clear();
    for (const auto& e : bottomNavEntries(entries, true)) {
        items_ << entryMap(e, e.isShows ? l10n->navShowsShort() : formatters.navEntryLabel(e), e.matches(location_));
    }
    library_.clear();
    for (const auto& e : libraryNavEntries(entries)) {
        // Library rows are never marked as selected, whatever the location.
        QVariantMap row = entryMap(e, formatters.navEntryLabel(e), false);
        row[QStringLiteral("key")] = QStringLiteral("library-sheet-") + e.id;
        library_ << row;
    }
    Q_EMIT changed();
}

// Compact when an entry's share of the width is under 56: five entries in 280 get exactly 56 and
// stay full, in 279 they get 55.8 and turn compact. An empty bar is never compact, and the size
// test also keeps the division from running with zero.
bool BottomNavModel::compactFor(double width) const { return items_.size() > 0 && width / items_.size() < 56; }

// ---------------------------------------------------------------------------

void NativeNavModel::classBegin() { attach(ProviderScope::require(this)); }

void NativeNavModel::attach(ProviderContainer& container) {
    // No labels are held here, so a new language just asks the view to publish again.
    retranslateOnLocaleChange(this, [this] {
        Q_EMIT contentChanged();
    });
    container_ = &container;
    channel_ = container.read(nativeTabBarChannelProvider);
    events_ = QObject::connect(channel_.get(), &NativeTabBarChannel::event, this,
                               [this](const NativeTabBarEvent& event) { handleEvent(event); });
    insets_.observe(container, nativeSidebarInsetsProvider, this, &NativeNavModel::barHeightChanged);
    entries_.observe(container, sourceNavEntriesProvider(location_), this, &NativeNavModel::contentChanged);
    switchable_.observe(container, switchableSourcesProvider, this, &NativeNavModel::contentChanged);
}

void NativeNavModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    // Before attach() the location is merely remembered; attach() then subscribes with it.
    if (container_) entries_.observe(*container_, sourceNavEntriesProvider(location_), this, &NativeNavModel::contentChanged);
    Q_EMIT locationChanged();
}

void NativeNavModel::setKind(const QString& kind) {
    if (kind == kind_) return;
    kind_ = kind;
    Q_EMIT locationChanged();
}

void NativeNavModel::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Q_EMIT locationChanged();
}

double NativeNavModel::leadingInset() const {
    const auto insets = insets_.hasValue() ? insets_.value() : std::nullopt;
    // The part of the host's leading inset beyond 56: an inset of 80 gives 24, while 56, less, or
    // no report gives 0.
    return insets && insets->leading > 56 ? insets->leading - 56 : 0;
}

std::vector<SourceNavEntry> NativeNavModel::entries() const {
    return entries_.hasValue() ? entries_.value() : std::vector<SourceNavEntry>{};
}

// Sends the content first, then the selection, then the visibility, so that the selected id
// belongs to a list already handed over. Does nothing before attach().
void NativeNavModel::publish() {
    if (!container_ || !channel_) return;
    const auto l10n = currentAppLocalizations();
    const auto entries = this->entries();
    if (kind_ == QStringLiteral("tabs")) {
        const auto tabs = nativeTabsFor(bottomNavEntries(entries, true), *l10n);
        spawnGuarded(QStringLiteral("native tabs"), channel_->setTabs(tabs));
        const auto bar = bottomNavEntries(entries, true);
        // A location that matches no tab sends no selection command, unlike the sidebar below,
        // which clears its selection.
        if (auto selected = selectedNativeTabId(bar, location_)) {
            spawnGuarded(QStringLiteral("native tab selection"), channel_->select(*selected));
        }
        spawnGuarded(QStringLiteral("native tab bar visibility"), channel_->setVisible(visible_));
        return;
    }
    const bool allServers = isAllServersLocation(location_);
    const auto id = container_->read(currentSourceIdProvider(location_));
    const auto source = id ? container_->read(mediaSourceProvider(*id)) : nullptr;
    // The new-filter row needs one definite source that can save filters. The all-servers page, a
    // location without a source id and an id without a source object all go without it.
    const bool showNewFilter =
        !allServers && source && source->capabilities().contains(SourceCapability::savedFilters);
    const SourceList switchable = switchable_.hasValue() ? switchable_.value() : SourceList{};
    std::optional<QString> headerTitle;
    // Names are matched to sources by index, so this list must stay parallel to `switchable`. With
    // no switchable source the header keeps no title.
    const auto switchableNames = distinctSourceNames(switchable, *l10n);
    if (!switchable.empty()) {
        if (allServers) {
            headerTitle = l10n->navAllServers();
        } else {
            const auto active = container_->read(activeSourceIdProvider);
            std::optional<SourceId> named;
            if (auto s = sourceIdFromLocation(location_)) named = SourceId{*s};
            // The source named by the location wins over the active one: at /s/at:owner:root with
            // another source active, the header names at:owner:root. The active source counts if
            // the first is absent or not switchable, and the first switchable name is the last
            // resort.
            for (const auto& candidate : {named, active}) {
                if (headerTitle || !candidate) continue;
                for (std::size_t i = 0; i < switchable.size(); ++i) {
                    if (switchable[i].id() == *candidate) headerTitle = switchableNames[i];
                }
            }
            if (!headerTitle) headerTitle = switchableNames.front();
        }
    }
    std::vector<NativeServerRow> servers;
    // Server rows exist on the all-servers page alone. Their names are made distinct among the
    // sources shown there, which is a different list from the switchable ones used for the header.
    if (allServers) {
        std::vector<Source> shown;
        for (const auto& object : container_->read(allServersSourcesProvider)) shown.push_back(object->source());
        const auto names = distinctSourceNames(shown, *l10n);
        for (std::size_t i = 0; i < shown.size(); ++i) servers.emplace_back(shown[i].id().value, names[i]);
    }
    const auto sidebar = nativeSidebarFor(showNewFilter, entries, *l10n, servers, headerTitle);
    spawnGuarded(QStringLiteral("native sidebar"), channel_->setSidebar(sidebar.toChannel()));
    // Without the explicit clear, a location that matches no row would leave the earlier selection
    // standing.
    if (auto selected = selectedNativeSidebarId(entries, location_)) {
        spawnGuarded(QStringLiteral("native sidebar selection"), channel_->select(*selected));
    } else {
        spawnGuarded(QStringLiteral("native sidebar selection"), channel_->clearSelection());
    }
    spawnGuarded(QStringLiteral("native sidebar visibility"), channel_->setVisible(visible_));
}

// Leaves visible_ untouched, so a later publish() sends the view's own wish again.
void NativeNavModel::hideHostChrome() {
    if (channel_) spawnGuarded(QStringLiteral("native chrome hide"), channel_->setVisible(false));
}

void NativeNavModel::handleEvent(const NativeTabBarEvent& event) {
    if (const auto* insets = std::get_if<NativeInsetsChanged>(&event)) {
        const double bottom = insets->insets.bottom;
        // Insets give the bar's height in tabs mode only. A bottom of 0 is ignored and the last
        // height stays: after a report of 49, a 0 still leaves 49. An unchanged value raises no
        // signal.
        if (kind_ == QStringLiteral("tabs") && bottom > 0 && bottom != barHeight_) {
            barHeight_ = bottom;
            Q_EMIT barHeightChanged();
        }
        return;
    }
    const auto* selected = std::get_if<NativeTabSelected>(&event);
    if (!selected) return;
    const QString& id = selected->id;
    if (id == native_ids::back) return;
    const auto entries = this->entries();
    if (kind_ == QStringLiteral("tabs")) {
        // The id is looked up in the entries as they are now, which may have changed since the
        // tabs were sent; one that is gone is logged and dropped.
        for (const auto& e : bottomNavEntries(entries, true)) {
            if (e.id == id) {
                Q_EMIT navigate(e.route);
                return;
            }
        }
        qInfo().noquote() << QStringLiteral("[NativeTabBar] ignored unknown tab ") + id;
        return;
    }
    // The fixed commands are tested before the entries, so an entry with the same id could not
    // take their place.
    if (id == native_ids::sourceHeader) {
        Q_EMIT sourceHeaderChosen();
        return;
    }
    if (id == native_ids::newFilter) {
        Q_EMIT newFilterChosen();
        return;
    }
    if (id == native_ids::editSidebar) {
        Q_EMIT editSidebarChosen();
        return;
    }
    for (const auto& e : entries) {
        if (e.id == id) {
            Q_EMIT navigate(e.route);
            return;
        }
    }
    // Server rows carry the prefix followed by the source id, so the id is rebuilt for each source
    // and compared whole. The row server-at:owner:root thus leads to the source at:owner:root.
    for (const auto& object : container_->read(allServersSourcesProvider)) {
        const SourceId sourceId = object->source().id();
        if (native_ids::serverPrefix + sourceId.value == id) {
            // Selecting comes before the signal, so that a handler of navigate already finds the
            // source chosen.
            container_->notifier(selectedSourceIdProvider)->select(sourceId);
            Q_EMIT navigate(sourceHomeLocation(sourceId));
            return;
        }
    }
    qInfo().noquote() << QStringLiteral("[NativeTabBar] ignored unknown sidebar item ") + id;
}

}  // namespace tavro
