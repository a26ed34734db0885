/*
 * Backs the grid page of one source's favorites, unwatched items, recent additions or a single
 * collection. The kind of listing picks either a paged query or one plain list, and start()
 * subscribes to it once the ids are known. Both shapes pass through publish(), which fills the
 * poster model and the state the getters read. Scrolling asks the page notifier for more, while
 * retry and refresh invalidate the query and let the subscription bring the result. The ids and
 * the listing must be set before start(), because the same values are used later to find the same
 * providers again.
 */
#include "player/presentation/screens/browse/source_listing_view_model.h"

#include "player/core/browse/home_feeds.h"
#include "player/core/browse/source_queries.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"

namespace tavro {

using Listing = SourceListingViewModel::Listing;

SourceListingViewModel::SourceListingViewModel(QObject* parent)
    : BrowseViewModel(parent), posters_(new PosterListModel(this)), freshness_(new FreshnessState(this)) {
    retranslateOnLocaleChange(this);
}

SourceListingViewModel::SourceListingViewModel(ProviderContainer& container, const SourceId& sourceId, Listing listing,
                                               const QString& collectionId, QObject* parent)
    : BrowseViewModel(parent, &container),
      sourceId_(sourceId),
      listing_(listing),
      collectionId_(collectionId),
      posters_(new PosterListModel(this)),
      freshness_(new FreshnessState(this)) {
    // Must come last: start() uses posters_ and freshness_, and its first callbacks may run during
    // this call.
    start();
}

// refresh() keeps a copy of this flag and reads it when its wait ends, perhaps after this object
// is gone.
SourceListingViewModel::~SourceListingViewModel() {
    *alive_ = false;  // before the members go
}

void SourceListingViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

// These names are the ones setListing() accepts, so a new listing has to be added in both places.
QString SourceListingViewModel::listing() const {
    switch (listing_) {
    case Listing::favorites: return QStringLiteral("favorites");
    case Listing::unwatched: return QStringLiteral("unwatched");
    case Listing::recentlyAdded: return QStringLiteral("recentlyAdded");
    case Listing::collection: return QStringLiteral("collection");
    }
    return {};
}

void SourceListingViewModel::setListing(const QString& listing) {
    if (started_) return;
    static const QHash<QString, Listing> names{{QStringLiteral("favorites"), Listing::favorites},
                                               {QStringLiteral("unwatched"), Listing::unwatched},
                                               {QStringLiteral("recentlyAdded"), Listing::recentlyAdded},
                                               {QStringLiteral("collection"), Listing::collection}};
    const auto it = names.constFind(listing);
    // An unknown name leaves the current listing as it was and emits nothing.
    if (it == names.constEnd() || *it == listing_) return;
    listing_ = *it;
    Q_EMIT changed();
}

void SourceListingViewModel::setCollectionId(const QString& id) {
    if (started_ || id == collectionId_) return;
    collectionId_ = id;
    Q_EMIT changed();
}

// An empty result means the listing has no pages. start(), queryKey(), loadMore(), loadToEnd() and
// retry() all choose their path by this, so recentlyAdded needs no special case in them.
std::optional<SourcePages> SourceListingViewModel::pagedListing() const {
    switch (listing_) {
    case Listing::favorites: return SourcePages(FavoritePages{sourceId_});
    case Listing::unwatched: return SourcePages(UnwatchedPages{sourceId_});
    case Listing::collection: return SourcePages(CollectionPages{sourceId_, collectionId_});
    case Listing::recentlyAdded: return std::nullopt;
    }
    return std::nullopt;
}

// The freshness header and refresh() share this key, so the age shown belongs to the query that a
// refresh reloads.
QueryKey SourceListingViewModel::queryKey() const {
    if (const auto paged = pagedListing()) return paged->key();
    return SourceKeys::recentlyAdded(sourceId_);
}

void SourceListingViewModel::start() {
    if (started_ || !container_ || sourceId_.value.isEmpty()) return;
    // A collection needs its id as well. Without this check the page would start, freeze its
    // properties and query an empty collection id.
    if (listing_ == Listing::collection && collectionId_.isEmpty()) return;
    // Set before the subscriptions because their callbacks can run at once and emit changed(). A
    // handler that writes a property or calls start() again then has no effect.
    started_ = true;
    freshness_->watch(*container_, {queryKey()}, sourceId_);
    // Subscribed ahead of the items, so the poster model has its source before the first list is
    // put into it.
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            posters_->setSource(source);
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    if (const auto paged = pagedListing()) {
        pagesSub_ = container_->listen(
            sourcePagesProvider(*paged),
            [this](const auto&, const AsyncValue<PagedItems>& value) {
                // The pages as a plain list: loading, the items so far, or the error.
                AsyncValue<std::vector<ItemSummary>> items;
                // The error is tested first because a value can carry an error and earlier items
                // together. Testing for items first would lose the error.
                if (value.hasError()) {
                    std::optional<std::vector<ItemSummary>> previous;
                    // The earlier items go along with the error. If page three fails after two
                    // pages have loaded, state() stays "items" and the two pages remain on screen.
                    if (value.hasValue()) previous = value.value().items;
                    items = AsyncValue<std::vector<ItemSummary>>::error(value.error(), previous);
                } else if (value.hasValue()) {
                    items = AsyncValue<std::vector<ItemSummary>>::data(value.value().items);
                    // Keeps the items but marks them as reloading. When there is neither a value
                    // nor an error, items stays as constructed and state() reports "loading".
                    if (value.isLoading()) items = items.asLoading();
                }
                // More can be loaded as long as the last page left a cursor. Without any value
                // both flags are false.
                publish(items, value.hasValue() && value.value().loadingMore,
                        value.hasValue() && value.value().nextCursor.has_value());
            },
            {.fireImmediately = true});
    } else {
        // The recent additions come as one list, so there is never a next page and both paging
        // flags stay false.
        listSub_ = container_->listen(
            sourceRecentlyAddedProvider(sourceId_),
            [this](const auto&, const AsyncValue<std::vector<ItemSummary>>& value) { publish(value, false, false); },
            {.fireImmediately = true});
    }
    // The page query delivers items, not the collection's name, so the name is looked up by id in
    // the source's list of collections.
    if (listing_ == Listing::collection) {
        collectionsSub_ = container_->listen(
            sourceCollectionsProvider(sourceId_),
            [this](const auto&, const AsyncValue<std::vector<SourceCollection>>& value) {
                // Stays empty while the collections are loading, after a failure without a value,
                // or when no collection has this id.
                QString name;
                if (value.hasValue())
                    for (const SourceCollection& c : value.value())
                        if (c.id == collectionId_) name = c.name;
                // The list can be delivered again with the same name; stopping here spares the
                // view a needless update.
                if (name == collectionName_) return;
                collectionName_ = name;
                Q_EMIT changed();
            },
            {.fireImmediately = true});
    }
}

// The single place where the listing's result is stored. The model is filled before changed() is
// emitted, so a view that reacts to the signal finds posters that match state(). Without a value
// the model is emptied.
void SourceListingViewModel::publish(const AsyncValue<std::vector<ItemSummary>>& items, bool loadingMore,
                                     bool hasMore) {
    items_ = items;
    loadingMore_ = loadingMore;
    hasMore_ = hasMore;
    if (items.hasValue()) posters_->setItems(items.value());
    else posters_->setItems({});
    Q_EMIT changed();
}

// Items decide before errors do. An error over a loaded but empty list reads "empty", an error
// alone reads "error", and an error being retried without items reads "loading".
QString SourceListingViewModel::state() const {
    if (!items_ || (items_->isLoading() && !items_->hasValue())) return QStringLiteral("loading");
    // An error over items already shown keeps them: the freshness header
    // tells the user they are old.
    if (items_->hasValue()) return items_->value().empty() ? QStringLiteral("empty") : QStringLiteral("items");
    if (items_->hasError()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

// The text is looked up on each call, so a read after a language change gives the new language. A
// collection gets its general heading here, not the name found in start().
QString SourceListingViewModel::title() const {
    const auto l10n = currentAppLocalizations();
    switch (listing_) {
    case Listing::favorites: return l10n->navFavorites();
    case Listing::unwatched: return l10n->navUnwatched();
    case Listing::recentlyAdded: return l10n->navRecentlyAdded();
    case Listing::collection: return l10n->collectionDetailTitle();
    }
    return {};
}

QString SourceListingViewModel::icon() const {
    switch (listing_) {
    case Listing::favorites: return QStringLiteral("favorite");
    case Listing::unwatched: return QStringLiteral("visibility-off");
    case Listing::recentlyAdded: return QStringLiteral("new-badge");
    case Listing::collection: return QStringLiteral("bookmark");
    }
    return {};
}

QString SourceListingViewModel::errorTitle() const {
    const auto l10n = currentAppLocalizations();
    switch (listing_) {
    case Listing::favorites: return l10n->favoritesLoadFailed();
    case Listing::unwatched: return l10n->unwatchedLoadFailed();
    case Listing::recentlyAdded: return l10n->recentlyAddedLoadFailed();
    case Listing::collection: return l10n->collectionDetailLoadFailed();
    }
    return {};
}

// Can be filled while state() is "items", because a failed reload keeps both the error and the old
// items.
QString SourceListingViewModel::errorText() const {
    if (!items_ || !items_->hasError()) return {};
    return browseErrorText(items_->error());
}

bool SourceListingViewModel::errorUnauthorized() const {
    if (!items_ || !items_->hasError()) return false;
    return browseErrorUnauthorized(items_->error());
}

QString SourceListingViewModel::emptyTitle() const {
    const auto l10n = currentAppLocalizations();
    switch (listing_) {
    case Listing::favorites: return l10n->favoritesEmptyTitle();
    case Listing::unwatched: return l10n->unwatchedEmptyTitle();
    case Listing::recentlyAdded: return l10n->recentlyAddedEmptyTitle();
    case Listing::collection: return l10n->collectionDetailEmptyTitle();
    }
    return {};
}

QString SourceListingViewModel::emptySubtitle() const {
    const auto l10n = currentAppLocalizations();
    switch (listing_) {
    case Listing::favorites: return l10n->favoritesEmptySubtitle();
    case Listing::unwatched: return l10n->unwatchedEmptySubtitle();
    case Listing::recentlyAdded: return l10n->recentlyAddedEmptySubtitle();
    case Listing::collection: return l10n->collectionDetailEmptySubtitle();
    }
    return {};
}

// Favorites and unwatched use other icons here than in icon(); the remaining two are the same.
QString SourceListingViewModel::emptyIcon() const {
    switch (listing_) {
    case Listing::favorites: return QStringLiteral("favorite-outline");
    case Listing::unwatched: return QStringLiteral("check-circle");
    case Listing::recentlyAdded: return QStringLiteral("new-badge");
    case Listing::collection: return QStringLiteral("bookmark");
    }
    return {};
}

// Measures how far the view is from the end. At offset 700 of 1000 there are 300 left; pulled past
// the end, 1030 of 1000 counts as 0 instead of -30. A list too short to scroll also gives 0, so
// with a positive threshold it asks for the next page.
void SourceListingViewModel::scrolled(double offset, double maxOffset) {
    if (std::max(0.0, maxOffset - offset) < loadMoreDistance) loadMore();
}

// Neither hasMore_ nor loadingMore_ is looked at here, so scrolling near the end passes repeated
// calls on to the notifier.
void SourceListingViewModel::loadMore() {
    const auto paged = pagedListing();
    if (!started_ || !paged || !pagesSub_.isActive()) return;
    // The provider is found again from the listing's parameters. As these are frozen after
    // start(), it is the one pagesSub_ listens to.
    spawnGuarded(QStringLiteral("listing next page"), container_->notifier(sourcePagesProvider(*paged))->loadMore());
}

// Has the same conditions as loadMore(), but asks for the remaining pages in one go.
void SourceListingViewModel::loadToEnd() {
    const auto paged = pagedListing();
    if (!started_ || !paged || !pagesSub_.isActive()) return;
    spawnGuarded(QStringLiteral("listing pages to the end"),
                 container_->notifier(sourcePagesProvider(*paged))->loadToEnd());
}

// Invalidates the subscribed provider directly, whereas refresh() goes through the invalidator
// with the query key.
void SourceListingViewModel::retry() {
    if (!started_) return;
    if (const auto paged = pagedListing()) container_->invalidate(sourcePagesProvider(*paged));
    else container_->invalidate(sourceRecentlyAddedProvider(sourceId_));
}

void SourceListingViewModel::refresh() {
    // refreshing_ stays set until the invalidation has finished, so a second pull in that time is
    // ignored.
    if (!started_ || refreshing_) return;
    refreshing_ = true;
    Q_EMIT changed();
    auto invalidator = container_->read(invalidatorProvider);
    std::vector<InvalidationTarget> targets{queryKey().target()};
    // Copied because the wait may outlast the page; the members below are touched only if the flag
    // is still true.
    auto alive = alive_;
    spawnGuarded(QStringLiteral("listing refresh"), [this, invalidator, targets, alive]() -> QCoro::Task<void> {
        co_await invalidator->invalidate(targets);
        if (!*alive) co_return;
        refreshing_ = false;
        Q_EMIT changed();
    });
}

// The index refers to the poster model, which holds the list last given to publish(). An index
// from an older, longer list is ignored.
void SourceListingViewModel::open(int index) {
    if (index < 0 || index >= posters_->count()) return;
    Q_EMIT pushRequested(sourceItemLocation(posters_->items()[static_cast<std::size_t>(index)].ref));
}

void SourceListingViewModel::play(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    // An item that can't be played directly, judged by the poster model's own rule, opens its page
    // instead, so activating a poster still leads somewhere.
    if (!PosterListModel::isPlayable(item)) {
        open(index);
        return;
    }
    Q_EMIT pushRequested(sourcePlayerLocation(item.ref, item.defaultVersionId, item.title));
}

void SourceListingViewModel::openSearch() {
    Q_EMIT pushRequested(sourceSearchLocation(sourceId_));
}

// The account is only known through the source, so nothing happens until one has arrived.
void SourceListingViewModel::signInAgain() {
    if (!source_) return;
    const auto& account = source_->source().account;
    Q_EMIT pushRequested(signInAgainLocation(toName(account.kind), account.id));
}

// Depends on the source id alone: it gives the collections page of the same source, whatever
// listing_ holds.
QString SourceListingViewModel::backLocation() const {
    return sourceListingLocation(sourceId_, SourceListing::collections);
}

}  // namespace tavro
