#pragma once

// The media source of one Stash server: its scenes as one library of videos
// with sorting, an "unplayed" filter and paging, search, the continue-watching
// and recently-added shelves, progress and watched state, the original file
// for download, and the scenes around the playing one in the list it was
// started from.
#include "player/core/sources/stash/stash_client.h"
#include "player/core/sources/stash/stash_plays.h"

#include <map>
#include <memory>

namespace tavro {

// The GraphQL documents of the source's reads; those of its activity and
// play counts are in stash_plays.h.
extern const QString kStashFindScene;
extern const QString kStashFindScenes;

// The one library of a Stash source.
Library stashLibrary(const SourceId& sourceId);
// Scenes per page for a sequence's origin: library 60, search 40, continue
// watching 20.
int stashPageSize(SequenceOrigin origin);
// The FindScenes variables of page `page` of a sequence's list; the random
// sort carries `seed`.
Json stashFindScenesVariables(const PlaybackSequence& sequence, int page, int perPage, quint32 seed);
// A FindScenes answer read as page `page`.
Page<ItemSummary> stashPage(const SourceId& sourceId, const Json& data, int page, int perPage);

class RestStashMediaSource final : public StashMediaSource,
                                   public ContinueWatching,
                                   public RecentlyAdded,
                                   public Searchable,
                                   public WatchedState,
                                   public ProgressSync,
                                   public Downloadable,
                                   public SceneSequence {
public:
    RestStashMediaSource(Source source, std::shared_ptr<RestStashClient> client, quint32 seed);

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override;
    const SourceStatusNotifier& statusListenable() const override { return *client_->connection()->status(); }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) override;
    QCoro::Task<std::vector<Library>> libraries() override;
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<ItemDetail> item(ItemRef ref) override;
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) override;
    void dispose() override;

    std::shared_ptr<StashClient> client() const override { return client_; }

    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary& item) const override;
    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) override;
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) override;
    QCoro::Task<SequenceNeighbours> neighbours(ItemRef ref, PlaybackSequence sequence) override;

    quint32 seed() const { return seed_; }

private:
    QCoro::Task<Page<ItemSummary>> findScenes(PlaybackSequence sequence, int page, int perPage);
    QCoro::Task<std::vector<ItemSummary>> shelf(SequenceOrigin origin, std::optional<QString> text);
    QCoro::Task<SequenceNeighbours> findNeighbours(ItemRef ref, PlaybackSequence sequence);

    quint32 seed_;
    Source source_;
    std::shared_ptr<RestStashClient> client_;
};

}  // namespace tavro
