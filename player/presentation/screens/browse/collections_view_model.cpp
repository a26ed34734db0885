/*
 * Feeds a grid of collection cards either from one source or from the merged listing of all
 * servers, chosen before start and fixed afterwards. Provider listeners store the latest listing
 * in value_, ask resolvePosters for missing artwork and then emit changed, upon which QML reads
 * the getters again. Artwork arrives later through one coroutine per collection, which fills
 * collages_ and emits changed once more. Cards and taps both go through visible(), so an index
 * from QML means the same collection in both.
 */
#include "player/presentation/screens/browse/collections_view_model.h"

#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/core/browse/all_servers_views.h"
#include "player/core/browse/source_queries.h"
#include "player/core/queries/invalidator.h"
#include "player/core/queries/query_key.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_status.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/browse/browse_errors.h"
#include "player/presentation/widgets/browse/poster_list_model.h"
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QSet>

namespace tavro {

// Leaves container_ null, so start has nothing to listen to until classBegin has run and
// componentComplete calls it.
CollectionsViewModel::CollectionsViewModel(QObject* parent) : BrowseViewModel(parent), freshness_(new FreshnessState(this)) {}

CollectionsViewModel::CollectionsViewModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent)
    : BrowseViewModel(parent, &container), sourceId_(sourceId), freshness_(new FreshnessState(this)) {
    // A virtual call made in a constructor runs this class's own start; by now every member, the
    // subscriptions and banner included, has been built.
    start();
}

CollectionsViewModel::CollectionsViewModel(ProviderContainer& container, QObject* parent)
    : BrowseViewModel(parent, &container), all_(true), freshness_(new FreshnessState(this)) {
    start();
}

CollectionsViewModel::~CollectionsViewModel() {
    *alive_ = false;  // before the members go
}

// Ignored once started, because the subscriptions are bound to the id they were opened with and
// would go on delivering the old source's data.
void CollectionsViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void CollectionsViewModel::setScope(const QString& scope) {
    if (started_) return;
    // Any text other than "all" selects the single source.
    all_ = scope == QLatin1String("all");
    Q_EMIT changed();
}

// Returns without setting started_ while the container or, for a single source, the id is missing,
// so a later call can still succeed.
void CollectionsViewModel::start() {
    if (started_ || !container_) return;
    if (all_) {
        started_ = true;
        // Started before the listener below, which may fire during listen and then uses the banner
        // for the failed servers and, through visible(), for the names.
        banner_.start(*container_, [this] { Q_EMIT changed(); });
        mergedSub_ = container_->listen(
            allServersCollectionsProvider,
            [this](const auto&, const AsyncValue<MergedResult<std::vector<SourceCollection>>>& value) {
                // While it reloads, or after a failed refresh, the last grid stays.
                if (value.hasValue() && !value.isLoading()) {
                    banner_.setFailed(value.value().failed);
                    value_ = AsyncValue<std::vector<SourceCollection>>::data(value.value().value);
                } else if (value.hasError() && !value.isLoading() && !(value_ && value_->hasValue())) {
                    // An error replaces value_ only when no grid is held. If the first load fails
                    // the state is "error"; a retry that is still loading matches no branch and
                    // leaves it so, until data turns it into "items".
                    value_ = AsyncValue<std::vector<SourceCollection>>::error(value.error());
                } else if (!value_) {
                    value_ = AsyncValue<std::vector<SourceCollection>>::loading();
                }
                resolvePosters();
                Q_EMIT changed();
            },
            {.fireImmediately = true});
        return;
    }
    if (sourceId_.value.isEmpty()) return;
    started_ = true;
    freshness_->watch(*container_, {SourceKeys::collections(sourceId_)}, sourceId_);
    // Source and listing arrive independently, so both listeners call resolvePosters: whichever
    // comes second finds what it needs. With no listing yet, the call made here returns at once.
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            // Collages were resolved through the previous source object, so a new one makes them
            // all stale; resolvePosters then asks again.
            if (source != source_) collages_.clear();
            source_ = source;
            resolvePosters();
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    collectionsSub_ = container_->listen(
        sourceCollectionsProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::vector<SourceCollection>>& value) {
            value_ = value;
            resolvePosters();
            Q_EMIT changed();
        },
        {.fireImmediately = true});
}

// Gives the current object for an id, or null when there is none. resolveCollage calls it a second
// time after its awaits to learn whether the source was replaced meanwhile.
std::shared_ptr<MediaSource> CollectionsViewModel::sourceFor(const SourceId& id) const {
    if (!all_) return source_;
    for (const auto& source : container_->read(allServersSourcesProvider))
        if (source->source().id() == id) return source;
    return nullptr;
}

void CollectionsViewModel::resolvePosters() {
    if (!value_ || !value_->hasValue()) return;
    for (const SourceCollection& collection : value_->value()) {
        // The server's id is part of the key because two servers may use the same collection id:
        // "a" and "b" with collection "7" give "a-7" and "b-7". resolveCollage and collections()
        // must build the key the same way.
        const QString key = collection.sourceId.value + u'-' + collection.id;
        if (collection.posters.empty() || collages_.contains(key) || resolving_.contains(key)) continue;
        auto source = sourceFor(collection.sourceId);
        // The key is not marked as resolving yet, so the next call tries this collection again
        // once its source is there.
        if (!source) continue;
        // Marked before the task is spawned: a QCoro task runs at once up to its first suspension,
        // and one that never suspends would otherwise remove the key before it was inserted,
        // blocking it for good.
        resolving_.insert(key);
        spawnGuarded(QStringLiteral("collection collage"), resolveCollage(source, collection));
    }
}

