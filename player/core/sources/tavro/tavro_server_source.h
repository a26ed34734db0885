#pragma once

// The own server as a media source: its two libraries, browse pages
// (connection pages and flat listings), item details, children, artwork and
// the finished files of server download jobs, all through one TavroClient;
// and every optional facet the server offers (tavro_source_facets.cpp).
#include "player/core/p2p/media_proxy.h"
#include "player/core/sources/tavro/tavro_download_jobs.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/domain/download_plan.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"

namespace tavro {

class TavroServerSource : public TavroSource,
                          public ContinueWatching,
                          public RecentlyAdded,
                          public Searchable,
                          public WatchedState,
                          public Favorites,
                          public ProgressSync,
                          public NextUp,
                          public Similar,
                          public Trending,
                          public Calendar,
                          public Collections,
                          public FavoritesListing,
                          public UnwatchedListing,
                          public SavedFilters,
                          public MediaInfo,
                          public Downloadable,
                          public RemoteTargets,
                          public std::enable_shared_from_this<TavroServerSource> {
public:
    // `clock` is the roster's.
    TavroServerSource(std::shared_ptr<TavroClient> client, MediaProxyGetter proxy, Source source,
                      Clock& clock = Clock::system());

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override;
    const SourceStatusNotifier& statusListenable() const override { return client_->connectionStatus(); }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) override;
    QCoro::Task<std::vector<Library>> libraries() override;
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<ItemDetail> item(ItemRef ref) override;
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) override;
    void dispose() override;

    std::shared_ptr<TavroClient> client() const override { return client_; }
    std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef& item,
                                                                const QString& fileId) const override;

    // The finished file of a server download job.
    QCoro::Task<DirectFile> _file(QString jobId);

    // ---- facets ----
    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    // Films and shows only: an episode entry is removed through its show.
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary& item) const override;
    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    // A show is marked season by season, one after another.
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    // The server only toggles: the state is read first, and the changes of
    // one item run one after another (a failed one never blocks the next).
    QCoro::Task<void> setFavorite(ItemRef ref, bool favorite) override;
    QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) override;
    QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) override;
    QCoro::Task<std::vector<ItemSummary>> similar(ItemRef ref) override;
    // Empty on a server that has no trending.
    QCoro::Task<std::vector<RankedItem>> trending(ItemKind kind) override;
    QCoro::Task<std::vector<ItemSummary>> calendar(QDateTime start, QDateTime end) override;
    QCoro::Task<std::vector<SourceCollection>> collections() override;
    // Collections are not paged: the first 50 items, and nothing after.
    QCoro::Task<Page<ItemSummary>> collectionItems(QString collectionId, std::optional<Cursor> cursor) override;
    QCoro::Task<Page<ItemSummary>> favorites(std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<Page<ItemSummary>> unwatched(std::optional<Cursor> cursor) override;
    std::pair<LibraryRef, BrowseQuery> filterQuery(const MediaFilter& filter) const override;
    QCoro::Task<std::vector<MediaFileInfo>> mediaInfo(ItemRef ref) override;
    // The server's options for the item (copies it has made or is making
    // first); a plan asks nothing until the download service prepares it.
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) override;
    RemoteRoster& roster() override;
    QCoro::Task<std::vector<RemoteDevice>> devices() override;
    QCoro::Task<bool> revokeDevice(QString deviceId) override;
    // False for an empty id, a failure (logged) or an answer for another node.
    QCoro::Task<bool> registerNode(QString nodeId) override;

protected:
    // The data map of one operation.
    QCoro::Task<Json> _q(const gql::GqlDocument& document, Json variables);
    // The root field of the answer as an object; notFound otherwise.
    QCoro::Task<Json> _payload(const gql::GqlDocument& document, Json variables, QString rootField);
    QCoro::Task<Json> _show(QString showId);
    QCoro::Task<Page<ItemSummary>> _flatPage(const gql::GqlDocument& document, const gql::GqlDocument& fallback,
                                             QString rootField, Json variables, std::optional<Cursor> cursor,
                                             int pageSize);
    // The proxy base of a peer-linked server (the proxy holds a target for this source).
    QCoro::Task<QString> _proxyBase(TavroCredentials credentials);

    std::shared_ptr<TavroClient> client_;
    MediaProxyGetter proxy_;
    Source source_;
    bool proxyInUse_ = false;
    bool disposed_ = false;

private:
    QCoro::Task<void> _setFavorite(ItemRef ref, bool favorite);
    QCoro::Task<void> _markSeason(QString showId, int seasonNumber, bool watched);
    // Made on first use.
    std::shared_ptr<TavroDownloadJobService> _jobs();

    Clock& clock_;
    KeyedSerialChains<QString> favoriteTails_;
    std::shared_ptr<RemoteRoster> roster_;
    std::shared_ptr<TavroDownloadJobService> jobs_;
};

// The request of an artwork reference that is an absolute http(s) URL
// without user information; none otherwise.
std::optional<ArtworkRequest> absoluteArtworkRequest(const SourceId& sourceId, const ArtworkRef& ref, int width);
// The file name of a hosted poster path ("/generated/posters/<name>").
std::optional<QString> _hostedPosterFile(const QString& path);

}  // namespace tavro
