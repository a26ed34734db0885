/*
 * Turns one account's file index into movies, shows and loose videos, and answers the browse and
 * detail queries about them. read() copies what it needs and calls build(), which groups the files
 * by their parsed key, merges groups matched to the same title and links episodes that share a
 * file. Titles and videos then sit in vectors, with hashes from id to position, so a vector must
 * not be reordered without rebuilding its hash. Summaries are made anew on each call, because
 * watch state is read at that moment from the peer sync store or, for titles without a sync key,
 * from local marks and progress.
 */
#include "player/core/sources/files/files_catalog.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_listing.h"
#include "player/core/sources/files/files_queries.h"
#include "player/l10n/localizations.h"

#include <algorithm>

namespace tavro {

using namespace files_names;

namespace {

// Compares case-sensitively, so "B.mkv" sorts before "a.mkv". The order has weight: the first file
// of a title supplies its default version and its length.
bool lessByPath(const IndexedFile& a, const IndexedFile& b) { return a.path < b.path; }

// An empty path counts as no artwork, which lets episodeSummary() fall back from a missing still
// to the show's backdrop.
std::optional<ArtworkRef> art(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) return std::nullopt;
    return ArtworkRef{*path};
}

// `out` starts invalid, so the first file is taken whatever its date. An empty list leaves it
// invalid, which validOrNone() later turns into none.
QDateTime earliestFirstSeen(const std::vector<IndexedFile>& files) {
    QDateTime out;
    for (const IndexedFile& f : files)
        if (!out.isValid() || f.firstSeen < out) out = f.firstSeen;
    return out;
}

QDateTime latestFirstSeen(const std::vector<IndexedFile>& files) {
    QDateTime out;
    for (const IndexedFile& f : files)
        if (!out.isValid() || f.firstSeen > out) out = f.firstSeen;
    return out;
}

std::optional<QDateTime> validOrNone(const QDateTime& time) {
    return time.isValid() ? std::optional(time) : std::nullopt;
}

}  // namespace

// The earliest date, so a second copy of a film added later does not make the film look new. A
// show takes the latest date instead, so a new episode moves it forward.
QDateTime FilesMovie::addedAt() const { return earliestFirstSeen(files); }

// Sorted with seasonLess, not left in the map's own order. episodeKeys(), files() and the next-up
// choice inherit this order.
std::vector<int> FilesShow::seasonNumbers() const {
    std::vector<int> numbers;
    for (const auto& [season, eps] : episodes) numbers.push_back(season);
    std::stable_sort(numbers.begin(), numbers.end(), seasonLess);
    return numbers;
}

std::vector<std::pair<int, int>> FilesShow::episodeKeys() const {
    std::vector<std::pair<int, int>> keys;
    for (int season : seasonNumbers())
        for (const auto& [episode, files] : episodes.at(season)) keys.emplace_back(season, episode);
    return keys;
}

