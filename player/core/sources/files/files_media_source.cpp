/*
 * Serves a library of indexed media files as a media source: browsing, search, artwork, playback,
 * downloads, watch state and match editing. Reads build a FilesCatalog from the index, the watch
 * records and local progress, then sort or page what it returns. Writes go to the sync records,
 * the local marks or the matcher first and invalidate the affected queries last, so that a refetch
 * sees the new state. Backend calls feed one connection status through reportReachability. Live
 * sources are held weakly in a registry, through which a change to a shared title reaches the
 * others.
 */
#include "player/core/sources/files/files_media_source.h"

#include "player/core/queries/source_rules.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_listing.h"
#include "player/core/sources/files/files_queries.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <cmath>
#include <QDebug>

#include <algorithm>
#include <stdexcept>

namespace tavro {

using namespace files_names;

namespace {

// The live file sources, in the order they were made.
std::vector<std::weak_ptr<FilesMediaSource>>& registry() {
    // Weak entries, so the registry keeps no source alive. Expired ones are swept out by active()
    // and dispose().
    static std::vector<std::weak_ptr<FilesMediaSource>> sources;
    return sources;
}

}  // namespace

// Maps a backend failure to the error that callers of the source see. An unreachable backend
// leaves the switch so that a certificate the user has not accepted can be told apart from a plain
// connection failure.
SourceException sourceExceptionOf(const BackendFailure& failure) {
    switch (failure.kind()) {
    case BackendFailureKind::notFound:
        return SourceException(SourceErrorKind::notFound);
    case BackendFailureKind::permissionLost:
    case BackendFailureKind::unauthorized:
        return SourceException(SourceErrorKind::unauthorized);
    case BackendFailureKind::unreachable:
        break;
    }
    if (isUntrustedCertificate(failure))
        return SourceException::ofFault(SourceFault::serverUntrustedCertificate, failure.detail(),
                                        SourceErrorKind::unreachable);
    return SourceException(SourceErrorKind::unreachable);
}

// Picks the smallest listed width that is not below the one asked for: 300 gives w342, 780 gives
// w780 and 781 gives the original. The list must stay ascending, since the first fit is returned.
QString tmdbImageBucket(int width) {
    for (int size : {92, 154, 185, 342, 500, 780})
        if (size >= width) return QStringLiteral("w") + QString::number(size);
    return QStringLiteral("original");
}

// Joins what the index knows of a file with what a probe read of it. Without a probe result the
// name, folder, size, container and sidecar subtitles are still filled in.
MediaFileInfo filesMediaFileInfo(const IndexedFile& file, const std::optional<ProbeResult>& result,
                                 const LibraryRoot& root) {
    const QString path = filesBackendPath(root, file.path);
    // Either separator may occur in a backend path, so the later of the two ends the folder part.
    // A path with neither is all file name and leaves the directory unset.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    MediaFileInfo info;
    info.fileName = cut < 0 ? path : path.mid(cut + 1);
    if (cut >= 0) info.directory = path.left(cut);
    info.size = file.size;
    if (result) {
        info.container = result->container;
        info.duration = result->durationSeconds;
        info.bitrate = result->bitrate;
        // A missing bitrate is averaged from size and length: 1,000,000,000 bytes over 4,000
        // seconds give 2,000,000 bits per second. The checks avoid a division by zero and a
        // meaningless rate for an empty file.
        if (!info.bitrate && result->durationSeconds && *result->durationSeconds > 0 && file.size > 0)
            info.bitrate = qRound64(static_cast<double>(file.size) * 8 / *result->durationSeconds);
        info.resolution = result->resolution();
        info.codec = result->videoCodec();
        info.streams = result->streams;
    }
    // The file extension stands in when there was no probe or the probe named no container.
    if (!info.container) info.container = extensionOf(*info.fileName);
    // Subtitle files beside the video are listed apart from the probed streams and marked as not
    // embedded. One without a language gets "und", the standard code for undetermined.
    for (const MediaStreamInfo& stream : filesSidecarStreams(root, file)) {
        SubtitleTrack track;
        track.trackId = stream.id;
        track.language = stream.language.value_or(QStringLiteral("und"));
        track.title = stream.title;
        track.format = stream.codec.value_or(QString());
        track.embedded = false;
        track.deliverable = true;
        info.externalSubtitles.push_back(std::move(track));
    }
    return info;
}

// Sources should be made here and not through the constructor: the registry entry and the language
// listener need a shared pointer, which does not exist yet while the constructor runs.
std::shared_ptr<FilesMediaSource> FilesMediaSource::create(Parts parts) {
    auto source = std::make_shared<FilesMediaSource>(std::move(parts));
    registry().push_back(source);
    // The titles the catalogue names (the "Folders" library, seasons,
    // specials, numbered episodes) are kept in the source cache in the
    // language they were read in: after a language change the queries that
    // hold them read the catalogue again, without a scan.
    std::weak_ptr<FilesMediaSource> weak = source;
    // The listener holds the source weakly, so the connection does not prolong its life. The
    // spawned task holds it strongly until the invalidation has finished.
    source->localeChange_ = QObject::connect(&AppLocaleNotifier::instance(), &AppLocaleNotifier::changed, [weak] {
        auto self = weak.lock();
        if (!self || self->disposed_) return;
        spawnGuarded(QStringLiteral("files titles after a language change"), [self]() {
            return self->invalidateTargets(groupLandedTargets(self->id()));
        });
    });
    return source;
}

FilesMediaSource::FilesMediaSource(Parts parts) : parts_(std::move(parts)) {
    // This key goes into the catalogue and the sync keys of unmatched files. It defaults to the
    // account id when the parts give no key of their own.
    accountKey_ = parts_.accountKey.value_or(parts_.source.account.id);
}

// Covers a source that is released without dispose() having been called.
FilesMediaSource::~FilesMediaSource() { QObject::disconnect(localeChange_); }

// Returns strong references, so a caller can loop over them and suspend while the registry changes
// underneath.
std::vector<std::shared_ptr<FilesMediaSource>> FilesMediaSource::active() {
    std::vector<std::shared_ptr<FilesMediaSource>> out;
    auto& reg = registry();
    reg.erase(std::remove_if(reg.begin(), reg.end(), [](const auto& weak) { return weak.expired(); }), reg.end());
    for (const auto& weak : reg)
        if (auto source = weak.lock(); source && !source->disposed_) out.push_back(source);
    return out;
}

SourceCapabilities FilesMediaSource::capabilities() const { return filesCapabilities(downloadsAllowed()); }

// Downloading is the one facet that depends on a setting; for any other the answer is yes.
bool FilesMediaSource::offersFacet(const std::type_info& facet) const {
    if (facet == typeid(Downloadable)) return downloadsAllowed();
    return true;
}

// Work still in flight when the source is disposed may report late; its status is dropped here.
void FilesMediaSource::setStatus(SourceConnectionStatus status) {
    if (!disposed_) status_.setValue(status);
}

// An empty failure means the backend answered and sets the status to local. Any failure passed in
// sets it to unreachable, whatever its kind, so callers decide which failures belong here. A
// refused login or lost permission also tells the owner through the unauthorized callback, if one
// is set.
void FilesMediaSource::reportReachability(const std::optional<BackendFailure>& failure) {
    if (!failure) {
        setStatus(SourceConnectionStatus::local);
        return;
    }
    qWarning().noquote() << QStringLiteral("[FilesMediaSource] %1 unreachable: %2").arg(id().value, failure->toString());
    if ((failure->is(BackendFailureKind::unauthorized) || failure->is(BackendFailureKind::permissionLost)) &&
        parts_.unauthorized)
        parts_.unauthorized();
    setStatus(SourceConnectionStatus::unreachable);
}

QCoro::Task<void> FilesMediaSource::probe() {
    // The coroutine holds its own source, as do the others here that go on using members after a
    // suspension; otherwise the object could be destroyed while they wait.
    auto self = shared_from_this();
    try {
        co_await parts_.backend->probe();
        reportReachability(std::nullopt);
    } catch (const BackendFailure& failure) {
        reportReachability(failure);
    }
}

// Reports completed even when the check fails: the outcome shows in the connection status. probe()
// handles backend failures itself, so what is caught and logged here is any other exception.
QCoro::Task<ConnectionCheckResult> FilesMediaSource::checkConnection(bool) {
    auto self = shared_from_this();
    try {
        co_await probe();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesMediaSource] %1 check failed: %2")
                                    .arg(id().value, describeException(std::current_exception()));
    }
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<void> FilesMediaSource::matchPending() {
    auto self = shared_from_this();
    co_await parts_.matcher->matchPending();
}

// Safe to call again, as the flag is set first and a second call returns at once. The same flag
// stops later status changes and language refreshes, and onDispose runs at most once.
void FilesMediaSource::dispose() {
    if (disposed_) return;
    disposed_ = true;
    QObject::disconnect(localeChange_);
    auto& reg = registry();
    reg.erase(std::remove_if(reg.begin(), reg.end(), [this](const auto& w) {
                  auto s = w.lock();
                  // Expired entries are removed in the same pass as this source.
                  return !s || s.get() == this;
              }),
              reg.end());
    if (parts_.onDispose) parts_.onDispose();
}

// Reads a new catalogue on each call, so a method that needs several answers from the same state
// should hold one catalogue and ask that. Pointers obtained from it are used while it is still in
// scope.
FilesCatalog FilesMediaSource::catalog() const {
    FileLengthLookup fileLength;
    // File lengths are looked up only with a media info cache. The lookup captures the cache and
    // the account id instead of this source, so it does not depend on the source's lifetime.
    if (parts_.mediaInfoCache)
        fileLength = [cache = parts_.mediaInfoCache, account = accountId()](const IndexedFile& file) {
            return cache->lengthSeconds(account, file);
        };
    return FilesCatalog::read(accountKey_, *parts_.index, nullptr, parts_.progress, id(), parts_.peerSync,
                              std::move(fileLength), parts_.watchMarks.get());
}

// Gives one library for each indexed root. A root kind other than movies or series is shown as
// videos.
QCoro::Task<std::vector<Library>> FilesMediaSource::libraries() {
    const FilesCatalog c = catalog();
    std::vector<Library> out;
    for (const LibraryRoot& root : c.roots()) {
        Library library;
        library.ref = LibraryRef{id(), root.id};
        library.title = root.title;
        library.kind = root.kind == FilesLibraryKind::movies   ? LibraryKind::movies
                       : root.kind == FilesLibraryKind::series ? LibraryKind::shows
                                                               : LibraryKind::videos;
        library.sortOptions = filesSortOptions();
        library.filterOptions = {FilterOption{QStringLiteral("unwatched"), FilterName::unwatched, std::nullopt}};
        out.push_back(std::move(library));
    }
    // The extra library appears while some file has no match. Its id is the literal that browsed()
    // tests for, and it offers the title sort alone because browsed() sorts it by title whatever
    // the query says.
    if (!c.unmatched().empty()) {
        Library folders;
        folders.ref = LibraryRef{id(), QStringLiteral("folders")};
        folders.title = currentAppLocalizations()->filesFoldersLibrary();
        folders.kind = LibraryKind::videos;
        folders.sortOptions = {filesSortOptions().front()};
        out.push_back(std::move(folders));
    }
    co_return out;
}

QCoro::Task<Page<ItemSummary>> FilesMediaSource::browse(LibraryRef library, BrowseQuery query,
                                                        std::optional<Cursor> cursor) {
    // The canonical key of library and query names the snapshot. The callback captures by
    // reference, which works because page() runs it before returning, and it is skipped when the
    // cursor's tag finds a kept listing.
    const QString key = SourceKeys::browse(library, query).canonical();
    co_return listings_.page(key, cursor, query.pageSize, [&] { return browsed(library, query); });
}

// Builds the whole sorted listing that browse() cuts into pages. An unknown library id throws
// notFound, while the folders id is handled first because it is not a root.
std::vector<ItemSummary> FilesMediaSource::browsed(const LibraryRef& library, const BrowseQuery& query) const {
    const FilesCatalog c = catalog();
    std::vector<ItemSummary> items;
    if (library.id == u"folders") {
        // Roots in which every file has a match are left out, so no empty folder is shown.
        const QSet<QString> withUnmatched = c.rootsWithUnmatched();
        for (const LibraryRoot& root : c.roots())
            if (withUnmatched.contains(root.id)) items.push_back(c.folderSummary(root.id, QString()));
        return sortFilesItems(std::move(items), QStringLiteral("title"), false);
    }
    if (!c.root(library.id)) throw SourceException(SourceErrorKind::notFound);
    items = c.itemsUnder(library.id);
    if (query.filterIds.contains(QStringLiteral("unwatched")))
        std::erase_if(items, [](const ItemSummary& s) { return s.userState.watched; });
    // Without a sort id the listing goes by title, and without a direction the chosen option's own
    // default applies.
    return sortFilesItems(std::move(items), query.sortId.value_or(QStringLiteral("title")), query.descending);
}

// Throws notFound for a ref the catalogue does not hold. mediaInfo() and the download methods
// start from this result, so they fail in the same way.
QCoro::Task<ItemDetail> FilesMediaSource::item(ItemRef ref) {
    auto detail = catalog().detail(ref);
    if (!detail) throw SourceException(SourceErrorKind::notFound);
    // What the background probe read of a file completes its version: the
    // player then knows the picture's height and bitrate (quality) before the
    // engine opens it. (The catalog already gave each version its length.)
    if (parts_.mediaInfoCache) {
        for (MediaVersion& version : detail->versions) {
            // A version's id is its file key. One whose file has left the index, or that was not
            // probed yet, keeps what the catalogue gave it.
            const auto file = indexedFile(version.id);
            if (!file) continue;
            const auto probed = parts_.mediaInfoCache->get(accountId(), *file);
            if (!probed) continue;
            // Adding 500 rounds to the nearest kilobit: 4,500,499 becomes 4500 and 4,500,500
            // becomes 4501. Values the version already has are not overwritten.
            if (!version.bitrateKbps && probed->bitrate && *probed->bitrate > 0)
                version.bitrateKbps = (*probed->bitrate + 500) / 1000;
            if (!version.videoCodec) version.videoCodec = probed->videoCodec();
            if (!version.height) {
                for (const MediaStream& stream : probed->streams) {
                    // Takes the first video stream that states a height and passes over those that
                    // do not.
                    if (stream.type == MediaStreamType::video && stream.height) {
                        version.height = stream.height;
                        break;
                    }
                }
            }
        }
    }
    co_return std::move(*detail);
}

// Children come as one complete page, so the cursor is ignored and no next cursor is set.
QCoro::Task<Page<ItemSummary>> FilesMediaSource::children(ItemRef ref, std::optional<Cursor>) {
    auto items = catalog().children(ref);
    if (!items) throw SourceException(SourceErrorKind::notFound);
    Page<ItemSummary> page;
    page.total = static_cast<int>(items->size());
    page.items = std::move(*items);
    co_return page;
}

QCoro::Task<std::optional<ArtworkRequest>> FilesMediaSource::artwork(ArtworkRef ref, int width) {
    if (ref.value.isEmpty()) co_return std::nullopt;
    const QString bucket = tmdbImageBucket(width);
    const QString path = ref.value.startsWith(u'/') ? ref.value : u'/' + ref.value;
    ArtworkRequest request;
    request.url = parts_.artworkOrigin + QStringLiteral("/t/p/") + bucket + path;
    // The key holds the bucket and not the exact width, so requests for 300 and 342 pixels share
    // one cached w342 image. The source id keeps the entries of different sources apart.
    request.cacheKey = id().value + u'|' + ref.value + u'|' + bucket;
    co_return request;
}

// Merges two records of what was played: the synced watch records, and local progress for
// provisional items. Both end up in one map from item id to last change, which is then sorted
// newest first.
QCoro::Task<std::vector<ItemSummary>> FilesMediaSource::continueWatching() {
    const FilesCatalog c = catalog();
    std::map<QString, qint64> touched;
    for (const auto& [key, record] : parts_.peerSync->allWatchRecords()) {
        std::optional<QString> itemId;
        const QStringList parts = key.split(u':');
        // Synced records may name titles this source does not have, so each key is checked against
        // the catalogue before it counts. The prefix "tmdb:movie:" is 11 characters long, and the
        // rest is the movie id.
        if (key.startsWith(QStringLiteral("tmdb:movie:"))) {
            const QString movieId = key.mid(11);
            if (c.movie(movieId)) itemId = movieId;
        } else if (key.startsWith(QStringLiteral("tmdb:ep:"))) {
            bool seasonOk = false, episodeOk = false;
            // An episode key such as tmdb:ep:42:1:3 splits into five parts: show 42, season 1,
            // episode 3. A key of another shape, or with a season or episode that is not a number,
            // is skipped.
            if (parts.size() != 5) continue;
            const int season = parts[3].toInt(&seasonOk);
            const int episode = parts[4].toInt(&episodeOk);
            if (!seasonOk || !episodeOk) continue;
            const FilesShow* show = c.show(parts[2]);
            if (show && show->episodes.contains(season) && show->episodes.at(season).contains(episode))
                itemId = episodeId(parts[2], season, episode);
        } else if (key.startsWith(QStringLiteral("file:"))) {
            // A file key carries the account it belongs to, so records of another account's files
            // are passed over.
            if (parts.size() == 3 && parts[1] == accountKey_ && c.unmatchedFile(parts[2])) itemId = unmatchedFileId(parts[2]);
        }
        if (itemId) touched[*itemId] = record.updatedAt;
    }
    for (const LocalPlaybackProgress& p : parts_.progress->all()) {
        // The progress store is shared between sources, so entries are filtered by source id
        // before the media id is parsed.
        if (p.sourceId != id().value) continue;
        const auto parsed = parseFilesId(p.mediaId);
        if (parsed && parsed->isProvisional()) touched[p.mediaId] = p.updatedAt.toMSecsSinceEpoch();
    }
    std::vector<std::pair<QString, qint64>> order(touched.begin(), touched.end());
    // Items with equal times stay in the map's order, by id, so the row does not shuffle between
    // reads.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<ItemSummary> out;
    for (const auto& [itemId, at] : order) {
        auto summary = c.playableSummary(itemId);
        // A record without resumable progress, as for a title that was finished or removed, gives
        // no entry. The limit of 20 counts what was added, so skipped records take up no place.
        if (!summary || !summary->userState.progressSeconds) continue;
        out.push_back(std::move(*summary));
        if (out.size() == 20) break;
    }
    co_return out;
}

// Invalidates the queries that the given function names for a source id, here or in every active
// file source. The wider form is for changes to records keyed by TMDB id, since other file sources
// may show the same title.
QCoro::Task<void> FilesMediaSource::invalidateAcross(bool everyFileSource,
                                                     std::vector<InvalidationTarget> (*targets)(const SourceId&)) {
    auto self = shared_from_this();
    if (!everyFileSource) {
        auto own = targets(id());
        co_await invalidateTargets(own);
        co_return;
    }
    // The list holds its sources strongly, so each one outlives the suspension in the loop even if
    // it is disposed meanwhile.
    const auto sources = active();
    for (const auto& source : sources) {
        auto theirs = targets(source->id());
        co_await source->invalidateTargets(theirs);
    }
}

QCoro::Task<void> FilesMediaSource::removeFromContinueWatching(ItemRef ref) {
    auto self = shared_from_this();
    // A ref without a sync key has no synced record to change, so just its local progress is
    // removed below.
    const auto key = syncKeyFor(ref);
    if (key) {
        co_await parts_.peerSync->removeFromContinueWatching(*key, parts_.clock->nowMs());
        if (parts_.localMutation) parts_.localMutation();
    }
    // Local progress goes in either case, and before the invalidation, so that the refetched row
    // no longer finds it.
    parts_.progress->remove(progressKey(ref));
    const bool everySource = key && key->startsWith(QStringLiteral("tmdb:"));
    co_await invalidateAcross(everySource, &SourceRules::continueWatchingRemoved);
}

QCoro::Task<std::vector<ItemSummary>> FilesMediaSource::recentlyAdded() {
    auto items = sortFilesItems(catalog().allTitles(), QStringLiteral("added"), true);
    // Cut after sorting, so the 20 newest remain.
    if (items.size() > 20) items.resize(20);
    co_return items;
}

// Query and titles pass through the same key, so "spider man" finds "Spider-Man". Matched titles
// come first and unmatched videos after them, each group sorted by title.
QCoro::Task<std::vector<ItemSummary>> FilesMediaSource::search(QString query) {
    const QString needle = filesIdentityKey(query);
    // A query of nothing but spaces or punctuation has an empty key, which every title would
    // contain, so it returns no results.
    if (needle.isEmpty()) co_return std::vector<ItemSummary>{};
    const FilesCatalog c = catalog();
    std::vector<ItemSummary> titles;
    for (ItemSummary& s : c.allTitles())
        if (filesIdentityKey(s.title).contains(needle)) titles.push_back(std::move(s));
    titles = sortFilesItems(std::move(titles), QStringLiteral("title"));
    std::vector<ItemSummary> videos;
    for (const IndexedFile& f : c.unmatched()) {
        ItemSummary s = c.videoSummary(f);
        if (filesIdentityKey(s.title).contains(needle)) videos.push_back(std::move(s));
    }
    videos = sortFilesItems(std::move(videos), QStringLiteral("title"));
    titles.insert(titles.end(), videos.begin(), videos.end());
    // The videos stand at the end, so the limit drops them before any matched title.
    if (titles.size() > 50) titles.resize(50);
    co_return titles;
}

// Expands the ref into the ids of single playable items, then writes each one. A show or season
// that cannot be found throws before anything has been written.
QCoro::Task<void> FilesMediaSource::setWatched(ItemRef ref, bool watched) {
    auto self = shared_from_this();
    const FilesCatalog c = catalog();
    std::vector<QString> ids;
    switch (ref.kind) {
    case ItemKind::show:
    case ItemKind::season: {
        const auto parsed = parseFilesId(ref.id);
        const FilesShow* show = parsed && parsed->base ? c.show(*parsed->base) : nullptr;
        if (!show) throw SourceException(SourceErrorKind::notFound);
        // A show ref takes all its episodes; a season ref takes those whose season equals the one
        // in its id.
        for (const auto& [s, e] : show->episodeKeys())
            if (ref.kind == ItemKind::show || (parsed->season && s == *parsed->season)) ids.push_back(episodeId(show->id, s, e));
        break;
    }
    case ItemKind::folder:
        throw SourceException(SourceErrorKind::unsupported);
    case ItemKind::episode:
        ids.push_back(ref.id);
        // One file can hold several episodes, and watching it covers them all, so the others in
        // the same file are marked too.
        for (const QString& other : c.episodesSharingAFile(ref.id)) ids.push_back(other);
        break;
    case ItemKind::movie:
    case ItemKind::video:
        ids.push_back(ref.id);
        break;
    }
    // Read once, so all items of one action carry the same time.
    const qint64 now = parts_.clock->nowMs();
    bool shared = false;
    for (const QString& itemId : ids) {
        const auto parsed = parseFilesId(itemId);
        const bool episode = parsed && parsed->season && parsed->episode;
        // Items with a sync key are written to the shared records. The rest are marked in the
        // separate watch marks if there are any, else in the index.
        const auto key = syncKeyForFilesItem(accountKey_, itemId, episode);
        if (key) {
            co_await parts_.peerSync->setWatched(*key, watched, now);
            shared = shared || key->startsWith(QStringLiteral("tmdb:"));
        } else {
            (parts_.watchMarks ? parts_.watchMarks : parts_.index)->setWatched(itemId, watched);
        }
        // The resume position is cleared when marking as unwatched too, so the item starts from
        // the beginning either way.
        parts_.progress->remove(id().value + u'|' + itemId);
    }
    if (parts_.localMutation) parts_.localMutation();
    // One TMDB key among the items is enough to invalidate every active file source.
    co_await invalidateAcross(shared, &SourceRules::watchedChanged);
}

// A show that is not in the catalogue gives an empty result here and not an exception, unlike
// item() and children().
QCoro::Task<std::optional<ItemSummary>> FilesMediaSource::nextUp(ItemRef showRef) {
    const FilesCatalog c = catalog();
    const FilesShow* show = c.show(showRef.id);
    if (!show) co_return std::nullopt;
    co_return c.nextUp(*show);
}

QCoro::Task<Page<ItemSummary>> FilesMediaSource::unwatched(std::optional<Cursor> cursor) {
    // Pages work as in browse(), through the same kept listings but under a key of their own and
    // with a fixed size of 50.
    co_return listings_.page(SourceKeys::unwatched(id()).canonical(), cursor, 50, [&] {
        std::vector<ItemSummary> items = catalog().allTitles();
        std::erase_if(items, [](const ItemSummary& s) { return s.userState.watched; });
        return sortFilesItems(std::move(items), QStringLiteral("added"), true);
    });
}

// Returns a copy, so callers can hold the entry across a suspension and later compare it with the
// index, as probeOnce() does.
std::optional<IndexedFile> FilesMediaSource::indexedFile(const QString& fileKey) const {
    const auto files = parts_.index->files();
    const IndexedFile* file = files->find(fileKey);
    return file ? std::optional(*file) : std::nullopt;
}

std::optional<LibraryRoot> FilesMediaSource::rootFor(const IndexedFile& file) const {
    const LibraryRoot* root = parts_.index->root(file.rootId);
    return root ? std::optional(*root) : std::nullopt;
}

// Empty when the file or its root has left the index; resolveVersion() turns that into a fault of
// its own.
std::optional<QString> FilesMediaSource::backendPathOfFileKey(const QString& fileKey) const {
    const auto file = indexedFile(fileKey);
    if (!file) return std::nullopt;
    const auto root = rootFor(*file);
    if (!root) return std::nullopt;
    return filesBackendPath(*root, file->path);
}

// Turns a failure to play a lent file into the error shown for the peer that lends it. When the
// file is gone or access is refused, the peer's data is refreshed too, provided its id is known.
SourceException FilesMediaSource::peerPlayFailure(const BackendFailure& failure) {
    const QString name = parts_.peerName ? parts_.peerName().value_or(QString()) : QString();
    const QString nodeId = parts_.source.server.machineIdentifier.value_or(QString());
    auto refresh = [&] {
        if (!nodeId.isEmpty() && parts_.refreshPeer) parts_.refreshPeer(nodeId);
    };
    switch (failure.kind()) {
    case BackendFailureKind::notFound:
        refresh();
        return SourceException::ofFault(SourceFault::peerFilesFileGone, name, SourceErrorKind::server);
    case BackendFailureKind::permissionLost:
    case BackendFailureKind::unauthorized:
        refresh();
        return SourceException(SourceErrorKind::unauthorized);
    case BackendFailureKind::unreachable:
        break;
    }
    // A 502 is still an answer, so it is reported as the share being down and leaves the
    // connection status alone. What remains counts as the host being unreachable and does change
    // the status.
    if (failure.status() == 502)
        return SourceException::ofFault(SourceFault::peerFilesShareDown, name, SourceErrorKind::server);
    reportReachability(failure);
    return SourceException::ofFault(SourceFault::peerFilesHostUnreachable, name, SourceErrorKind::server);
}

// Failures leave in two forms. For the source's own files the BackendFailure goes on to the
// caller, which has to report it; for lent files it has already been reported where needed and
// arrives as a SourceException.
QCoro::Task<PlayableFile> FilesMediaSource::playableForFileKey(QString fileKey) {
    auto self = shared_from_this();
    const auto file = indexedFile(fileKey);
    const auto root = file ? rootFor(*file) : std::nullopt;
    if (!file || !root) throw SourceException(SourceErrorKind::notFound, QStringLiteral("Playable file not found"));
    const QString path = filesBackendPath(*root, file->path);
    if (!parts_.lent) co_return co_await parts_.backend->playable(path);
    std::optional<PlayableFile> playable;
    try {
        playable = co_await parts_.backend->playable(path);
    } catch (const BackendFailure& failure) {
        throw peerPlayFailure(failure);
    }
    // The lender answered: whatever an earlier contact found, it is reachable.
    reportReachability(std::nullopt);
    co_return std::move(*playable);
}

// Callers that ask for the same file while a probe runs share that one probe and its result. The
// entry lasts no longer than the probe, so a later call starts a new one.
QCoro::Task<std::optional<ProbeResult>> FilesMediaSource::probeFileKey(QString fileKey) {
    auto self = shared_from_this();
    std::shared_ptr<SingleFlight<std::optional<ProbeResult>>> flight = probes_.value(fileKey);
    const bool started = !flight;
    if (started) {
        // The flight holds the source and the source's map holds the flight, so the entry must be
        // removed at the end to let go of both.
        flight = std::make_shared<SingleFlight<std::optional<ProbeResult>>>(
            [self, fileKey]() { return self->probeOnce(fileKey); });
        probes_.insert(fileKey, flight);
    }
    std::optional<ProbeResult> result;
    try {
        result = co_await flight->run();
    } catch (...) {
        // Only the caller that started the flight removes it, and only while the map still holds
        // that same flight, so a newer one is left alone. A failed probe is removed too, which
        // lets the next call try again.
        if (started && probes_.value(fileKey) == flight) probes_.remove(fileKey);
        throw;
    }
    if (started && probes_.value(fileKey) == flight) probes_.remove(fileKey);
    co_return result;
}

QCoro::Task<std::optional<ProbeResult>> FilesMediaSource::probeOnce(QString fileKey) {
    auto self = shared_from_this();
    if (!parts_.probe) co_return std::nullopt;
    // Taken before the first suspension, to tell afterwards whether the file changed while it was
    // being read.
    const auto before = indexedFile(fileKey);
    PlayableFile playable;
    try {
        // Lent files do not reach the handler below with a BackendFailure, because
        // playableForFileKey() has already converted it.
        playable = co_await playableForFileKey(fileKey);
    } catch (const BackendFailure& failure) {
        reportReachability(failure);
        throw sourceExceptionOf(failure);
    }
    const auto result = co_await parts_.probe->probe(playable);
    const auto after = indexedFile(fileKey);
    // Cached only if size and modification time are the same before and after. Otherwise the
    // result could describe the old content under the new file's entry; it is still returned to
    // the caller.
    if (result && before && after && before->size == after->size &&
        toEpochMs(before->modified) == toEpochMs(after->modified) && parts_.mediaInfoCache) {
        try {
            parts_.mediaInfoCache->put(accountId(), *after, *result);
        } catch (const std::exception& e) {
            // A failed cache write costs a repeated probe later, so it is logged and the result is
            // kept.
            qWarning().noquote() << QStringLiteral("[FilesMediaSource] Media info not cached: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    co_return result;
}

// Describes each version of an item, one after the other. Versions whose file or root is gone are
// skipped, but a probe that throws ends the whole call.
QCoro::Task<std::vector<MediaFileInfo>> FilesMediaSource::mediaInfo(ItemRef ref) {
    auto self = shared_from_this();
    const ItemDetail detail = co_await item(ref);
    std::vector<MediaFileInfo> out;
    for (const MediaVersion& version : detail.versions) {
        const auto file = indexedFile(version.id);
        const auto root = file ? rootFor(*file) : std::nullopt;
        if (!file || !root) continue;
        std::optional<ProbeResult> result;
        if (parts_.mediaInfoCache) result = parts_.mediaInfoCache->get(accountId(), *file);
        // Probing opens the file through the backend, so it is left for files with no cached
        // result.
        if (!result) result = co_await probeFileKey(version.id);
        out.push_back(filesMediaFileInfo(*file, result, *root));
    }
    co_return out;
}

// Offers one option at most, the original file. The version is chosen by the same function as in
// resolve(), so what is offered is what gets downloaded.
QCoro::Task<std::vector<DownloadOption>> FilesMediaSource::downloadOptions(ItemRef ref) {
    const ItemDetail detail = co_await item(ref);
    const auto version = downloadVersion(detail);
    if (!version) co_return std::vector<DownloadOption>{};
    co_return std::vector<DownloadOption>{originalOption(*version)};
}

// The option id is ignored, as the original file is the one choice. An item without a downloadable
// version gives an empty list above but throws here, where a plan was asked for.
QCoro::Task<DownloadPlan> FilesMediaSource::resolve(ItemRef ref, std::optional<QString>) {
    auto self = shared_from_this();
    const ItemDetail detail = co_await item(ref);
    const auto version = downloadVersion(detail);
    if (!version) throw SourceException::ofFault(SourceFault::noFileToDownload, std::nullopt, SourceErrorKind::unsupported);
    co_return co_await resolveVersion(*version);
}

QCoro::Task<DownloadPlan> FilesMediaSource::resolveVersion(MediaVersion version) {
    auto self = shared_from_this();
    const auto path = backendPathOfFileKey(version.id);
    if (!path) throw SourceException::ofFault(SourceFault::noFileToDownload, std::nullopt, SourceErrorKind::unsupported);
    try {
        // The entry is looked up before a playable address is requested, so a file deleted since
        // the last scan ends as notFound.
        const auto entry = co_await parts_.backend->stat(*path);
        if (!entry) throw SourceException(SourceErrorKind::notFound);
        const PlayableFile playable = co_await parts_.backend->playable(*path);
        reportReachability(std::nullopt);
        co_return DownloadPlan{originalFileForVersion(version, playable.headers, playable.url)};
    } catch (const BackendFailure& failure) {
        reportReachability(failure);
        throw sourceExceptionOf(failure);
    }
}

std::optional<QString> FilesMediaSource::syncKeyFor(const ItemRef& ref) const {
    return syncKeyForFilesItem(accountKey_, ref.id, ref.kind == ItemKind::episode);
}

// Translates a ref made earlier into the one its file has now, since a match found or changed in
// the meantime gives the item another id. A file that is not indexed, or whose name was not
// parsed, returns the ref unchanged.
ItemRef FilesMediaSource::currentRef(const ItemRef& ref, const QString& fileKey) const {
    const auto file = indexedFile(fileKey);
    if (!file || !file->parsed) return ref;
    const GroupMatch* match = parts_.index->group(file->parsed->groupKey);
    // A group entry without a TMDB id means that no title was found for it, so the file stands as
    // a plain video. No group entry at all means it is still provisional and gets a key made from
    // its group.
    if (match && !match->tmdbId) return ItemRef{id(), ItemKind::video, unmatchedFileId(fileKey)};
    const QString titleKey = match ? tmdbBase(*match->tmdbId) : provisionalKey(file->parsed->groupKey);
    // The match decides between movie and show where there is one; until then the parsed file name
    // does.
    if (match ? !match->isShow : !file->parsed->isEpisode) return ItemRef{id(), ItemKind::movie, titleKey};
    const auto parsed = parseFilesId(ref.id);
    // Season and episode come from the old ref first, because a file with several episodes cannot
    // say which one was meant. A ref without them, such as a video's, takes those of the file
    // name.
    const auto season = parsed && parsed->season ? parsed->season : file->parsed->season;
    const auto episode = parsed && parsed->episode ? parsed->episode : file->parsed->episode;
    if (!season || !episode) return ref;
    return ItemRef{id(), ItemKind::episode, episodeId(titleKey, *season, *episode)};
}

QCoro::Task<void> FilesMediaSource::invalidateWatchedFor(ItemRef ref) {
    auto self = shared_from_this();
    const auto key = syncKeyFor(ref);
    const bool everySource = key && key->startsWith(QStringLiteral("tmdb:"));
    co_await invalidateAcross(everySource, &SourceRules::watchedChanged);
}

// Without an invalidate callback this does nothing, so callers need not check for one.
QCoro::Task<void> FilesMediaSource::invalidateTargets(std::vector<InvalidationTarget> targets) {
    if (parts_.invalidate) co_await parts_.invalidate(std::move(targets));
}

// Finds the match groups that an edit of this ref must cover, and whether they are shows. A title
// may be made of several groups, while an unmatched file belongs to one. Throws when the ref
// cannot be matched at all.
std::pair<std::vector<QString>, bool> FilesMediaSource::groupsOf(const ItemRef& ref, const FilesCatalog& c) const {
    const auto parsed = parseFilesId(ref.id);
    if (!parsed) throw std::invalid_argument("ref: not matchable");
    if (!parsed->fileKey) {
        const bool isShow = ref.kind == ItemKind::show;
        std::vector<QString> keys = c.titleGroups(isShow, *parsed->base);
        if (keys.empty()) throw SourceException(SourceErrorKind::notFound);
        // Sorted so that setMatch() pins the groups in a fixed order.
        std::sort(keys.begin(), keys.end());
        return {keys, isShow};
    }
    const IndexedFile* file = c.unmatchedFile(*parsed->fileKey);
    if (!file || !file->parsed) throw std::invalid_argument("ref: file name could not be read");
    return {{file->parsed->groupKey}, c.groupIsShow(file->parsed->groupKey).value_or(false)};
}

bool FilesMediaSource::canEditMatch(const ItemRef& ref) const {
    if (parts_.lent) return false;
    if (ref.kind != ItemKind::movie && ref.kind != ItemKind::show && ref.kind != ItemKind::video) return false;
    try {
        // Called for its exceptions alone: any throw means the ref has no group to edit.
        groupsOf(ref, catalog());
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::vector<TmdbCandidate>> FilesMediaSource::searchMatches(ItemRef ref, QString query,
                                                                        std::optional<int> year) {
    auto self = shared_from_this();
    if (!parts_.relay || !parts_.relay->configured()) throw SourceException::ofFault(SourceFault::filesMatchNeedsRelay);
    // Runs before the relay is asked, so a ref that cannot be matched fails without a request. Its
    // show flag picks which of the two searches runs.
    const auto [keys, isShow] = groupsOf(ref, catalog());
    try {
        if (isShow) co_return co_await parts_.relay->searchShows(query, year);
        co_return co_await parts_.relay->searchMovies(query, year);
    } catch (const RelayUnavailable& e) {
        qWarning().noquote() << QStringLiteral("[FilesMediaSource] Match search failed: %1").arg(e.toString());
        throw SourceException(SourceErrorKind::unreachable);
    }
}

// Pins the chosen title to every group of the ref. Without a candidate the groups are pinned with
// no TMDB id, the state that currentRef() treats as an unmatched video.
QCoro::Task<void> FilesMediaSource::setMatch(ItemRef ref, std::optional<TmdbCandidate> candidate) {
    auto self = shared_from_this();
    if (parts_.lent) throw SourceException(SourceErrorKind::unsupported);
    if (!parts_.relay || !parts_.relay->configured()) throw SourceException::ofFault(SourceFault::filesMatchNeedsRelay);
    const auto [keys, isShow] = groupsOf(ref, catalog());
    try {
        for (const QString& key : keys)
        {
            const std::optional<qint64> tmdbId = candidate ? std::optional(candidate->id) : std::nullopt;
            co_await parts_.matcher->pin(key, isShow, tmdbId);
        }
    } catch (const RelayUnavailable& e) {
        qWarning().noquote() << QStringLiteral("[FilesMediaSource] Pinning a match failed: %1").arg(e.toString());
        throw SourceException(SourceErrorKind::unreachable);
    }
    // Comes after the last pin, so the queries read the catalogue again with all groups changed.
    auto landed = groupLandedTargets(id());
    co_await invalidateTargets(landed);
}

}  // namespace tavro
