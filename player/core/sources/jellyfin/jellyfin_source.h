#pragma once

// The media source of one Jellyfin user on one Jellyfin server: every
// operation is one or two REST requests through the client, answered by
// mapping the JSON. All per-user requests carry "userId".
#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

#include <QHash>

#include <memory>

namespace tavro {

// The answer of a playback information request. Any "ErrorCode" text fails
// with its refusal (jellyfinRefusal); anything but an object reads as empty.
JellyfinPlaybackInfo jellyfinPlaybackInfoFromJson(const Json& answer);
// The body of a playback information request.
Json jellyfinPlaybackInfoBody(const Json& deviceProfile, const QString& mediaSourceId);

// A page of a list answer ("Items", "TotalRecordCount") read from `start`:
// the raw count of "Items" advances the cursor, mapped or not.
Page<ItemSummary> jellyfinPage(const SourceId& sourceId, const Json& answer, int start);

class RestJellyfinMediaSource final : public JellyfinMediaSource,
                                      public ContinueWatching,
                                      public RecentlyAdded,
                                      public Searchable,
                                      public WatchedState,
                                      public Favorites,
                                      public ProgressSync,
                                      public NextUp,
                                      public Similar,
                                      public SkipSegments,
                                      public Downloadable {
public:
    RestJellyfinMediaSource(Source source, std::shared_ptr<RestJellyfinClient> client);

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

    std::shared_ptr<JellyfinClient> client() const override { return client_; }
    QCoro::Task<JellyfinPlaybackInfo> playbackInfo(QString itemId, Json deviceProfile, QString mediaSourceId) override;

    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary& item) const override;
    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    QCoro::Task<void> setFavorite(ItemRef ref, bool favorite) override;
    QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) override;
    QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) override;
    QCoro::Task<std::vector<ItemSummary>> similar(ItemRef ref) override;
    QCoro::Task<std::vector<MediaSegment>> skipSegments(ItemRef ref) override;
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) override;

private:
    QueryItems userQuery() const;
    std::vector<ItemSummary> summaries(const Json& answer) const;

    Source source_;
    std::shared_ptr<RestJellyfinClient> client_;
    // Library id to kind, filled by libraries().
    std::shared_ptr<QHash<QString, LibraryKind>> libraryKinds_ = std::make_shared<QHash<QString, LibraryKind>>();
    bool kindsKnown_ = false;
};

}  // namespace tavro
