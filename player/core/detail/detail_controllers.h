#pragma once

// The controllers of the detail pages: each loads one film, show, season or
// episode from the source's cached item and children queries (cached answer
// first, then the fresh one), maps it into its view record and carries the
// page's writes (favourite, watched) as optimistic updates: the changed copy
// shows at once, the source is asked, then the queries that list the item
// refetch; a failed write puts the previous value back and is passed on.
//
//   auto movie = container.listen(sourceMovieProvider(ref), ...);   // AsyncValue<MovieView>
//   co_await container.notifier(sourceMovieProvider(ref))->toggleFavorite();
//
// The controllers never ask the server to read: the item and children
// providers do. A page keeps its controller alive by watching it.
#include "player/core/browse/source_queries.h"
#include "player/core/queries/query_key.h"
#include "player/domain/detail_mapping.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

// A write the item's source cannot do: "the source does not support
// <facet>". Nothing was changed.
class UnsupportedFacetError : public std::logic_error {
public:
    explicit UnsupportedFacetError(const char* facet)
        : std::logic_error(std::string("the source does not support ") + facet) {}
};

enum class EpisodeWatchedAction { watched, unwatched, thisAndPrevious };

class SourceMovieNotifier : public AsyncNotifier<MovieView> {
public:
    explicit SourceMovieNotifier(ItemRef movie) : movie_(std::move(movie)) {}
    QCoro::Task<MovieView> build() override;

    QCoro::Task<void> toggleFavorite();
    QCoro::Task<void> setWatched(bool watched);
    // Refetches the item; ends when the new value shows.
    QCoro::Task<void> refresh();

private:
    ItemRef movie_;
};

class SourceShowNotifier : public AsyncNotifier<ShowView> {
public:
    explicit SourceShowNotifier(ItemRef show) : show_(std::move(show)) {}
    QCoro::Task<ShowView> build() override;

    QCoro::Task<void> toggleFavorite();
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> lookUpNextUp(int build, ShowView plain, bool hadNextUp);

    ItemRef show_;
    int builds_ = 0;
};

struct SeasonKey {
    int seasonNumber = 0;
    ItemRef show;
    friend bool operator==(const SeasonKey&, const SeasonKey&) = default;
};

inline size_t qHash(const SeasonKey& k, size_t seed = 0) noexcept {
    return qHashMulti(seed, k.seasonNumber, k.show);
}

class SourceSeasonNotifier : public AsyncNotifier<std::vector<EpisodeView>> {
public:
    explicit SourceSeasonNotifier(SeasonKey key) : key_(std::move(key)) {}
    QCoro::Task<std::vector<EpisodeView>> build() override;

    // thisAndPrevious marks every episode numbered up to the given one,
    // writing them one after another in list order and stopping at the first
    // failure.
    QCoro::Task<void> episode(EpisodeView episode, EpisodeWatchedAction action);
    QCoro::Task<void> setSeasonWatched(bool watched);
    // The season found by the last build.
    const std::optional<ItemRef>& season() const { return season_; }

private:
    SeasonKey key_;
    std::optional<ItemRef> season_;
};

class SourceEpisodeNotifier : public AsyncNotifier<EpisodeView> {
public:
    explicit SourceEpisodeNotifier(ItemRef episode) : episode_(std::move(episode)) {}
    QCoro::Task<EpisodeView> build() override;

private:
    ItemRef episode_;
};

// The season and episode a show page shows; season 1 and no episode on a
// fresh page.
class SelectedSeason : public Notifier<int> {
public:
    int build() override { return 1; }
    void set(int season) { setState(season); }
};
class SelectedEpisode : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    void set(std::optional<QString> id) { setState(std::move(id)); }
};

extern const ProviderFamily<AsyncNotifierProvider<SourceMovieNotifier>, ItemRef> sourceMovieProvider;
extern const ProviderFamily<AsyncNotifierProvider<SourceShowNotifier>, ItemRef> sourceShowProvider;
extern const ProviderFamily<AsyncNotifierProvider<SourceSeasonNotifier>, SeasonKey> sourceSeasonProvider;
extern const ProviderFamily<AsyncNotifierProvider<SourceEpisodeNotifier>, ItemRef> sourceEpisodeProvider;
extern const ProviderFamily<NotifierProvider<SelectedSeason>, ItemRef> selectedSeasonProvider;
extern const ProviderFamily<NotifierProvider<SelectedEpisode>, ItemRef> selectedEpisodeProvider;

void _buildSourceSimilar(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, ItemRef item);
// Titles like the item: one empty list for a source without the facet; a
// failed fetch is not retried by itself.
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, ItemRef> sourceSimilarProvider;

// The cached queries whose age a detail page's freshness line shows.
std::vector<QueryKey> freshnessKeys(const SourceTarget& target);

}  // namespace tavro

template <>
struct std::hash<tavro::SeasonKey> {
    std::size_t operator()(const tavro::SeasonKey& k) const noexcept { return tavro::qHash(k); }
};
