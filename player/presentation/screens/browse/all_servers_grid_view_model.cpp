/*
 * Drives the merged grid page: it subscribes to the grid provider of one library kind, keeps the
 * last usable state in `shown_` and pushes the still included items into the poster model. Name
 * changes, sign-in changes, a dismissal and new grid values all end in publish(), which refills
 * the model before it emits changed(). User actions go the other way, to the provider's notifier,
 * and come back as a new value through the subscription. Nothing is read until start() has run
 * with a container.
 */
#include "player/presentation/screens/browse/all_servers_grid_view_model.h"

#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/core/sources/factories/source_status.h"
#include "player/domain/item_location.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QStringList>
#include <QVariantMap>

namespace tavro {

namespace {

// There is no default case, so compilers that check switches can point out a new sort left without
// a label. The return after the switch serves values outside the enum.
QString sortLabel(SharedSort sort) {
    const auto l10n = currentAppLocalizations();
    switch (sort) {
    case SharedSort::added: return l10n->allServersSortAdded();
    case SharedSort::released: return l10n->sortReleaseDate();
    case SharedSort::title: return l10n->sortTitle();
    }
    return {};
}

}  // namespace

AllServersGridViewModel::AllServersGridViewModel(QObject* parent)
    : BrowseViewModel(parent), posters_(new PosterListModel(this)) {
    retranslateOnLocaleChange(this);
}

AllServersGridViewModel::AllServersGridViewModel(ProviderContainer& container, LibraryKind kind, QObject* parent)
    : AllServersGridViewModel(parent) {
    container_ = &container;
    // The kind has to be set before start(), which subscribes to the provider of that kind.
    kind_ = kind;
    start();
}

AllServersGridViewModel::~AllServersGridViewModel() = default;

void AllServersGridViewModel::setKind(const QString& kind) {
    // Fixed once started: the subscription belongs to the old kind, while chooseSort(), loadMore()
    // and retry() look the provider up by `kind_`, so a later change would split the two.
    if (started_) return;
    // Any text other than "shows" selects movies.
    kind_ = kind == QLatin1String("shows") ? LibraryKind::shows : LibraryKind::movies;
    Q_EMIT changed();
}

void AllServersGridViewModel::start() {
    if (started_ || !container_) return;
    started_ = true;
    // The list is read anew at each lookup, so a server added or removed later is taken into
    // account; an id not in it gives null.
    posters_->setSources([this](const SourceId& id) -> std::shared_ptr<MediaSource> {
        for (const auto& source : container_->read(allServersSourcesProvider))
            if (source->source().id() == id) return source;
        return nullptr;
    });
    // Captions depend on `shown_` and the banner's names, which change without the item changing.
    // That is why publish() calls labelsChanged().
    posters_->setCaption([this](const ItemSummary& item) {
        const int copies = shown_ ? shown_->duplicateCounts.value(item.ref, 0) : 0;
        return allServersPosterText(item, banner_.names(), copies);
    });
    // Started before the grid subscription so that the names are there when the first grid value
    // is filtered by them. publish() can already run here, with `shown_` still empty.
    banner_.start(*container_, [this] { publish(); });
    gridSub_ = container_->listen(
        allServersGridProvider(kind_),
        [this](const auto&, const AsyncValue<AllServersGridState>& value) {
            value_ = value;
            // A finished value replaces the shown state and brings its failed servers. A value
            // still loading is taken only when nothing is shown yet, and its failed list is left
            // alone, so a reload neither swaps the posters early nor brings back a dismissed
            // banner. An error without a value leaves `shown_` as it was.
            if (value.hasValue() && !value.isLoading()) {
                shown_ = value.value();
                banner_.setFailed(shown_->failed);
            } else if (value.hasValue() && !shown_) {
                shown_ = value.value();
            }
            publish();
        },
        {.fireImmediately = true});
}

void AllServersGridViewModel::publish() {
    std::vector<ItemSummary> visible;
    if (shown_) visible = stillIncluded(banner_.names(), shown_->items);
    // A page appended only inserts rows (the view keeps its place and its
    // focus); the labels follow the names and the copies, so the rows
    // already there are told their captions may have changed.
    posters_->setItems(std::move(visible));
    posters_->labelsChanged();
    // Emitted last, since state() counts the rows of the model and would otherwise report on the
    // old ones.
    Q_EMIT changed();
}

QString AllServersGridViewModel::state() const {
    // A held state wins over a later error. "empty" looks at the filtered rows, so it also applies
    // when the servers of all loaded items have been taken out.
    if (shown_) return posters_->count() == 0 ? QStringLiteral("empty") : QStringLiteral("items");
    if (value_ && value_->hasError() && !value_->isLoading()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString AllServersGridViewModel::title() const {
    const auto l10n = currentAppLocalizations();
    return kind_ == LibraryKind::shows ? l10n->navShows() : l10n->navMovies();
}

QString AllServersGridViewModel::sort() const {
    return toName(shown_ ? shown_->sort : SharedSort::title);
}

QVariantList AllServersGridViewModel::sortChips() const {
    QVariantList chips;
    const SharedSort current = shown_ ? shown_->sort : SharedSort::title;
    for (const SharedSort s : {SharedSort::title, SharedSort::added, SharedSort::released})
        chips << QVariantMap{{QStringLiteral("id"), toName(s)},
                             {QStringLiteral("label"), sortLabel(s)},
                             {QStringLiteral("key"), QStringLiteral("all-grid-sort-") + toName(s)},
                             {QStringLiteral("selected"), s == current}};
    return chips;
}

QString AllServersGridViewModel::skippedNote() const {
    if (!shown_) return {};
    QStringList names;
    // Skipped servers no longer among the names are left out; if none remain there is no note.
    for (const SourceId& id : shown_->skipped) {
        const auto name = banner_.names().find(id);
        if (name != banner_.names().end()) names << name->second;
    }
    if (names.isEmpty()) return {};
    return currentAppLocalizations()->allServersSortSkipped(sortLabel(shown_->sort), names.join(QStringLiteral(", ")));
}

QString AllServersGridViewModel::errorText() const {
    // Once a grid is shown, a failed reload gives no error text, in line with state().
    if (shown_ || !value_ || !value_->hasError()) return {};
    return browseErrorText(value_->error());
}

QString AllServersGridViewModel::bannerText() const {
    return shown_ ? banner_.unavailableText() : QString();
}

void AllServersGridViewModel::chooseSort(const QString& sort) {
    // An unknown sort name yields no value and is ignored.
    const auto chosen = enumFromName<SharedSort>(sort);
    if (!started_ || !chosen) return;
    container_->notifier(allServersGridProvider(kind_))->setSort(*chosen);
}

void AllServersGridViewModel::scrolled(double offset, double maxOffset) {
    // At offset 4300 of 5000 there are 700 left, under 800, so the next page is asked for. A grid
    // too short to scroll has 0 left and asks as well.
    if (std::max(0.0, maxOffset - offset) < loadMoreDistance) loadMore();
}

void AllServersGridViewModel::loadMore() {
    if (!started_) return;
    spawnGuarded(QStringLiteral("All servers grid page"), container_->notifier(allServersGridProvider(kind_))->loadMore());
}

void AllServersGridViewModel::loadToEnd() {
    if (!started_) return;
    spawnGuarded(QStringLiteral("All servers grid to the end"),
                 container_->notifier(allServersGridProvider(kind_))->loadToEnd());
}

void AllServersGridViewModel::retry() {
    // `shown_` is not cleared, so the old posters stay up until the new grid has an answer.
    if (started_) container_->invalidate(allServersGridProvider(kind_));
}

void AllServersGridViewModel::open(int index) {
    // The index counts visible rows, not `shown_->items`: with A, B, C loaded and B filtered out,
    // index 1 is C.
    if (index < 0 || index >= posters_->count()) return;
    Q_EMIT pushRequested(sourceItemLocation(posters_->items()[static_cast<std::size_t>(index)].ref));
}

void AllServersGridViewModel::manageServers() {
    if (container_)
        spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::connections));
}

}  // namespace tavro
