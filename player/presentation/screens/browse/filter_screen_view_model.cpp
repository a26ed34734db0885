/*
 * Joins a media source and the saved sidebar layout into one page for a single filter. Two
 * container listeners each store their latest value and call update(), which looks up the filter,
 * decides whether it can be shown, and keeps or replaces the library view model. state(),
 * errorText() and filterJson() are worked out from those stored values on request. The two ids can
 * be set until start() gets past its guard; after that the setters do nothing.
 */
#include "player/presentation/screens/browse/filter_screen_view_model.h"

#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/foundation/state/observed_value.h"

namespace tavro {

FilterScreenViewModel::FilterScreenViewModel(QObject* parent) : BrowseViewModel(parent) {}

FilterScreenViewModel::FilterScreenViewModel(ProviderContainer& container, const SourceId& sourceId,
                                             const QString& filterId, QObject* parent)
    : BrowseViewModel(parent, &container), sourceId_(sourceId), filterId_(filterId) {
    start();
}

FilterScreenViewModel::~FilterScreenViewModel() = default;

void FilterScreenViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void FilterScreenViewModel::setFilterId(const QString& id) {
    if (started_ || id == filterId_) return;
    filterId_ = id;
    Q_EMIT changed();
}

void FilterScreenViewModel::start() {
    // Returning here leaves started_ false, so a later call can still succeed once the container
    // and both ids are there.
    if (started_ || !container_ || sourceId_.value.isEmpty() || filterId_.isEmpty()) return;
    started_ = true;
    // This listener may fire before layout_ has been set; update() then finds no destination and
    // state() stays "loading".
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            update();
        },
        {.fireImmediately = true});
    layoutSub_ = container_->listen(
        sidebarLayoutProvider,
        [this](const auto&, const AsyncValue<SidebarLayout>& value) {
            layout_ = value;
            update();
        },
        {.fireImmediately = true});
}

void FilterScreenViewModel::update() {
    std::optional<FilterDestination> destination;
    if (layout_ && layout_->hasValue())
        if (const FilterDestination* saved = layout_->value().filterOf(filterId_)) destination = *saved;
    SavedFilters* facet = source_ ? source_->as<SavedFilters>() : nullptr;
    const bool found = destination && facet;

    // A new library page only when what it shows changes: the same filter
    // read again keeps the page and its scroll position.
    const bool sameQuery = found && found_ && destination_ && destination_->filter == destination->filter &&
                           destination_->label == destination->label;
    // Stored after sameQuery is worked out, because that compares the new values with the previous
    // ones.
    destination_ = destination;
    found_ = found;
    if (!sameQuery) {
        SourceLibraryViewModel* old = library_;
        library_ = nullptr;
        if (found) {
            const auto [library, query] = facet->filterQuery(destination->filter);
            library_ = new SourceLibraryViewModel(*container_, library, query, destination->label, this);
        }
        Q_EMIT libraryChanged();
        // The old page goes after libraryChanged, so bindings have moved to the new pointer before
        // it is deleted.
        if (old) old->deleteLater();
    }
    Q_EMIT changed();
}

QString FilterScreenViewModel::state() const {
    // A reload that still carries a value does not count as loading, so the open page stays.
    if (!layout_ || (layout_->isLoading() && !layout_->hasValue())) return QStringLiteral("loading");
    if (!layout_->hasValue() && layout_->hasError()) return QStringLiteral("error");
    return found_ ? QStringLiteral("library") : QStringLiteral("notFound");
}

QString FilterScreenViewModel::errorText() const {
    return layout_ ? layout_->errorText() : QString();
}

QString FilterScreenViewModel::filterJson() const {
    if (!destination_) return {};
    return QString::fromStdString(destination_->filter.toJson().dump());
}

}  // namespace tavro