// A file that covers several episodes appears once for each of them: one file for episodes 1 and 2
// is listed twice. Do not use the result to count files or add up sizes.
std::vector<IndexedFile> FilesShow::files() const {
    std::vector<IndexedFile> out;
    for (const auto& [s, e] : episodeKeys()) {
        const auto& list = episodes.at(s).at(e);
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

QDateTime FilesShow::addedAt() const { return latestFirstSeen(files()); }

// Null when the show has no match, or when the matched data lacks that season or episode, even if
// a file for it exists. The pointer leads into `matched` and lives no longer than the show.
const MatchedEpisode* FilesShow::episodeMeta(int season, int episode) const {
    if (!matched) return nullptr;
    const MatchedSeason* s = matched->season(season);
    if (!s) return nullptr;
    for (const MatchedEpisode& e : s->episodes)
        if (e.episode == episode) return &e;
    return nullptr;
}

// `fileLength` may be empty, as lengthOf() checks it. progressOf() and watched() use `progress`
// and `peerSync` without a null check, so the caller has to supply both.
FilesCatalog FilesCatalog::read(const QString& accountKey, const FileLibraryIndex& index,
                                std::shared_ptr<const AppLocalizations> l10n,
                                std::shared_ptr<PlaybackProgressStore> progress, const SourceId& sourceId,
                                std::shared_ptr<PeerSyncStore> peerSync, FileLengthLookup fileLength,
                                const FileLibraryIndex* watchMarks) {
    FilesCatalog catalog;
    catalog.sourceId_ = sourceId;
    catalog.progress_ = std::move(progress);
    catalog.l10n_ = l10n ? std::move(l10n) : std::shared_ptr<const AppLocalizations>(currentAppLocalizations());
    // Watched marks can come from another index than the files do; without one, the account's own
    // index supplies both.
    catalog.watchedIds_ = (watchMarks ? *watchMarks : index).watched();
    catalog.roots_ = index.roots();
    catalog.peerSync_ = std::move(peerSync);
    catalog.fileLength_ = std::move(fileLength);
    catalog.accountId_ = accountKey;
    // Has to come after roots_ is filled. build() looks up the root of each file and would drop
    // them all while the list is empty.
    catalog.build(index);
    return catalog;
}

// Works in three passes: files into groups, groups into titles, then clean-up and sorting. A file
// can end up as a loose video in the first pass for lack of a parsed name, or in the second for
// lack of a match or an episode number.
void FilesCatalog::build(const FileLibraryIndex& index) {
    auto addUnmatched = [this](const IndexedFile& file) {
        // Keeps the first entry per file key. The position is taken before the push, when size()
        // is the index the new element will get.
        if (unmatchedAt_.contains(file.key)) return;
        unmatchedAt_.insert(file.key, unmatched_.size());
        unmatched_.push_back(file);
    };
    // The vector keeps groups in the order they were first met and the hash finds them. It stores
    // positions because growing the vector may move its elements.
    std::vector<std::pair<QString, std::vector<IndexedFile>>> groups;
    QHash<QString, std::size_t> groupAt;
    for (const IndexedFile& file : *index.files()) {
        // The index may still hold files of a root that is no longer listed; they are left out
        // here and so appear nowhere in the catalog.
        if (!root(file.rootId)) continue;
        if (!file.parsed) {
            addUnmatched(file);
            continue;
        }
        auto it = groupAt.constFind(file.parsed->groupKey);
        if (it == groupAt.cend()) {
            groupAt.insert(file.parsed->groupKey, groups.size());
            groups.push_back({file.parsed->groupKey, {file}});
        } else {
            groups[*it].second.push_back(file);
        }
    }

    for (auto& [key, files] : groups) {
        // Sorting first makes front() independent of index order. That file decides the kind of an
        // unmatched group and gives a new title its parsed name.
        std::stable_sort(files.begin(), files.end(), lessByPath);
        const GroupMatch* match = index.group(key);
        const bool isShow = match ? match->isShow : files.front().parsed->isEpisode;
        // Recorded before the group can be turned into loose videos, so groupIsShow() knows those
        // groups too.
        groupIsShow_.insert(key, isShow);
        // A match record without a tmdbId sends the whole group to the videos. A group with no
        // record at all goes on as a title under a provisional key.
        if (match && !match->tmdbId) {
            for (const IndexedFile& f : files) addUnmatched(f);
            continue;
        }
        // Groups matched to the same tmdb title get the same key and merge below. Two differently
        // named copies of a film thus become one movie with two versions, and titleGroups_
        // remembers both groups.
        const QString titleKey = match ? tmdbBase(*match->tmdbId) : provisionalKey(key);
        auto& keys = titleGroups_[{isShow, titleKey}];
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);

        if (!isShow) {
            // Only the first group creates the movie and sets its metadata and parsed name; later
            // groups just add their files.
            auto it = movieAt_.constFind(titleKey);
            if (it == movieAt_.cend()) {
                FilesMovie movie;
                movie.id = titleKey;
                if (match)
                    if (const MatchedMovie* m = index.movie(*match->tmdbId)) movie.matched = *m;
                movie.parsed = *files.front().parsed;
                it = movieAt_.insert(titleKey, movies_.size());
                movies_.push_back(std::move(movie));
            }
            auto& target = movies_[*it].files;
            target.insert(target.end(), files.begin(), files.end());
            continue;
        }
        auto it = showAt_.constFind(titleKey);
        if (it == showAt_.cend()) {
            FilesShow show;
            show.id = titleKey;
            if (match)
                if (const MatchedShow* s = index.show(*match->tmdbId)) show.matched = *s;
            show.parsed = *files.front().parsed;
            it = showAt_.insert(titleKey, shows_.size());
            shows_.push_back(std::move(show));
        }
        FilesShow& show = shows_[*it];
        for (const IndexedFile& f : files) {
            // A show's file without both numbers has no place among the episodes and is offered as
            // a video, while the rest of its group stays in the show.
            if (!f.parsed->season || !f.parsed->episode) {
                addUnmatched(f);
                continue;
            }
            const int first = *f.parsed->episode;
            // A file is listed under each episode it covers: episode 3 with end 5 goes to 3, 4 and
            // 5. An end below the start, such as 3 to 2, counts as episode 3 alone.
            const int last = std::max(first, f.parsed->episodeEnd.value_or(first));
            for (int e = first; e <= last; ++e) show.episodes[*f.parsed->season][e].push_back(f);
        }
    }

    // Shows left without episodes disappear; their files are videos already.
    std::vector<FilesShow> kept;
    for (FilesShow& show : shows_)
        if (!show.episodes.empty()) kept.push_back(std::move(show));
    shows_ = std::move(kept);
    // Dropping a show shifts those behind it, so the positions are rebuilt. If B of A, B and C
    // goes, C moves from 2 to 1.
    showAt_.clear();
    for (std::size_t i = 0; i < shows_.size(); ++i) showAt_.insert(shows_[i].id, i);

    linkSameFileEpisodes();
    // Each group was sorted by itself, but a merged title holds several groups one after another,
    // so the files are sorted once more. Only now is front() the final default version.
    for (FilesMovie& movie : movies_) std::stable_sort(movie.files.begin(), movie.files.end(), lessByPath);
    for (FilesShow& show : shows_)
        for (auto& [s, eps] : show.episodes)
            for (auto& [e, files] : eps) std::stable_sort(files.begin(), files.end(), lessByPath);
}

// Links two episodes only when all the files of each also contain the other, so that playing one
// means having played both. With a file for episodes 1-2 and another for episode 1 alone, episode
// 1 can be watched without 2, and no link is made.
void FilesCatalog::linkSameFileEpisodes() {
    for (const FilesShow& show : shows_) {
        QHash<QString, QSet<QString>> remembered;
        for (const auto& [season, eps] : show.episodes) {
            for (const auto& [episode, files] : eps) {
                // Unset means no file was looked at yet, which differs from an empty intersection:
                // a single-episode file must leave the set empty for good.
                std::optional<QSet<QString>> common;
                for (const IndexedFile& f : files) {
                    QSet<QString> partners;
                    const int first = *f.parsed->episode;
                    const int last = std::max(first, f.parsed->episodeEnd.value_or(first));
                    for (int i = first; i <= last; ++i)
                        if (i != episode) partners.insert(episodeId(show.id, season, i));
                    common = common ? common->intersect(partners) : partners;
                }
                if (common && !common->isEmpty()) remembered.insert(episodeId(show.id, season, episode), *common);
            }
        }
        // Keeps a link only if both sides hold it. In the example above episode 2 names 1, but 1
        // remembers no partner, so the pair is dropped.
        for (auto it = remembered.cbegin(); it != remembered.cend(); ++it) {
            QSet<QString> mutual;
            for (const QString& partner : it.value())
                if (remembered.value(partner).contains(it.key())) mutual.insert(partner);
            if (!mutual.isEmpty()) sharedEpisodes_.insert(it.key(), mutual);
        }
    }
}

const LibraryRoot* FilesCatalog::root(const QString& rootId) const {
    for (const LibraryRoot& r : roots_)
        if (r.id == rootId) return &r;
    return nullptr;
}

// The pointer leads into movies_ and is valid only while this catalog exists unchanged; the same
// holds for the show and video lookups.
const FilesMovie* FilesCatalog::movie(const QString& id) const {
    auto it = movieAt_.constFind(id);
    return it == movieAt_.cend() ? nullptr : &movies_[*it];
}

const FilesShow* FilesCatalog::show(const QString& id) const {
    auto it = showAt_.constFind(id);
    return it == showAt_.cend() ? nullptr : &shows_[*it];
}

const IndexedFile* FilesCatalog::unmatchedFile(const QString& fileKey) const {
    auto it = unmatchedAt_.constFind(fileKey);
    return it == unmatchedAt_.cend() ? nullptr : &unmatched_[*it];
}

// The kind is part of the key, so a movie and a show with equal title keys keep separate group
// lists. Shows dropped by build() for lack of episodes still have their entry.
std::vector<QString> FilesCatalog::titleGroups(bool isShow, const QString& titleKey) const {
    auto it = titleGroups_.find({isShow, titleKey});
    return it == titleGroups_.end() ? std::vector<QString>{} : it->second;
}

// None means that no parsed file of that group lies under a listed root.
std::optional<bool> FilesCatalog::groupIsShow(const QString& groupKey) const {
    auto it = groupIsShow_.constFind(groupKey);
    return it == groupIsShow_.cend() ? std::nullopt : std::optional(*it);
}

// None means the title has no tmdb id and is tracked only locally. A tmdb id without both season
// and episode is taken as a movie, so show and season ids do not belong here.
std::optional<QString> FilesCatalog::syncKeyFor(const QString& id) const {
    const auto parsed = parseFilesId(id);
    if (!parsed) return std::nullopt;
    if (parsed->fileKey) return unmatchedFileSyncKey(accountId_, *parsed->fileKey);
    const auto tmdbId = parsed->tmdbId();
    if (!tmdbId) return std::nullopt;
    if (parsed->season && parsed->episode) return tmdbEpisodeSyncKey(*tmdbId, *parsed->season, *parsed->episode);
    return tmdbMovieSyncKey(*tmdbId);
}

// The sync key chooses the store: peer records for ids that have one, local progress under
// "source|id" for the others. The two are not mixed, so local progress is ignored for a synced
// title.
std::optional<LocalPlaybackProgress> FilesCatalog::progressOf(const QString& id) const {
    const auto sync = syncKeyFor(id);
    if (!sync) return progress_->get(sourceId_.value + u'|' + id);
    const auto record = peerSync_->watchRecord(*sync);
    // A record can carry just a watched flag. Without both position and duration there is no
    // progress to report.
    if (!record || !record->positionSeconds || !record->durationSeconds) return std::nullopt;
    const auto parsed = parseFilesId(id);
    LocalPlaybackProgress p;
    p.sourceId = sourceId_.value;
    p.mediaId = id;
    p.mediaType = parsed && parsed->season && parsed->episode ? QStringLiteral("episode") : QStringLiteral("movie");
    p.positionSeconds = *record->positionSeconds;
    p.durationSeconds = *record->durationSeconds;
    p.updatedAt = QDateTime::fromMSecsSinceEpoch(record->updatedAt);
    return p;
}

bool FilesCatalog::playedThrough(const QString& id) const {
    const auto p = progressOf(id);
    // The cast avoids integer division: 5400 of 6000 seconds gives 0.9 and counts as played, where
    // integers would give 0. A zero duration is ruled out before dividing.
    return p && p->durationSeconds > 0 && static_cast<double>(p->positionSeconds) / p->durationSeconds >= 0.9;
}

QSet<QString> FilesCatalog::episodesSharingAFile(const QString& id) const { return sharedEpisodes_.value(id); }

// Titles without a sync key count as watched by a mark or by being played to 90 percent. Synced
// titles go by the record's flag alone. Either way an episode can also inherit the state from one
// that shares its files.
bool FilesCatalog::watched(const QString& id) const {
    const auto sync = syncKeyFor(id);
    if (!sync) {
        if (watchedIds_.contains(id) || playedThrough(id)) return true;
        for (const QString& other : episodesSharingAFile(id))
            if (playedThrough(other)) return true;
        return false;
    }
    const auto record = peerSync_->watchRecord(*sync);
    // A record without a position is a final answer, so an episode set to unwatched stays so even
    // if its partner in the same file is watched. A record with a position but no watched flag
    // goes on to ask the partners.
    if (record && (record->watched || !record->positionSeconds)) return record->watched;
    for (const QString& other : episodesSharingAFile(id)) {
        const auto otherKey = syncKeyFor(other);
        if (!otherKey) continue;
        const auto otherRecord = peerSync_->watchRecord(*otherKey);
        if (otherRecord && otherRecord->watched) return true;
    }
    return false;
}

// Offers a resume point only from 30 seconds in and below 90 percent: 29 seconds gives none, 30
// gives 30.
std::optional<int> FilesCatalog::resumeSeconds(const QString& id) const {
    if (watched(id)) return std::nullopt;
    const auto p = progressOf(id);
    if (!p || p->durationSeconds <= 0 || p->positionSeconds < 30) return std::nullopt;
    // Still needed after the watched() check, because a synced title may be past 90 percent
    // without its record being flagged as watched.
    if (static_cast<double>(p->positionSeconds) / p->durationSeconds >= 0.9) return std::nullopt;
    return p->positionSeconds;
}

UserState FilesCatalog::leafState(const QString& id) const { return UserState{watched(id), resumeSeconds(id), {}}; }

// The length known for the file itself wins over the metadata runtime, which is in minutes: 45
// becomes 2700 seconds. Zero or negative values count as unknown in both.
std::optional<int> FilesCatalog::lengthOf(const IndexedFile* file, std::optional<int> runtimeMinutes) const {
    if (file && fileLength_)
        if (const auto seconds = fileLength_(*file); seconds && *seconds > 0) return seconds;
    if (runtimeMinutes && *runtimeMinutes > 0) return *runtimeMinutes * 60;
    return std::nullopt;
}

// Without a season, specials count too, so a show whose regular episodes are all watched is
// unfinished while a special is not. A file with two episodes counts as two.
int FilesCatalog::unwatchedCount(const FilesShow& show, std::optional<int> season) const {
    int count = 0;
    for (const auto& [s, e] : show.episodeKeys())
        if ((!season || s == *season) && !watched(episodeId(show.id, s, e))) ++count;
    return count;
}

// Continues after the furthest watched episode, not at the first gap. With 1 and 3 of five watched
// it gives 4, and 2 is passed over. Once the last episode is watched there is no next one, and
// specials never take part.
std::optional<ItemSummary> FilesCatalog::nextUp(const FilesShow& show) const {
    std::vector<std::pair<int, int>> keys;
    for (const auto& key : show.episodeKeys())
        if (key.first != 0) keys.push_back(key);
    std::ptrdiff_t lastWatched = -1;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (watched(episodeId(show.id, keys[i].first, keys[i].second))) lastWatched = static_cast<std::ptrdiff_t>(i);
    // With nothing watched, lastWatched is -1 and the sum is 0, so the search starts at the first
    // episode. The addition is done before the cast to keep it signed.
    for (std::size_t i = static_cast<std::size_t>(lastWatched + 1); i < keys.size(); ++i)
        if (!watched(episodeId(show.id, keys[i].first, keys[i].second)))
            return episodeSummary(show, keys[i].first, keys[i].second);
    return std::nullopt;
}

// Keeps the order of `files`, so the first version is the one the summaries name as default.
// `minutes` is the fallback length for each file alike.
std::vector<MediaVersion> FilesCatalog::versionsOf(const std::vector<IndexedFile>& files,
                                                   std::optional<int> minutes) const {
    std::vector<MediaVersion> versions;
    for (const IndexedFile& f : files) {
        MediaVersion v;
        v.id = f.key;
        v.container = extensionOf(nameOf(f.path));
        v.durationSeconds = lengthOf(&f, minutes);
        if (const LibraryRoot* r = root(f.rootId)) v.streams = filesSidecarStreams(*r, f);
        v.sizeBytes = f.size;
        versions.push_back(std::move(v));
    }
    return versions;
}

ItemSummary FilesCatalog::movieSummary(const FilesMovie& movie) const {
    ItemSummary s;
    s.ref = ref(ItemKind::movie, movie.id);
    s.title = movie.matched ? movie.matched->title : movie.parsed.title;
    // The year falls back on its own: a matched film without a year still shows the one parsed
    // from its file name.
    s.year = movie.matched && movie.matched->year ? movie.matched->year : movie.parsed.year;
    if (movie.matched) {
        s.externalIds.tmdb = tmdbBase(movie.matched->tmdbId);
        s.poster = art(movie.matched->posterPath);
        s.backdrop = art(movie.matched->backdropPath);
        s.overview = movie.matched->overview;
        s.airDate = movie.matched->releaseDate;
    }
    // Uses the first file, the same one that becomes the default version, so the length shown fits
    // what plays by default.
    s.durationSeconds = lengthOf(movie.files.empty() ? nullptr : &movie.files.front(),
                                 movie.matched ? movie.matched->runtimeMinutes : std::nullopt);
    s.userState = leafState(movie.id);
    if (!movie.files.empty()) s.defaultVersionId = movie.files.front().key;
    s.sortTitle = filesSortTitle(s.title);
    s.addedAt = validOrNone(movie.addedAt());
    if (const auto p = progressOf(movie.id)) s.lastPlayedAt = p->updatedAt;
    return s;
}

ItemSummary FilesCatalog::showSummary(const FilesShow& show) const {
    ItemSummary s;
    s.ref = ref(ItemKind::show, show.id);
    s.title = show.matched ? show.matched->title : show.parsed.title;
    s.year = show.matched && show.matched->year ? show.matched->year : show.parsed.year;
    if (show.matched) {
        s.externalIds.tmdb = tmdbBase(show.matched->tmdbId);
        s.poster = art(show.matched->posterPath);
        s.backdrop = art(show.matched->backdropPath);
        s.overview = show.matched->overview;
    }
    const int count = unwatchedCount(show);
    // A show is watched when nothing is left to watch. build() removes shows without episodes, so
    // an empty one cannot pass as watched.
    s.userState = UserState{count == 0, std::nullopt, count};
    s.childCount = static_cast<int>(show.episodes.size());
    s.sortTitle = filesSortTitle(s.title);
    s.addedAt = validOrNone(show.addedAt());
    return s;
}

// A season the show lacks would come out as watched, with no files. detail() and children()
// therefore check that it exists before calling this.
ItemSummary FilesCatalog::seasonSummary(const FilesShow& show, int season) const {
    const ItemSummary parent = showSummary(show);
    ItemSummary s;
    s.ref = ref(ItemKind::season, seasonId(show.id, season));
    s.title = season == 0 ? l10n_->filesSpecialsTitle() : l10n_->filesSeasonTitle(season);
    s.showTitle = parent.title;
    s.year = parent.year;
    s.poster = parent.poster;
    s.backdrop = parent.backdrop;
    const int count = unwatchedCount(show, season);
    s.userState = UserState{count == 0, std::nullopt, count};
    std::vector<IndexedFile> files;
    if (auto it = show.episodes.find(season); it != show.episodes.end()) {
        s.childCount = static_cast<int>(it->second.size());
        for (const auto& [e, list] : it->second) files.insert(files.end(), list.begin(), list.end());
    }
    s.index = season;
    s.addedAt = validOrNone(latestFirstSeen(files));
    s.showRef = parent.ref;
    return s;
}

ItemSummary FilesCatalog::episodeSummary(const FilesShow& show, int season, int episode) const {
    const QString id = episodeId(show.id, season, episode);
    const MatchedEpisode* meta = show.episodeMeta(season, episode);
    ItemSummary s;
    s.ref = ref(ItemKind::episode, id);
    s.title = meta && meta->title ? *meta->title : l10n_->filesEpisodeTitle(episode);
    s.subtitle = episodeSubtitle(season, episode);
    s.showTitle = show.matched ? show.matched->title : show.parsed.title;
    if (show.matched) s.poster = art(show.matched->posterPath);
    // Prefers the episode's own still and falls back to the show's backdrop, also when the still
    // path is present but empty.
    s.backdrop = meta && art(meta->stillPath) ? art(meta->stillPath)
                                              : (show.matched ? art(show.matched->backdropPath) : std::nullopt);
    s.userState = leafState(id);
    s.index = episode;
    s.parentIndex = season;
    if (meta) {
        s.overview = meta->overview;
        s.airDate = meta->airDate;
    }
    std::vector<IndexedFile> files;
    if (auto si = show.episodes.find(season); si != show.episodes.end())
        if (auto ei = si->second.find(episode); ei != si->second.end()) files = ei->second;
    if (!files.empty()) s.defaultVersionId = files.front().key;
    s.durationSeconds = lengthOf(files.empty() ? nullptr : &files.front(), meta ? meta->runtimeMinutes : std::nullopt);
    s.addedAt = validOrNone(earliestFirstSeen(files));
    if (const auto p = progressOf(id)) s.lastPlayedAt = p->updatedAt;
    s.showRef = ref(ItemKind::show, show.id);
    return s;
}

ItemSummary FilesCatalog::videoSummary(const IndexedFile& file) const {
    const QString id = unmatchedFileId(file.key);
    ItemSummary s;
    s.ref = ref(ItemKind::video, id);
    s.title = stemOf(nameOf(file.path));
    s.userState = leafState(id);
    s.defaultVersionId = file.key;
    s.durationSeconds = lengthOf(&file, std::nullopt);
    s.sortTitle = s.title;
    s.addedAt = file.firstSeen;
    if (const auto p = progressOf(id)) s.lastPlayedAt = p->updatedAt;
    return s;
}

ItemSummary FilesCatalog::folderSummary(const QString& rootId, const QString& path) const {
    ItemSummary s;
    s.ref = ref(ItemKind::folder, folderId(rootId, path));
    // An empty path means the root itself, which goes by its stored title, or by its id when the
    // root is not known.
    if (path.isEmpty()) {
        const LibraryRoot* r = root(rootId);
        s.title = r ? r->title : rootId;
    } else {
        s.title = nameOf(path);
    }
    return s;
}

// None means the id does not parse for its kind or names something this catalog does not hold.
// Season and episode ids are split into the show's key and the numbers, and each part is checked
// before use.
std::optional<ItemDetail> FilesCatalog::detail(const ItemRef& itemRef) const {
    ItemDetail d;
    switch (itemRef.kind) {
    case ItemKind::movie: {
        const FilesMovie* m = movie(itemRef.id);
        if (!m) return std::nullopt;
        d.summary = movieSummary(*m);
        d.overview = m->matched ? m->matched->overview : std::nullopt;
        d.versions = versionsOf(m->files, m->matched ? m->matched->runtimeMinutes : std::nullopt);
        return d;
    }
    case ItemKind::show: {
        const FilesShow* s = show(itemRef.id);
        if (!s) return std::nullopt;
        d.summary = showSummary(*s);
        d.overview = s->matched ? s->matched->overview : std::nullopt;
        return d;
    }
    case ItemKind::season: {
        const auto id = parseFilesId(itemRef.id);
        if (!id || !id->base || !id->season) return std::nullopt;
        const FilesShow* s = show(*id->base);
        if (!s || !s->episodes.contains(*id->season)) return std::nullopt;
        d.summary = seasonSummary(*s, *id->season);
        d.show = ref(ItemKind::show, s->id);
        if (s->matched) {
            d.showPoster = art(s->matched->posterPath);
            d.showBackdrop = art(s->matched->backdropPath);
        }
        return d;
    }
    case ItemKind::episode: {
        const auto id = parseFilesId(itemRef.id);
        if (!id || !id->base || !id->season || !id->episode) return std::nullopt;
        const FilesShow* s = show(*id->base);
        if (!s) return std::nullopt;
        auto si = s->episodes.find(*id->season);
        if (si == s->episodes.end() || !si->second.contains(*id->episode)) return std::nullopt;
        d.summary = episodeSummary(*s, *id->season, *id->episode);
        d.overview = d.summary.overview;
        const MatchedEpisode* meta = s->episodeMeta(*id->season, *id->episode);
        d.versions = versionsOf(si->second.at(*id->episode), meta ? meta->runtimeMinutes : std::nullopt);
        d.show = ref(ItemKind::show, s->id);
        d.season = ref(ItemKind::season, seasonId(s->id, *id->season));
        if (s->matched) {
            d.showPoster = art(s->matched->posterPath);
            d.showBackdrop = art(s->matched->backdropPath);
        }
        return d;
    }
    case ItemKind::video: {
        const auto id = parseFilesId(itemRef.id);
        if (!id || !id->fileKey) return std::nullopt;
        const IndexedFile* f = unmatchedFile(*id->fileKey);
        if (!f) return std::nullopt;
        d.summary = videoSummary(*f);
        d.versions = versionsOf({*f});
        return d;
    }
    case ItemKind::folder: {
        const auto id = parseFolderId(itemRef.id);
        // Only the root has to exist. The path is not looked up, so a folder without any videos
        // still gets a detail.
        if (!id || !root(id->first)) return std::nullopt;
        d.summary = folderSummary(id->first, id->second);
        return d;
    }
    }
    return std::nullopt;
}

// None means the parent is unknown, while an empty list means it is a kind without children, such
// as a movie.
std::optional<std::vector<ItemSummary>> FilesCatalog::children(const ItemRef& itemRef) const {
    std::vector<ItemSummary> out;
    switch (itemRef.kind) {
    case ItemKind::show: {
        const FilesShow* s = show(itemRef.id);
        if (!s) return std::nullopt;
        for (int season : s->seasonNumbers()) out.push_back(seasonSummary(*s, season));
        return out;
    }
    case ItemKind::season: {
        const auto id = parseFilesId(itemRef.id);
        if (!id || !id->base || !id->season) return std::nullopt;
        const FilesShow* s = show(*id->base);
        if (!s) return std::nullopt;
        auto it = s->episodes.find(*id->season);
        if (it == s->episodes.end()) return std::nullopt;
        for (const auto& [episode, files] : it->second) out.push_back(episodeSummary(*s, *id->season, episode));
        return out;
    }
    case ItemKind::folder: {
        const auto id = parseFolderId(itemRef.id);
        if (!id || !root(id->first)) return std::nullopt;
        return folderChildren(id->first, id->second);
    }
    default:
        return out;
    }
}

// Folders are not stored anywhere but derived from the paths of loose videos. Under "Films", the
// file "Films/A/x.mkv" yields folder "A" and "Films/y.mkv" yields a video. Files that belong to a
// movie or an episode do not show up.
std::vector<ItemSummary> FilesCatalog::folderChildren(const QString& rootId, const QString& path) const {
    // The added slash keeps "Films" from matching "Films2/x.mkv". For the root the prefix is empty
    // and matches all its paths.
    const QString prefix = path.isEmpty() ? QString() : path + u'/';
    QStringList folders;
    std::vector<const IndexedFile*> files;
    for (const IndexedFile& f : unmatched_) {
        if (f.rootId != rootId || !f.path.startsWith(prefix)) continue;
        const QString rest = f.path.mid(prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        if (slash < 0) {
            files.push_back(&f);
        } else if (!folders.contains(rest.left(slash))) {
            folders << rest.left(slash);
        }
    }
    // Sorts without regard to case. Folder names that differ only in case remain separate entries,
    // in the order they were found.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    std::stable_sort(files.begin(), files.end(), [](const IndexedFile* a, const IndexedFile* b) {
        return nameOf(a->path).toLower() < nameOf(b->path).toLower();
    });
    std::vector<ItemSummary> out;
    for (const QString& name : folders) out.push_back(folderSummary(rootId, prefix + name));
    for (const IndexedFile* f : files) out.push_back(videoSummary(*f));
    return out;
}