std::vector<SourceCollection> CollectionsViewModel::visible() const {
    std::vector<SourceCollection> out;
    if (!value_ || !value_->hasValue()) return out;
    for (const SourceCollection& c : value_->value())
        if (!all_ || banner_.names().contains(c.sourceId)) out.push_back(c);  // a server just taken out goes at once
    return out;
}

// Both parameters are taken by value, since a listener may replace value_ or source_ while the
// coroutine is suspended and a reference into them would dangle.
QCoro::Task<void> CollectionsViewModel::resolveCollage(std::shared_ptr<MediaSource> source, SourceCollection collection) {
    auto alive = alive_;
    QVariantList tiles;
    const std::size_t count = std::min<std::size_t>(collection.posters.size(), collagePosters);
    // Posters are resolved one after another, which keeps the tiles in poster order; the finished
    // list is stored in one go, so a card never shows half a collage.
    for (std::size_t i = 0; i < count; ++i) {
        const ArtworkRef ref = collection.posters[i];
        const ArtworkSource tile = co_await resolveArtwork(source, ref, PosterListModel::artworkWidth);
        if (!*alive) co_return;
        tiles << QVariant::fromValue(tile);
    }
    const QString key = collection.sourceId.value + u'-' + collection.id;
    resolving_.remove(key);
    // The source was replaced or taken out during the awaits, so these tiles are dropped rather
    // than stored under a key that now belongs to another source object.
    if (source != sourceFor(collection.sourceId)) co_return;
    collages_.insert(key, tiles);
    Q_EMIT changed();
}

QString CollectionsViewModel::state() const {
    if (!value_ || (value_->isLoading() && !value_->hasValue())) return QStringLiteral("loading");
    // A value is tested before an error, so a listing that carries both still shows its cards.
    // "empty" is judged on visible(), so it also covers a merged listing whose servers have all
    // been taken out.
    if (value_->hasValue()) return visible().empty() ? QStringLiteral("empty") : QStringLiteral("items");
    if (value_->hasError()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString CollectionsViewModel::errorText() const {
    if (!value_ || !value_->hasError()) return {};
    return browseErrorText(value_->error());
}

QVariantList CollectionsViewModel::collections() const {
    QVariantList cards;
    for (const SourceCollection& c : visible()) {
        // Until the artwork is known the collage shows one placeholder per poster.
        QVariantList posters = collages_.value(c.sourceId.value + u'-' + c.id);
        // The count is capped as in resolveCollage: six posters give four placeholders, two give
        // two, and none leaves the list empty.
        if (posters.isEmpty())
            for (std::size_t i = 0; i < std::min<std::size_t>(c.posters.size(), collagePosters); ++i)
                posters << QVariant::fromValue(ArtworkSource());
        // names().at() relies on visible() having dropped every collection whose server the banner
        // does not name.
        cards << QVariantMap{{QStringLiteral("key"), c.sourceId.value + u'-' + c.id},
                             {QStringLiteral("id"), c.id},
                             {QStringLiteral("name"), c.name},
                             {QStringLiteral("subtitle"), all_ ? banner_.names().at(c.sourceId) : QString()},
                             {QStringLiteral("smart"), c.smart},
                             {QStringLiteral("itemCount"), c.itemCount},
                             {QStringLiteral("posters"), posters}};
    }
    return cards;
}

QString CollectionsViewModel::bannerText() const {
    return all_ && value_ && value_->hasValue() ? banner_.unavailableText() : QString();
}

void CollectionsViewModel::retry() {
    if (!started_) return;
    if (all_) container_->invalidate(allServersCollectionsProvider);
    else container_->invalidate(sourceCollectionsProvider(sourceId_));
}

void CollectionsViewModel::manageServers() {
    if (container_)
        spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::connections));
}

void CollectionsViewModel::refresh() {
    if (!started_ || refreshing_) return;
    // The merged listing is only invalidated; refreshing_ stays false in this mode.
    if (all_) {
        retry();
        return;
    }
    refreshing_ = true;
    Q_EMIT changed();
    auto invalidator = container_->read(invalidatorProvider);
    std::vector<InvalidationTarget> targets{SourceKeys::collections(sourceId_).target()};
    // The copy keeps the flag itself alive after the view model has gone, so it can be read after
    // the await before any member is touched.
    auto alive = alive_;
    spawnGuarded(QStringLiteral("collections refresh"), [this, invalidator, targets, alive]() -> QCoro::Task<void> {
        co_await invalidator->invalidate(targets);
        if (!*alive) co_return;
        refreshing_ = false;
        Q_EMIT changed();
    });
}

void CollectionsViewModel::open(int index) {
    const std::vector<SourceCollection> shown = visible();
    if (index < 0 || index >= static_cast<int>(shown.size())) return;
    const SourceCollection& c = shown[static_cast<std::size_t>(index)];
    // A collection without a source id of its own is opened under the id of the page.
    Q_EMIT pushRequested(collectionLocation(c.sourceId.value.isEmpty() ? sourceId_ : c.sourceId, c.id));
}

void CollectionsViewModel::openSearch() {
    Q_EMIT pushRequested(sourceSearchLocation(sourceId_));
}

}  // namespace tavro
