#pragma once

// The media source of one file account: a local-folders, S3, SMB or WebDAV
// account, or folders lent by a paired device. Every answer comes from a
// catalog built afresh from the account's index; files open through the
// account's storage backend; watch marks go to the shared peer-sync store.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/media_probe.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/queries/query_key.h"
#include "player/core/sources/files/files_catalog.h"
#include "player/core/sources/files/files_listing.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/match/file_matcher.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/shared_future.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class FilesMediaSource : public MediaSource,
                         public ContinueWatching,
                         public RecentlyAdded,
                         public Searchable,
                         public WatchedState,
                         public NextUp,
                         public UnwatchedListing,
                         public MediaInfo,
                         public Downloadable,
                         public MatchEditing,
                         public ScannableFilesSource,
                         public std::enable_shared_from_this<FilesMediaSource> {
public:
    struct Parts {
        Source source;
        std::shared_ptr<FileSystemBackend> backend;
        std::shared_ptr<FileLibraryIndex> index;
        // Where watched marks without a sync key are kept; none: in `index`.
        // A lent account's index is its lender's copy, replaced at every
        // pull, so its marks live in this device's own index of the lent id.
        std::shared_ptr<FileLibraryIndex> watchMarks;
        std::shared_ptr<FileMatcher> matcher;
        std::shared_ptr<PlaybackProgressStore> progress;
        std::shared_ptr<RelayTmdb> relay;
        std::shared_ptr<PeerSyncStore> peerSync;
        bool lent = false;
        // The lender's own account id for a lent account; the account id otherwise.
        std::optional<QString> accountKey;
        std::shared_ptr<MediaProbe> probe;                   // none: no file is probed
        std::shared_ptr<FilesMediaInfoCache> mediaInfoCache;  // none: nothing is cached
        std::function<QCoro::Task<void>(std::vector<InvalidationTarget>)> invalidate;
        std::function<void()> localMutation;
        std::function<void()> unauthorized;
        std::function<std::optional<QString>()> peerName;  // lent accounts
        std::function<void(QString nodeId)> refreshPeer;   // lent accounts
        std::function<void()> onDispose;
        QString artworkOrigin;
        Clock* clock = &Clock::system();
    };

    // Makes the source and adds it to the live file sources.
    static std::shared_ptr<FilesMediaSource> create(Parts parts);
    explicit FilesMediaSource(Parts parts);
    ~FilesMediaSource() override;

    // The live file sources, in the order they were made.
    static std::vector<std::shared_ptr<FilesMediaSource>> active();
    static std::vector<InvalidationTarget> groupLandedTargets(const SourceId& sourceId) {
        return tavro::groupLandedTargets(sourceId);
    }

    // MediaSource
    const Source& source() const override { return parts_.source; }
    SourceCapabilities capabilities() const override;
    const SourceStatusNotifier& statusListenable() const override { return status_; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) override;
    QCoro::Task<std::vector<Library>> libraries() override;
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<ItemDetail> item(ItemRef ref) override;
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) override;
    void dispose() override;

    // Facets
    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary&) const override { return true; }
    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) override;
    QCoro::Task<Page<ItemSummary>> unwatched(std::optional<Cursor> cursor) override;
    QCoro::Task<std::vector<MediaFileInfo>> mediaInfo(ItemRef ref) override;
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) override;
    bool canEditMatch(const ItemRef& ref) const override;
    QCoro::Task<std::vector<TmdbCandidate>> searchMatches(ItemRef ref, QString query, std::optional<int> year) override;
    QCoro::Task<void> setMatch(ItemRef ref, std::optional<TmdbCandidate> candidate) override;

    // ScannableFilesSource
    const QString& accountId() const override { return parts_.source.account.id; }
    bool isLent() const override { return parts_.lent; }
    std::shared_ptr<FileSystemBackend> backend() const override { return parts_.backend; }
    std::shared_ptr<FileLibraryIndex> index() const override { return parts_.index; }
    void reportReachability(const std::optional<BackendFailure>& failure) override;
    QCoro::Task<void> matchPending() override;

    // For the playback sessions, the probe queue and peer sync.
    QCoro::Task<void> probe();
    std::shared_ptr<FileMatcher> matcher() const { return parts_.matcher; }
    std::shared_ptr<FilesMediaInfoCache> mediaInfoCache() const { return parts_.mediaInfoCache; }
    std::optional<IndexedFile> indexedFile(const QString& fileKey) const;
    std::optional<LibraryRoot> rootFor(const IndexedFile& file) const;
    std::optional<QString> backendPathOfFileKey(const QString& fileKey) const;
    QCoro::Task<PlayableFile> playableForFileKey(QString fileKey);
    // One probe at a time per key; concurrent callers share it.
    QCoro::Task<std::optional<ProbeResult>> probeFileKey(QString fileKey);
    std::optional<QString> syncKeyFor(const ItemRef& ref) const;
    ItemRef currentRef(const ItemRef& ref, const QString& fileKey) const;
    QCoro::Task<void> invalidateWatchedFor(ItemRef ref);
    // The local progress store, the peer-sync store and the note of a local
    // change for peer sync, as the playback session's reporter uses them.
    std::shared_ptr<PlaybackProgressStore> progressStore() const { return parts_.progress; }
    std::shared_ptr<PeerSyncStore> peerSyncStore() const { return parts_.peerSync; }
    void notifyLocalMutation() const {
        if (parts_.localMutation) parts_.localMutation();
    }
    QCoro::Task<void> invalidateTargets(std::vector<InvalidationTarget> targets);

    bool isNetworkShare() const { return accountId() != u"flocal"; }
    bool downloadsAllowed() const { return isNetworkShare() && !parts_.lent; }

protected:
    bool offersFacet(const std::type_info& facet) const override;

private:
    FilesCatalog catalog() const;
    // The whole listing of a library under a query, sorted.
    std::vector<ItemSummary> browsed(const LibraryRef& library, const BrowseQuery& query) const;
    const QString& accountKey() const { return accountKey_; }
    QCoro::Task<std::optional<ProbeResult>> probeOnce(QString fileKey);
    SourceException peerPlayFailure(const BackendFailure& failure);
    void setStatus(SourceConnectionStatus status);
    std::pair<std::vector<QString>, bool> groupsOf(const ItemRef& ref, const FilesCatalog& catalog) const;
    QCoro::Task<void> invalidateAcross(bool everyFileSource, std::vector<InvalidationTarget> (*targets)(const SourceId&));
    QCoro::Task<DownloadPlan> resolveVersion(MediaVersion version);

    Parts parts_;
    QString accountKey_;
    SourceStatusNotifier status_;
    QMetaObject::Connection localeChange_;
    QHash<QString, std::shared_ptr<SingleFlight<std::optional<ProbeResult>>>> probes_;
    FilesListingSnapshots listings_;
    bool disposed_ = false;
};

// The backend failure as the source error kind callers see.
SourceException sourceExceptionOf(const BackendFailure& failure);

// "w92", "w154", ... "w780", or "original" past 780.
QString tmdbImageBucket(int width);

// The media-info record of one file.
MediaFileInfo filesMediaFileInfo(const IndexedFile& file, const std::optional<ProbeResult>& result,
                                 const LibraryRoot& root);

}  // namespace tavro
