#include "player/core/detail/detail_controllers.h"

#include "player/core/queries/invalidator.h"
#include "player/core/queries/source_rules.h"
#include "player/core/queries/source_watcher.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_cache/record_codecs.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QTimer>

namespace tavro {

namespace {

// The facet of the item's source a write needs. Fails before anything is
// changed: notFound without the source, UnsupportedFacetError without the
// facet. The source is kept alive for the write.
template <typename Facet>
Facet* facetFor(ProviderContainer& container, const SourceId& id, const char* name,
                std::shared_ptr<MediaSource>& keep) {
    keep = container.read(mediaSourceProvider(id));
    if (!keep) throw SourceException(SourceErrorKind::notFound);
    auto* facet = keep->as<Facet>();
    if (!facet) throw UnsupportedFacetError(name);
    return facet;
}

// Run after a write; they hold the container, so they work when the page
// (and its controller) left while the write ran.
void invalidateFavorite(ProviderContainer& container, const SourceId& id) {
    spawnGuarded(QStringLiteral("favourite invalidation"),
                 container.read(invalidatorProvider)->invalidate(SourceRules::favoriteChanged(id)));
}

void invalidateWatched(ProviderContainer& container, const ItemRef& item) {
    invalidateSourceItemWrites(container, item);
}

QDateTime nowUtc(ProviderContainer& container) {
    return container.read(clockProvider)->now().toUTC();
}

}  // namespace

// ---- Film -------------------------------------------------------------------

QCoro::Task<MovieView> SourceMovieNotifier::build() {
    auto source = requireSource(ref(), movie_.sourceId);
    const DetailFeatures features = sourceFeatures(*source);
    // A replaced build is dropped by the provider: nothing it loads is shown.
    const ItemDetail detail = co_await ref().watchFuture(sourceItemProvider(movie_));
    co_return movieViewFromSource(detail, features);
}

QCoro::Task<void> SourceMovieNotifier::toggleFavorite() {
    auto self = shared<SourceMovieNotifier>();
    ProviderContainer& container = ref().container();
    std::shared_ptr<MediaSource> source;
    auto* favorites = facetFor<Favorites>(container, movie_.sourceId, "Favorites", source);
    const MovieView* current = state().valueOrNull();
    if (!current) co_return;
    const MovieView previous = *current;
    const bool favorite = !previous.isFavorite;
    setData(previous.copyWith(favorite));
    try {
        co_await favorites->setFavorite(movie_, favorite);
    } catch (...) {
        if (self->mounted()) self->setData(previous);
        throw;
    }
    invalidateFavorite(container, movie_.sourceId);
}

QCoro::Task<void> SourceMovieNotifier::setWatched(bool watched) {
    auto self = shared<SourceMovieNotifier>();
    ProviderContainer& container = ref().container();
    std::shared_ptr<MediaSource> source;
    auto* facet = facetFor<WatchedState>(container, movie_.sourceId, "WatchedState", source);
    const MovieView* current = state().valueOrNull();
    if (!current) co_return;
    const MovieView previous = *current;
    setData(watched ? previous.copyWith(std::nullopt, watchedProgress(previous.progress, nowUtc(container)))
                    : previous.copyWith(std::nullopt, std::nullopt, true));
    try {
        co_await facet->setWatched(movie_, watched);
    } catch (...) {
        if (self->mounted()) self->setData(previous);
        throw;
    }
    invalidateWatched(container, movie_);
}

QCoro::Task<void> SourceMovieNotifier::refresh() {
    auto self = shared<SourceMovieNotifier>();
    ProviderContainer& container = ref().container();
    container.invalidate(sourceItemProvider(movie_));
    co_await container.future(sourceMovieProvider(movie_));
}

// ---- Show -------------------------------------------------------------------

QCoro::Task<ShowView> SourceShowNotifier::build() {
    const int build = ++builds_;
    auto source = requireSource(ref(), show_.sourceId);
    const DetailFeatures features = sourceFeatures(*source);
    std::optional<QString> nextUpId;
    std::optional<int> nextUpSeason;
    if (const ShowView* held = state().valueOrNull()) {
        nextUpId = held->nextUpEpisodeId;
        nextUpSeason = held->nextUpSeasonNumber;
    }
    // Both queries start before either is awaited.
    auto itemTask = ref().watchFuture(sourceItemProvider(show_));
    auto childrenTask = ref().watchFuture(sourceChildrenProvider(show_));
    std::exception_ptr failure;
    std::optional<ItemDetail> detail;
    std::optional<std::vector<ItemSummary>> children;
    try {
        detail = co_await std::move(itemTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        children = co_await std::move(childrenTask);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);

    ShowView plain = showViewFromSource(*detail, *children, features);
    ShowView view = plain;
    if (nextUpId) {
        view.nextUpEpisodeId = nextUpId;
        view.nextUpSeasonNumber = nextUpSeason;
    }
    if (source->as<NextUp>()) {
        // Asked once this view shows; a newer build makes the answer moot.
        auto self = shared<SourceShowNotifier>();
        const bool hadNextUp = nextUpId.has_value();
        QTimer::singleShot(0, [self, build, plain, hadNextUp] {
            if (!self->mounted() || self->builds_ != build) return;
            spawnGuarded(QStringLiteral("show next up"), self->lookUpNextUp(build, plain, hadNextUp));
        });
    }
    co_return view;
}

QCoro::Task<void> SourceShowNotifier::lookUpNextUp(int build, ShowView plain, bool hadNextUp) {
    auto self = shared<SourceShowNotifier>();
    auto source = ref().read(mediaSourceProvider(show_.sourceId));
    auto* facet = source ? source->as<NextUp>() : nullptr;
    if (!facet) co_return;
    std::optional<ItemSummary> next;
    try {
        next = co_await facet->nextUp(show_);
    } catch (...) {
        // The page stays as it is without a next-up.
        co_return;
    }
    if (!self->mounted() || self->builds_ != build) co_return;
    const ShowView* current = self->state().valueOrNull();
    if (next) {
        // The current value keeps a favourite toggled meanwhile.
        ShowView base = current ? *current : plain;
        base.nextUpEpisodeId = next->ref.id;
        base.nextUpSeasonNumber = next->parentIndex;
        self->setData(std::move(base));
    } else if (hadNextUp) {
        plain.isFavorite = current ? current->isFavorite : plain.isFavorite;
        self->setData(std::move(plain));
    }
}

QCoro::Task<void> SourceShowNotifier::toggleFavorite() {
    auto self = shared<SourceShowNotifier>();
    const ShowView* current = state().valueOrNull();
    if (!current) co_return;
    ProviderContainer& container = ref().container();
    std::shared_ptr<MediaSource> source;
    auto* favorites = facetFor<Favorites>(container, show_.sourceId, "Favorites", source);
    const ShowView previous = *current;
    const bool favorite = !previous.isFavorite;
    setData(previous.copyWith(favorite));
    try {
        co_await favorites->setFavorite(show_, favorite);
    } catch (...) {
        if (self->mounted()) self->setData(previous);
        throw;
    }
    invalidateFavorite(container, show_.sourceId);
}

QCoro::Task<void> SourceShowNotifier::refresh() {
    auto self = shared<SourceShowNotifier>();
    ProviderContainer& container = ref().container();
    container.invalidate(sourceItemProvider(show_));
    container.invalidate(sourceChildrenProvider(show_));
    co_await container.future(sourceShowProvider(show_));
}

// ---- Season -----------------------------------------------------------------

namespace {

// What an episode list takes from its show; favourite and next-up changes of
// the show leave it alone.
struct SeasonBasis {
    std::optional<ArtworkRef> poster;
    std::optional<ItemRef> season;
    QString title;
    bool ready = false;
    std::exception_ptr error;
    friend bool operator==(const SeasonBasis& a, const SeasonBasis& b) {
        return a.poster == b.poster && a.season == b.season && a.title == b.title && a.ready == b.ready &&
               a.error == b.error;
    }
};

SeasonBasis basisOf(const AsyncValue<ShowView>& show, int seasonNumber) {
    SeasonBasis basis;
    if (const ShowView* view = show.valueOrNull()) {
        basis.ready = true;
        if (view->poster) basis.poster = view->poster->ref;
        basis.title = view->title;
        for (const SeasonView& s : view->seasons) {
            if (s.number == seasonNumber) {
                basis.season = s.target.ref;
                break;
            }
        }
    } else if (!show.isLoading()) {
        basis.error = show.error();
    }
    return basis;
}

// Marks episodes in an optimistic copy of the list.
std::vector<EpisodeView> marked(const std::vector<EpisodeView>& list, const std::vector<SourceTarget>& which,
                                bool watched, const QDateTime& now) {
    std::vector<EpisodeView> out = list;
    for (EpisodeView& e : out) {
        if (std::find(which.begin(), which.end(), e.target) == which.end()) continue;
        e = watched ? e.copyWith(std::nullopt, watchedProgress(e.progress, now))
                    : e.copyWith(std::nullopt, std::nullopt, true);
    }
    return out;
}

}  // namespace

QCoro::Task<std::vector<EpisodeView>> SourceSeasonNotifier::build() {
    auto source = requireSource(ref(), key_.show.sourceId);
    const DetailFeatures features = sourceFeatures(*source);
    const int number = key_.seasonNumber;
    // Only the poster, the season's ref and the title are watched.
    SeasonBasis basis = ref().watch(sourceShowProvider(key_.show).select(
        [number](const AsyncValue<ShowView>& show) { return basisOf(show, number); }));
    if (!basis.ready) {
        if (basis.error) std::rethrow_exception(basis.error);
        // Loading: the show's value rebuilds this list when it comes.
        co_await ref().container().future(sourceShowProvider(key_.show));
        throw std::logic_error("the build was replaced while loading");
    }
    if (!basis.season) throw SourceException(SourceErrorKind::notFound);
    season_ = basis.season;
    const std::vector<ItemSummary> episodes = co_await ref().watchFuture(sourceChildrenProvider(*basis.season));
    const SourceTarget show{key_.show};
    std::vector<EpisodeView> out;
    out.reserve(episodes.size());
    for (const ItemSummary& e : episodes)
        out.push_back(episodeViewFromSource(e, number, features, basis.poster, show, basis.title));
    co_return out;
}

QCoro::Task<void> SourceSeasonNotifier::episode(EpisodeView episode, EpisodeWatchedAction action) {
    auto self = shared<SourceSeasonNotifier>();
    const auto* current = state().valueOrNull();
    if (!current) co_return;
    ProviderContainer& container = ref().container();
    std::shared_ptr<MediaSource> source;
    auto* facet = facetFor<WatchedState>(container, key_.show.sourceId, "WatchedState", source);
    const std::vector<EpisodeView> previous = *current;
    std::vector<SourceTarget> which;
    const bool watched = action != EpisodeWatchedAction::unwatched;
    if (action == EpisodeWatchedAction::thisAndPrevious) {
        for (const EpisodeView& e : previous)
            if (e.episodeNumber <= episode.episodeNumber) which.push_back(e.target);
    } else {
        which.push_back(episode.target);
    }
    setData(marked(previous, which, watched, nowUtc(container)));
    try {
        // One after another in list order; the first failure stops the rest.
        for (const SourceTarget& target : which) co_await facet->setWatched(target.ref, watched);
    } catch (...) {
        if (self->mounted()) self->setData(previous);
        invalidateWatched(container, key_.show);
        throw;
    }
    invalidateWatched(container, key_.show);
}

QCoro::Task<void> SourceSeasonNotifier::setSeasonWatched(bool watched) {
    auto self = shared<SourceSeasonNotifier>();
    const auto* current = state().valueOrNull();
    if (!current || !season_) co_return;
    ProviderContainer& container = ref().container();
    std::shared_ptr<MediaSource> source;
    auto* facet = facetFor<WatchedState>(container, key_.show.sourceId, "WatchedState", source);
    const std::vector<EpisodeView> previous = *current;
    std::vector<SourceTarget> all;
    for (const EpisodeView& e : previous) all.push_back(e.target);
    setData(marked(previous, all, watched, nowUtc(container)));
    const ItemRef season = *season_;
    try {
        co_await facet->setWatched(season, watched);
    } catch (...) {
        if (self->mounted()) self->setData(previous);
        invalidateWatched(container, key_.show);
        throw;
    }
    invalidateWatched(container, key_.show);
}

// ---- Episode ----------------------------------------------------------------

QCoro::Task<EpisodeView> SourceEpisodeNotifier::build() {
    auto source = requireSource(ref(), episode_.sourceId);
    const DetailFeatures features = sourceFeatures(*source);
    const ItemDetail detail = co_await ref().watchFuture(sourceItemProvider(episode_));
    co_return episodeViewFromSourceDetail(detail, features);
}

// ---- Similar and freshness --------------------------------------------------

void _buildSourceSimilar(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, ItemRef item) {
    auto source = ref.watch(mediaSourceProvider(item.sourceId));
    auto* facet = source ? source->as<Similar>() : nullptr;
    if (!facet) {
        emit.data({});
        return;
    }
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries, [source, facet, item] { return facet->similar(item); },
        SourceKeys::similar(item));
    emitSourceWatcher(ref, emit, watcher);
}

std::vector<QueryKey> freshnessKeys(const SourceTarget& target) {
    std::vector<QueryKey> keys{SourceKeys::item(target.ref)};
    if (target.ref.kind == ItemKind::show) keys.push_back(SourceKeys::children(target.ref));
    return keys;
}

const ProviderFamily<AsyncNotifierProvider<SourceMovieNotifier>, ItemRef> sourceMovieProvider{
    "sourceMovieProvider", [](const ItemRef& r) { return std::make_shared<SourceMovieNotifier>(r); },
    {.autoDispose = true}};

const ProviderFamily<AsyncNotifierProvider<SourceShowNotifier>, ItemRef> sourceShowProvider{
    "sourceShowProvider", [](const ItemRef& r) { return std::make_shared<SourceShowNotifier>(r); },
    {.autoDispose = true}};

const ProviderFamily<AsyncNotifierProvider<SourceSeasonNotifier>, SeasonKey> sourceSeasonProvider{
    "sourceSeasonProvider", [](const SeasonKey& k) { return std::make_shared<SourceSeasonNotifier>(k); },
    {.autoDispose = true}};

const ProviderFamily<AsyncNotifierProvider<SourceEpisodeNotifier>, ItemRef> sourceEpisodeProvider{
    "sourceEpisodeProvider", [](const ItemRef& r) { return std::make_shared<SourceEpisodeNotifier>(r); },
    {.autoDispose = true}};

const ProviderFamily<NotifierProvider<SelectedSeason>, ItemRef> selectedSeasonProvider{
    "selectedSeasonProvider", [](const ItemRef&) { return std::make_shared<SelectedSeason>(); }, {.autoDispose = true}};

const ProviderFamily<NotifierProvider<SelectedEpisode>, ItemRef> selectedEpisodeProvider{
    "selectedEpisodeProvider", [](const ItemRef&) { return std::make_shared<SelectedEpisode>(); },
    {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, ItemRef> sourceSimilarProvider{
    "sourceSimilarProvider", &_buildSourceSimilar, {.autoDispose = true}};

}  // namespace tavro
