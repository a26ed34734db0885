#pragma once

// The read model of one file account: the index turned into films, series,
// seasons, episodes, unmatched videos and folders, with watched state, resume
// positions and playable versions. Built afresh for every query; it keeps
// nothing between queries and never writes.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/domain/item_detail.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

struct FilesMovie {
    QString id;  // title key
    std::optional<MatchedMovie> matched;
    ParsedName parsed;  // of the first file of the group that made it
    std::vector<IndexedFile> files;  // by path

    QDateTime addedAt() const;  // the earliest first-seen time
};

struct FilesShow {
    QString id;
    std::optional<MatchedShow> matched;
    ParsedName parsed;
    // season -> episode -> files (a multi-episode file under each episode it covers)
    std::map<int, std::map<int, std::vector<IndexedFile>>> episodes;

    std::vector<int> seasonNumbers() const;  // specials last
    std::vector<std::pair<int, int>> episodeKeys() const;
    std::vector<IndexedFile> files() const;
    QDateTime addedAt() const;  // the latest first-seen time
    const MatchedEpisode* episodeMeta(int season, int episode) const;
};

// A file's own length in whole seconds, as a probe read it; none while it is
// unknown.
using FileLengthLookup = std::function<std::optional<int>(const IndexedFile&)>;

class FilesCatalog {
public:
    // `fileLength` (may be empty) gives the files' own lengths: a known length
    // is what a film, episode or video reports, the lookup's runtime only
    // stands in while it is unknown. `watchMarks` (none: `index`) holds the
    // watched marks of items without a sync key.
    static FilesCatalog read(const QString& accountKey, const FileLibraryIndex& index,
                             std::shared_ptr<const AppLocalizations> l10n, std::shared_ptr<PlaybackProgressStore> progress,
                             const SourceId& sourceId, std::shared_ptr<PeerSyncStore> peerSync,
                             FileLengthLookup fileLength = {}, const FileLibraryIndex* watchMarks = nullptr);

    std::optional<ItemDetail> detail(const ItemRef& ref) const;
    std::optional<std::vector<ItemSummary>> children(const ItemRef& ref) const;
    std::vector<ItemSummary> itemsUnder(const QString& rootId) const;
    std::vector<ItemSummary> allTitles() const;
    QSet<QString> rootsWithUnmatched() const;
    std::optional<ItemSummary> playableSummary(const QString& id) const;
    std::optional<ItemSummary> nextUp(const FilesShow& show) const;
    QSet<QString> episodesSharingAFile(const QString& id) const;
    bool watched(const QString& id) const;
    std::optional<int> resumeSeconds(const QString& id) const;
    std::optional<LocalPlaybackProgress> progressOf(const QString& id) const;
    int unwatchedCount(const FilesShow& show, std::optional<int> season = std::nullopt) const;
    std::vector<MediaVersion> versionsOf(const std::vector<IndexedFile>& files,
                                         std::optional<int> minutes = std::nullopt) const;

    ItemSummary movieSummary(const FilesMovie& movie) const;
    ItemSummary showSummary(const FilesShow& show) const;
    ItemSummary seasonSummary(const FilesShow& show, int season) const;
    ItemSummary episodeSummary(const FilesShow& show, int season, int episode) const;
    ItemSummary videoSummary(const IndexedFile& file) const;
    ItemSummary folderSummary(const QString& rootId, const QString& path) const;
    ItemRef ref(ItemKind kind, const QString& id) const { return ItemRef{sourceId_, kind, id}; }

    const SourceId& sourceId() const { return sourceId_; }
    const std::vector<LibraryRoot>& roots() const { return roots_; }
    const LibraryRoot* root(const QString& rootId) const;
    const std::vector<FilesMovie>& movies() const { return movies_; }
    const std::vector<FilesShow>& shows() const { return shows_; }
    const FilesMovie* movie(const QString& id) const;
    const FilesShow* show(const QString& id) const;
    const std::vector<IndexedFile>& unmatched() const { return unmatched_; }
    const IndexedFile* unmatchedFile(const QString& fileKey) const;
    // The name groups behind a title.
    std::vector<QString> titleGroups(bool isShow, const QString& titleKey) const;
    std::optional<bool> groupIsShow(const QString& groupKey) const;

private:
    FilesCatalog() = default;
    void build(const FileLibraryIndex& index);
    void linkSameFileEpisodes();
    std::optional<QString> syncKeyFor(const QString& id) const;
    bool playedThrough(const QString& id) const;
    UserState leafState(const QString& id) const;
    // The file's own length, else the runtime in minutes, in seconds.
    std::optional<int> lengthOf(const IndexedFile* file, std::optional<int> runtimeMinutes) const;
    std::vector<ItemSummary> folderChildren(const QString& rootId, const QString& path) const;

    SourceId sourceId_;
    std::shared_ptr<PlaybackProgressStore> progress_;
    std::shared_ptr<const AppLocalizations> l10n_;
    QSet<QString> watchedIds_;
    std::vector<LibraryRoot> roots_;
    std::shared_ptr<PeerSyncStore> peerSync_;
    FileLengthLookup fileLength_;
    QString accountId_;
    std::vector<FilesMovie> movies_;
    QHash<QString, std::size_t> movieAt_;
    std::vector<FilesShow> shows_;
    QHash<QString, std::size_t> showAt_;
    std::vector<IndexedFile> unmatched_;
    QHash<QString, std::size_t> unmatchedAt_;
    std::map<std::pair<bool, QString>, std::vector<QString>> titleGroups_;
    QHash<QString, bool> groupIsShow_;
    QHash<QString, QSet<QString>> sharedEpisodes_;
};

}  // namespace tavro
