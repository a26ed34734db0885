#pragma once

// The media source of one Plex server as one profile of a Plex account sees
// it: every operation is one or two requests through the server client,
// answered by mapping the "MediaContainer".
#include "player/core/sources/plex/plex_server_client.h"

#include <QHash>

#include <memory>

namespace tavro {

// A page of a container read at `offset`: entries the mapping drops still
// count in "size", so the next page starts after them.
Page<ItemSummary> plexPage(const SourceId& sourceId, const Json& container, int offset);

class RestPlexMediaSource final : public PlexMediaSource,
                                  public ContinueWatching,
                                  public RecentlyAdded,
                                  public Searchable,
                                  public WatchedState,
                                  public ProgressSync,
                                  public NextUp,
                                  public Similar,
                                  public SkipSegments,
                                  public Downloadable {
public:
    RestPlexMediaSource(Source source, std::shared_ptr<RestPlexServerClient> client);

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

    std::shared_ptr<PlexServerClient> client() const override { return client_; }

    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary& item) const override;
    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) override;
    QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) override;
    QCoro::Task<std::vector<ItemSummary>> similar(ItemRef ref) override;
    QCoro::Task<std::vector<MediaSegment>> skipSegments(ItemRef ref) override;
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) override;

private:
    QCoro::Task<std::vector<ItemSummary>> shelf(QString path, QueryItems query);

    Source source_;
    std::shared_ptr<RestPlexServerClient> client_;
    // Library id to kind, replaced by every libraries() answer.
    std::shared_ptr<std::optional<QHash<QString, LibraryKind>>> libraryKinds_ =
        std::make_shared<std::optional<QHash<QString, LibraryKind>>>();
};

}  // namespace tavro
