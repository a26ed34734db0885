/*
 * Drives a screen that shows one library of a media source as a paged list with sort and filter
 * choices. Listeners on the container store the source, its library records and the current pages
 * in members, and the getters work out their answers from those on demand, with changed() as the
 * general notice to read again. A user's choice goes through setQuery, which leads to
 * watchListing, the one place that picks and subscribes to the page listing. Nothing runs until
 * start() has a container and both ids, and fetching also waits while a stored sort is being read.
 * Navigation leaves as pushRequested signals.
 */
#include "player/presentation/screens/browse/library_view_model.h"

#include "player/presentation/screens/browse/browse_errors.h"

#include "player/core/browse/library_sort_memory.h"
#include "player/core/browse/source_libraries.h"
#include "player/core/browse/source_queries.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/domain/item_location.h"
#include "player/domain/media_filter.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QUrl>

namespace tavro {

namespace {

// Asked for on each call and not cached, so a getter called after a locale change builds its text
// in the new language.
std::unique_ptr<AppLocalizations> texts() {
    return currentAppLocalizations();
}

}  // namespace

// This form has no container yet: classBegin finds one, the id setters fill library_, and
// componentComplete then calls start().
SourceLibraryViewModel::SourceLibraryViewModel(QObject* parent)
    : QObject(parent), posters_(new PosterListModel(this)), freshness_(new FreshnessState(this)) {
    retranslateOnLocaleChange(this);
}

SourceLibraryViewModel::SourceLibraryViewModel(ProviderContainer& container, const LibraryRef& library, QObject* parent)
    : QObject(parent),
      container_(&container),
      library_(library),
      posters_(new PosterListModel(this)),
      freshness_(new FreshnessState(this)) {
    start();
}

// Supplying a query makes this instance private: it works on ownQuery_ and ownTitle_ and leaves
// the library's shared query and remembered sort alone.
SourceLibraryViewModel::SourceLibraryViewModel(ProviderContainer& container, const LibraryRef& library,
                                               BrowseQuery initialQuery, QString title, QObject* parent)
    : QObject(parent),
      container_(&container),
      library_(library),
      ownQuery_(std::move(initialQuery)),
      ownTitle_(std::move(title)),
      posters_(new PosterListModel(this)),
      freshness_(new FreshnessState(this)) {
    start();
}

// loadSort holds its own copy of alive_, so a read that finishes after destruction sees false and
// stops before touching any member.
SourceLibraryViewModel::~SourceLibraryViewModel() {
    *alive_ = false;
}

void SourceLibraryViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void SourceLibraryViewModel::componentComplete() {
    start();
}

// The ids are frozen once started, because the subscriptions and sortKey_ were built from them.
void SourceLibraryViewModel::setSourceId(const QString& id) {
    if (started_ || id == library_.sourceId.value) return;
    library_.sourceId = SourceId{id};
    Q_EMIT changed();
}

void SourceLibraryViewModel::setLibraryId(const QString& id) {
    if (started_ || id == library_.id) return;
    library_.id = id;
    Q_EMIT changed();
}

// Does its work at most once. A call without a container or with an empty id returns without
// setting started_, so a later call can still succeed.
void SourceLibraryViewModel::start() {
    if (started_ || !container_ || library_.sourceId.value.isEmpty() || library_.id.isEmpty()) return;
    started_ = true;
    sortKey_ = librarySortKey(library_);
    sourceSub_ = container_->listen(
        mediaSourceProvider(library_.sourceId),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            posters_->setSource(source);
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    librariesSub_ = container_->listen(
        sourceLibrariesProvider(library_.sourceId),
        [this](const auto&, const AsyncValue<std::vector<Library>>& value) {
            libraries_ = value;
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    if (ownQuery_) {
        // A saved filter's query: no remembered sort to read or keep.
        seeded_ = true;
        watchListing();
        return;
    }
    auto memory = container_->read(rememberedSortsProvider);

    // The remembered sort: from this process's memory at once, else read
    // from settings before anything is fetched.
    loadingSort_ = !memory->knows(sortKey_);
    seed_ = memory->get(sortKey_);

    // This listener does not fire immediately; the watchListing call at the end of start() covers
    // the first query.
    querySub_ = container_->listen(
        libraryQueryProvider(library_),
        [this](const auto&, const BrowseQuery&) {
            watchListing();
            Q_EMIT changed();
        });

    // The seed takes over a default query once the screen is up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            seeded_ = true;
            if (seed_ && container_->read(libraryQueryProvider(library_)) == BrowseQuery{})
                container_->notifier(libraryQueryProvider(library_))->set(*seed_);
            watchListing();
        },
        Qt::QueuedConnection);

    // With loadingSort_ set, the watchListing below only clears the listing; the real one is
    // opened when loadSort ends.
    if (loadingSort_) spawnGuarded(QStringLiteral("library sort read"), loadSort());
    watchListing();
}

// Reads the stored sort under a time limit. Failure, timeout or an empty result all end the same
// way: loadingSort_ is cleared and the listing opens with whatever query is then in effect, so the
// screen cannot stay waiting on settings.
QCoro::Task<void> SourceLibraryViewModel::loadSort() {
    auto alive = alive_;
    auto settings = container_->read(coreSettingsServiceProvider);
    TimerFactory* timers = container_->read(timerFactoryProvider);
    const QString key = sortKey_;
    std::optional<BrowseQuery> decoded;
    bool read = false;
    try {
        auto text = co_await withTimeout(settings->getLibrarySort(key), sortReadLimit, *timers);
        decoded = decodeLibrarySortText(text);
        read = true;
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[Library] the stored sort of ") + key +
                                 QStringLiteral(" was not read: ") + QString::fromUtf8(e.what());
    }
    // The object may have been destroyed during the co_await. Everything used before this point is
    // a local; members may be read only after it.
    if (!*alive) co_return;
    if (read) {
        container_->read(rememberedSortsProvider)->rememberIfUnknown(key, decoded);
        // A query chosen while the read was under way is not the default and wins over the stored
        // one. The set comes before loadingSort_ is cleared, so a watchListing it triggers opens
        // nothing, and the one below opens the listing.
        if (decoded && container_->read(libraryQueryProvider(library_)) == BrowseQuery{}) {
            seed_ = decoded;
            container_->notifier(libraryQueryProvider(library_))->set(*decoded);
        }
    }
    loadingSort_ = false;
    watchListing();
    Q_EMIT changed();
}

// The private query comes first, then the shared one. The seed stands in only before seeded_ is
// set and only for a default shared query; afterwards a default query means what it says.
BrowseQuery SourceLibraryViewModel::effectiveQuery() const {
    if (ownQuery_) return *ownQuery_;
    if (!container_) return {};
    const BrowseQuery current = container_->read(libraryQueryProvider(library_));
    if (!seeded_ && seed_ && current == BrowseQuery{}) return *seed_;
    return current;
}

// Brings the page subscription in line with effectiveQuery. It may be called after any change,
// since an unchanged listing with a live subscription returns early and keeps its loaded pages.
void SourceLibraryViewModel::watchListing() {
    if (!started_) return;
    if (loadingSort_) {
        // Nothing is fetched with the default sort while the stored one is read.
        pagesSub_.close();
        listing_.reset();
        pages_.reset();
        return;
    }
    const SourcePages listing{LibraryPages{library_, effectiveQuery()}};
    if (listing_ && *listing_ == listing && pagesSub_.isActive()) return;
    listing_ = listing;
    // Pages of the previous listing must not count for the new one; with pages_ empty, state()
    // reports loading until a value arrives.
    pages_.reset();
    freshness_->watch(*container_, {listing.key()}, library_.sourceId);
    pagesSub_ = container_->listen(
        sourcePagesProvider(listing),
        [this](const auto&, const AsyncValue<PagedItems>& value) {
            pages_ = value;
            publishPages();
        },
        {.fireImmediately = true});
}

// A value wins over an error, so items already loaded stay when a later load fails. While a
// listing is loading with neither, the model keeps its former rows and state() says loading.
void SourceLibraryViewModel::publishPages() {
    if (pages_ && pages_->hasValue()) posters_->setItems(pages_->value().items);
    else if (!pages_ || pages_->hasError()) posters_->setItems({});
    Q_EMIT changed();
}

// Loading with a value at hand still counts as items or empty, so a refresh does not fall back to
// loading. Error is reported only when there is no value to show.
QString SourceLibraryViewModel::state() const {
    if (loadingSort_ || !pages_ || (pages_->isLoading() && !pages_->hasValue())) return QStringLiteral("loading");
    if (pages_->hasValue()) return pages_->value().items.empty() ? QStringLiteral("empty") : QStringLiteral("items");
    if (pages_->hasError()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

// Finds the record by its ref in the latest list. It is empty while that list has no value or does
// not contain the library, and title, chips and sort option are then empty too.
std::optional<Library> SourceLibraryViewModel::library() const {
    if (!libraries_ || !libraries_->hasValue()) return std::nullopt;
    for (const Library& l : libraries_->value())
        if (l.ref == library_) return l;
    return std::nullopt;
}

QString SourceLibraryViewModel::title() const {
    if (ownQuery_) return ownTitle_;
    const auto record = library();
    if (!record) return {};
    const auto l10n = texts();
    return AppFormatters(*l10n).libraryTitle(*record);
}

QString SourceLibraryViewModel::errorText() const {
    if (!pages_ || !pages_->hasError()) return {};
    return browseErrorText(pages_->error());
}

bool SourceLibraryViewModel::errorUnauthorized() const {
    if (!pages_ || !pages_->hasError()) return false;
    return browseErrorUnauthorized(pages_->error());
}

// The option the query names, or the first one if the query names none or one that is not offered.
// With options A and B, sortId B gives B, and an unset sortId gives A.
std::optional<SortOption> SourceLibraryViewModel::sortOption() const {
    const auto record = library();
    if (!record || record->sortOptions.empty()) return std::nullopt;
    const BrowseQuery q = effectiveQuery();
    for (const SortOption& option : record->sortOptions)
        if (q.sortId && option.id == *q.sortId) return option;
    return record->sortOptions.front();
}

// A direction stated in the query wins, then the option's own default, then ascending.
bool SourceLibraryViewModel::descending() const {
    const BrowseQuery q = effectiveQuery();
    if (q.descending) return *q.descending;
    const auto option = sortOption();
    return option ? option->descendingByDefault : false;
}

bool SourceLibraryViewModel::saveFilterOffered() const {
    const auto record = library();
    return record && !ownQuery_ && record->kind != LibraryKind::videos && source_ &&
           source_->capabilities().contains(SourceCapability::savedFilters);
}

// Turns the current sort into a filter's JSON. With no sortId in the query and a first option that
// is ascending by default, that option's id and asc are written. An id that matches no sort field
// becomes addedAt.
QString SourceLibraryViewModel::saveFilterJson() const {
    const auto record = library();
    if (!record || record->kind == LibraryKind::videos) return {};
    const BrowseQuery q = effectiveQuery();
    const auto option = sortOption();
    std::optional<QString> sortId = q.sortId;
    if (!sortId && option) sortId = option->id;
    std::optional<SortField> field;
    if (sortId) field = sortFieldFromWireName(*sortId);
    // Unlike the page, a filter with no stated direction sorts descending.
    bool descending = true;
    if (q.descending) descending = *q.descending;
    else if (option) descending = option->descendingByDefault;
    MediaFilter filter;
    // Videos have already returned above, so every kind but shows is written as movies.
    filter.kind = record->kind == LibraryKind::shows ? MediaKind::shows : MediaKind::movies;
    filter.sort = LibrarySort{field.value_or(SortField::addedAt), descending ? SortDirection::desc : SortDirection::asc,
                              std::nullopt};
    return QString::fromStdString(filter.toJson().dump());
}

QVariantList SourceLibraryViewModel::sortChips() const {
    QVariantList chips;
    const auto record = library();
    if (!record) return chips;
    const auto l10n = texts();
    const AppFormatters formatters(*l10n);
    const BrowseQuery q = effectiveQuery();
    for (std::size_t i = 0; i < record->sortOptions.size(); ++i) {
        const SortOption& option = record->sortOptions[i];
        // With no sort in the query the first chip is marked, matching the fallback in sortOption.
        const bool selected = q.sortId ? *q.sortId == option.id : i == 0;
        chips << QVariantMap{{QStringLiteral("id"), option.id},
                             {QStringLiteral("label"), formatters.sortName(option.name)},
                             {QStringLiteral("selected"), selected}};
    }
    return chips;
}

QVariantList SourceLibraryViewModel::filterChips() const {
    QVariantList chips;
    const auto record = library();
    if (!record) return chips;
    const auto l10n = texts();
    const AppFormatters formatters(*l10n);
    const BrowseQuery q = effectiveQuery();
    for (const FilterOption& option : record->filterOptions)
        chips << QVariantMap{{QStringLiteral("id"), option.id},
                             {QStringLiteral("label"), formatters.filterOptionName(option)},
                             {QStringLiteral("selected"), q.filterIds.contains(option.id)}};
    return chips;
}

// A private query is replaced here and the listing updated directly, as no query listener exists
// in that mode. Otherwise the shared query is set and the listener from start() updates the
// listing, while the same query is remembered in the process and written to settings.
void SourceLibraryViewModel::setQuery(BrowseQuery query) {
    if (!started_) return;
    if (ownQuery_) {
        ownQuery_ = std::move(query);
        watchListing();
        Q_EMIT changed();
        return;
    }
    container_->notifier(libraryQueryProvider(library_))->set(query);
    container_->read(rememberedSortsProvider)->remember(sortKey_, query);
    auto settings = container_->read(coreSettingsServiceProvider);
    const QString key = sortKey_;
    const QString text = encodeLibrarySortText(query);
    // The lambda captures copies and not this, so the write does not depend on the view model
    // staying alive.
    spawnGuarded(QStringLiteral("library sort write"), [settings, key, text]() -> QCoro::Task<void> {
        try {
            co_await settings->setLibrarySort(key, text);
        } catch (const std::exception& e) {
            // The process still remembers it.
            qInfo().noquote() << QStringLiteral("[Library] the sort of ") + key +
                                     QStringLiteral(" was not stored: ") + QString::fromUtf8(e.what());
        }
    });
}

void SourceLibraryViewModel::chooseSort(const QString& id) {
    BrowseQuery q = effectiveQuery();
    q.sortId = id;
    q.descending.reset();  // the new sort starts in its own direction
    setQuery(q);
}

// The erase doubles as the test: if it removed nothing, the filter was off and is inserted. Sort
// and direction are kept.
void SourceLibraryViewModel::toggleFilter(const QString& id) {
    BrowseQuery q = effectiveQuery();
    if (!q.filterIds.erase(id)) q.filterIds.insert(id);
    setQuery(q);
}

// Flips the direction in effect, not the stored field. With none stated and an option that is
// descending by default, the first call writes false and the next writes true.
void SourceLibraryViewModel::toggleDirection() {
    if (!hasSortOption()) return;
    setQuery(effectiveQuery().copyWith(std::optional<bool>(!descending())));
}

void SourceLibraryViewModel::toggleView() {
    listMode_ = !listMode_;
    Q_EMIT changed();
}

// The difference is the distance left to the end: offset 700 of 1000 leaves 300, and more is
// loaded if 300 is below loadMoreDistance.
void SourceLibraryViewModel::scrolled(double offset, double maxOffset) {
    if (maxOffset - offset < loadMoreDistance) loadMore();
}

// Does nothing while no listing is subscribed, such as during the stored sort's read. New items
// come back through the pages listener, not from this call.
void SourceLibraryViewModel::loadMore() {
    if (!listing_ || !pagesSub_.isActive()) return;
    auto notifier = container_->notifier(sourcePagesProvider(*listing_));
    spawnGuarded(QStringLiteral("library next page"), notifier->loadMore());
}

void SourceLibraryViewModel::loadToEnd() {
    if (!listing_ || !pagesSub_.isActive()) return;
    auto notifier = container_->notifier(sourcePagesProvider(*listing_));
    spawnGuarded(QStringLiteral("library pages to the end"), notifier->loadToEnd());
}

void SourceLibraryViewModel::retry() {
    if (listing_) container_->invalidate(sourcePagesProvider(*listing_));
    // A file library reads its folders again: what failed may be back, and
    // files may have come meanwhile.
    if (container_) startFilesRescan(*container_, library_.sourceId, QStringLiteral("Retry"));
}

// Describes the list around an opened video by its position, sort and filters. It is given only
// for videos whose source implements SceneSequence; otherwise the location gets no sequence.
std::optional<PlaybackSequence> SourceLibraryViewModel::sequenceFor(int index, const ItemSummary& item) const {
    if (item.ref.kind != ItemKind::video || !source_ || !source_->as<SceneSequence>()) return std::nullopt;
    const BrowseQuery q = effectiveQuery();
    PlaybackSequence sequence;
    sequence.origin = SequenceOrigin::library;
    sequence.seqPos = index;
    const auto option = sortOption();
    // The resolved option is written out, so a query without a sort still passes on the id of the
    // first option. The direction stays unset if the query states none.
    sequence.sortId = option ? std::optional<QString>(option->id) : q.sortId;
    sequence.descending = q.descending;
    sequence.filterIds = q.filterIds;
    return sequence;
}

// The index comes from the view and may be out of range; the check also makes the cast to an
// unsigned index valid.
void SourceLibraryViewModel::open(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    Q_EMIT pushRequested(sourceItemLocation(item.ref, sequenceFor(index, item)));
}

void SourceLibraryViewModel::play(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    // An item that cannot be played directly is opened instead, so the action still leads
    // somewhere.
    if (!PosterListModel::isPlayable(item)) {
        open(index);
        return;
    }
    // The item's own file: the player plays a file, never an item alone.
    Q_EMIT pushRequested(sourcePlayerLocation(item.ref, item.defaultVersionId, item.title, {}, sequenceFor(index, item)));
}

void SourceLibraryViewModel::openSearch() {
    Q_EMIT pushRequested(sourceSearchLocation(library_.sourceId));
}

// The account is taken from the source, so nothing happens until one has been delivered.
void SourceLibraryViewModel::signInAgain() {
    if (!source_) return;
    const auto& account = source_->source().account;
    Q_EMIT pushRequested(signInAgainLocation(toName(account.kind), account.id));
}

}  // namespace tavro