// One file under the root is enough, so a title spread over two roots is listed under both.
std::vector<ItemSummary> FilesCatalog::itemsUnder(const QString& rootId) const {
    std::vector<ItemSummary> out;
    auto under = [&](const std::vector<IndexedFile>& files) {
        return std::any_of(files.begin(), files.end(), [&](const IndexedFile& f) { return f.rootId == rootId; });
    };
    for (const FilesMovie& m : movies_)
        if (under(m.files)) out.push_back(movieSummary(m));
    for (const FilesShow& s : shows_)
        if (under(s.files())) out.push_back(showSummary(s));
    return out;
}

std::vector<ItemSummary> FilesCatalog::allTitles() const {
    std::vector<ItemSummary> out;
    for (const FilesMovie& m : movies_) out.push_back(movieSummary(m));
    for (const FilesShow& s : shows_) out.push_back(showSummary(s));
    return out;
}

QSet<QString> FilesCatalog::rootsWithUnmatched() const {
    QSet<QString> out;
    for (const IndexedFile& f : unmatched_) out.insert(f.rootId);
    return out;
}

// Gives a summary only for something that can be played, and the parts of the id choose the kind:
// a file key is a video, no season a movie, and a season without an episode gives none.
std::optional<ItemSummary> FilesCatalog::playableSummary(const QString& id) const {
    const auto parsed = parseFilesId(id);
    if (!parsed) return std::nullopt;
    if (parsed->fileKey) {
        const IndexedFile* f = unmatchedFile(*parsed->fileKey);
        return f ? std::optional(videoSummary(*f)) : std::nullopt;
    }
    if (!parsed->season) {
        const FilesMovie* m = movie(*parsed->base);
        return m ? std::optional(movieSummary(*m)) : std::nullopt;
    }
    if (!parsed->episode) return std::nullopt;
    const FilesShow* s = show(*parsed->base);
    if (!s) return std::nullopt;
    auto si = s->episodes.find(*parsed->season);
    if (si == s->episodes.end() || !si->second.contains(*parsed->episode)) return std::nullopt;
    return episodeSummary(*s, *parsed->season, *parsed->episode);
}

}  // namespace tavro
