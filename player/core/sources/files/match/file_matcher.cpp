/*
 * Turns the parsed files of an index into title groups, looks each one up on TMDB and stores the
 * match, or stores a match fixed by a pin. matchPending picks the groups that need work and runs
 * matchOneNow on them, while pin and applyRemoteUnpin change a single group; all three go through
 * chains_ under the group key. Storing a match keeps one order: details first, then the viewer's
 * progress and watched state moves to the new item ids, then the GroupMatch is written, so a
 * failed lookup leaves the earlier match standing. The index can change at any co_await, so stored
 * matches are copied or read again, and pins are checked again, after one.
 */
#include "player/core/sources/files/match/file_matcher.h"

#include "player/core/sources/files/files_ids.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <map>

namespace tavro {

namespace {

bool lessByPath(const IndexedFile& a, const IndexedFile& b) { return a.path < b.path; }

}  // namespace

// An item without an episode is the film itself. The same item under different bases gives the old
// and the new id between which state is moved.
QString FileMatcher::Item::idFor(const QString& base) const {
    return episode ? episodeId(base, episode->first, episode->second) : movieId(base);
}

FileMatcher::FileMatcher(std::shared_ptr<FileLibraryIndex> index, std::shared_ptr<MediaNames> names,
                         std::shared_ptr<RelayTmdb> tmdb, std::shared_ptr<PlaybackProgressStore> progress,
                         std::shared_ptr<PeerSyncStore> sync, SourceId sourceId, bool readOnly, Hooks hooks,
                         Clock& clock)
    : index_(std::move(index)),
      names_(std::move(names)),
      tmdb_(std::move(tmdb)),
      progress_(std::move(progress)),
      sync_(std::move(sync)),
      sourceId_(std::move(sourceId)),
      readOnly_(readOnly),
      hooks_(std::move(hooks)),
      clock_(clock) {}

// Groups come out in the order their first file appears in the index, and a file without a parsed
// name belongs to none. A group is therefore never empty, and each of its files has `parsed` set;
// itemsOf and matchOneNow rely on that. Whether it is a show is decided by its first file in index
// order.
std::vector<FileMatcher::Group> FileMatcher::groups() const {
    std::vector<Group> out;
    QHash<QString, std::size_t> at;
    for (const IndexedFile& file : *index_->files()) {
        if (!file.parsed) continue;
        auto it = at.constFind(file.parsed->groupKey);
        if (it == at.cend()) {
            // The map holds positions, not pointers, because push_back may move the groups. The
            // size before the push is the position of the new group.
            at.insert(file.parsed->groupKey, out.size());
            out.push_back(Group{file.parsed->groupKey, {file}, file.parsed->isEpisode});
        } else {
            out[*it].files.push_back(file);
        }
    }
    for (Group& g : out) std::stable_sort(g.files.begin(), g.files.end(), lessByPath);
    return out;
}

// Splits a group into what can be watched: one item for a film, holding all its files, or one per
// season and episode. A film item is returned even when the group has no files, so callers can
// meet an item whose file list is empty.
std::vector<FileMatcher::Item> FileMatcher::itemsOf(const Group& group) {
    std::vector<Item> items;
    if (!group.isShow) {
        Item movie;
        for (const IndexedFile& f : group.files) movie.files.push_back(f.key);
        items.push_back(std::move(movie));
        return items;
    }
    std::map<std::pair<int, int>, std::size_t> at;
    for (const IndexedFile& f : group.files) {
        if (!f.parsed->season || !f.parsed->episode) continue;
        const int season = *f.parsed->season;
        // A file may span several episodes: episode 3 with episodeEnd 5 gives the items 3, 4 and
        // 5, each listing the file. An end below the start, such as 3 with end 2, is raised to 3
        // and gives one item; a missing end does the same.
        const int last = std::max(*f.parsed->episode, f.parsed->episodeEnd.value_or(*f.parsed->episode));
        for (int e = *f.parsed->episode; e <= last; ++e) {
            // A second file of the same episode finds the existing entry, since emplace leaves it
            // unchanged, and is added to that item instead of creating another.
            auto [it, added] = at.emplace(std::pair{season, e}, items.size());
            if (added) items.push_back(Item{std::pair{season, e}, {}});
            items[it->second].files.push_back(f.key);
        }
    }
    return items;
}

bool FileMatcher::hasFilesForGroup(const QString& groupKey) const {
    for (const IndexedFile& f : *index_->files())
        if (f.parsed && f.parsed->groupKey == groupKey) return true;
    return false;
}

// Seasons that the group's files name but the stored show lacks, each once, in file order. Without
// a match, an id or a stored show, that is every season the files name.
std::vector<int> FileMatcher::missingSeasons(const Group& group) const {
    const GroupMatch* match = index_->group(group.key);
    const MatchedShow* show = match && match->tmdbId ? index_->show(*match->tmdbId) : nullptr;
    std::vector<int> missing;
    for (const IndexedFile& f : group.files) {
        if (!f.parsed->season) continue;
        const int s = *f.parsed->season;
        if (std::find(missing.begin(), missing.end(), s) != missing.end()) continue;
        if (!show || !show->season(s)) missing.push_back(s);
    }
    return missing;
}

// Decides from stored state alone, without a lookup. A shared pin record comes first, then an
// unpin record, then the group's own match. matchOneNow tests the pin cases again when it runs, so
// a change to these conditions has to be made in both.
bool FileMatcher::needsWork(const Group& group) const {
    const GroupMatch* m = index_->group(group.key);
    const auto r = sync_->pinRecord(group.key, group.isShow);
    if (r && r->pinned) {
        if (!m) return true;
        // A match without a revision, or with the revision of the record, counts as being level
        // with it; then only a differing pin or id calls for work.
        if (!m->pinRevision || *m->pinRevision == r->updatedAt) {
            // The pin is applied; a pinned show still fetches seasons it lacks
            // (else one pinned by the user, whose pin is always shared, would
            // never learn of a new season).
            if (!(m->pinned && m->tmdbId == r->tmdbId)) return true;
            return group.isShow && m->tmdbId && !missingSeasons(group).empty();
        }
        // With differing revisions the later one wins: a record of 700 over a stored 500 means
        // work, while 500 against a stored 700 is out of date and ignored.
        return r->updatedAt > *m->pinRevision;
    }
    // An unpin counts only if it is later than the pin revision held here. Otherwise the group is
    // still pinned and is handled as such below.
    if (r && !r->pinned && m && m->pinned) {
        if (!m->pinRevision || *m->pinRevision < r->updatedAt) return true;
    }
    if (!m) return true;
    if (m->pinned) return group.isShow && m->tmdbId && !missingSeasons(group).empty();
    // An unpinned match, including one that found nothing, is looked up again only when a file was
    // first seen or modified after it was made.
    return std::any_of(group.files.begin(), group.files.end(), [&](const IndexedFile& f) {
        return f.firstSeen > m->matchedAt || f.modified > m->matchedAt;
    });
}

// Reads the index anew on each call. It is asked after a suspension, when a match copied earlier
// may no longer be current.
bool FileMatcher::pinnedMeanwhile(const QString& groupKey) const {
    const GroupMatch* m = index_->group(groupKey);
    return m && m->pinned;
}

// The kind is compared along with the id because TMDB numbers films and shows separately, so equal
// numbers can mean unrelated titles. When this is true, state under the old id still serves the
// other group and must not be removed.
bool FileMatcher::sharedWithOtherGroup(qint64 tmdbId, const Group& group) const {
    for (const Group& other : groups()) {
        if (other.key == group.key) continue;
        const GroupMatch* m = index_->group(other.key);
        if (m && m->tmdbId == tmdbId && m->isShow == group.isShow) return true;
    }
    return false;
}

// May give no key. The migrations branch on that: an old id without a key has its local state
// written to the sync store, one with a key has its sync record copied.
std::optional<QString> FileMatcher::syncKeyOf(const QString& itemId, bool isShow) const {
    return syncKeyForFilesItem(index_->nameSpace(), itemId, isShow);
}

QCoro::Task<void> FileMatcher::notifyChanged() {
    if (hooks_.onChanged) co_await hooks_.onChanged();
}

// True for a group with no stored match whose files all appeared after the previous scan, or when
// there was no previous scan. It only decides which groups get a log line of their own.
bool FileMatcher::firstLookup(const Group& group, const std::optional<QDateTime>& lastScan) const {
    if (index_->group(group.key)) return false;
    if (!lastScan) return true;
    return std::all_of(group.files.begin(), group.files.end(),
                       [&](const IndexedFile& f) { return f.firstSeen > *lastScan; });
}

QCoro::Task<void> FileMatcher::matchPending() {
    if (readOnly_) co_return;
    auto self = shared_from_this();
    const std::vector<Group> all = groups();
    // The scan that calls this records its own time only afterwards: this is
    // the time of the scan before.
    const std::optional<QDateTime> lastScan = index_->lastScanAt();
    // These three vectors run in parallel: the same index means the same group. `before` holds
    // copies, because the runs below replace the matches in the index and the result is judged by
    // comparing old with new.
    std::vector<Group> pending;
    std::vector<std::optional<GroupMatch>> before;
    std::vector<bool> first;
    for (const Group& g : all) {
        if (!needsWork(g)) continue;
        pending.push_back(g);
        const GroupMatch* m = index_->group(g.key);
        before.push_back(m ? std::optional(*m) : std::nullopt);
        first.push_back(firstLookup(g, lastScan));
    }
    if (pending.empty()) co_return;

    QElapsedTimer stopwatch;
    stopwatch.start();
    std::vector<QCoro::Task<std::optional<QString>>> runs;
    for (const Group& g : pending) {
        // The lambda is gone after this pass of the loop, while the run may go on. That works
        // because matchOneNow takes the group by value and holds its own reference to the matcher.
        auto operation = [self, g]() { return self->matchOneNow(g); };
        runs.push_back(chains_.run(g.key, operation));
    }
    // Every run is awaited even when one throws. The first exception is kept and raised only after
    // the summary is logged, so one failing group does not cut off the others.
    std::exception_ptr failure;
    std::vector<std::optional<QString>> unanswered(pending.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        try {
            unanswered[i] = co_await std::move(runs[i]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }

    int found = 0, noMatch = 0, notAnswered = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const GroupMatch* now = index_->group(pending[i].key);
        // A group with no match, or with exactly the one it had, counts as not answered. A new
        // lookup that finds the same id still differs, because matchedAt is part of the
        // comparison.
        if (!now || (before[i] && *now == *before[i])) ++notAnswered;
        else if (!now->tmdbId) ++noMatch;
        else ++found;
    }
    qInfo().noquote() << QStringLiteral("[FileMatcher] matched %1 of %2 groups in %3s: %4 found, %5 with no match, %6 not answered")
                             .arg(pending.size())
                             .arg(all.size())
                             .arg(stopwatch.elapsed() / 1000)
                             .arg(found)
                             .arg(noMatch)
                             .arg(notAnswered);
    logUnanswered(pending, first, unanswered);
    if (failure) std::rethrow_exception(failure);
}

// A group that the lookup could not answer gets a line of its own only the
// first time it is looked up: one that was provisional at the scan before, or
// keeps an earlier match, is the same as it was, and a library without the
// lookup would write every one of its titles at every start. The pass counts
// them all, with why.
void FileMatcher::logUnanswered(const std::vector<Group>& pending, const std::vector<bool>& first,
                                const std::vector<std::optional<QString>>& unanswered) const {
    int count = 0;
    QString firstError;
    QSet<QString> errors;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!unanswered[i]) continue;
        if (first[i])
            qInfo().noquote() << QStringLiteral("[FileMatcher] %1 stays provisional: %2").arg(pending[i].key, *unanswered[i]);
        // The summary quotes the first error and counts the other distinct texts. Three groups
        // failing with A, A and B give "3 groups stay provisional: A (and 1 other failures)".
        if (count++ == 0) firstError = *unanswered[i];
        errors.insert(*unanswered[i]);
    }
    if (count == 0) return;
    QString line = QStringLiteral("[FileMatcher] %1 %2 provisional: %3")
                       .arg(count)
                       .arg(count == 1 ? QStringLiteral("group stays") : QStringLiteral("groups stay"), firstError);
    if (errors.size() > 1) line += QStringLiteral(" (and %1 other failures)").arg(errors.size() - 1);
    qInfo().noquote() << line;
}

// Brings one group up to date: an unpin, then a pin, then missing seasons of a pinned show, and
// only then a search. Returns the error text if the lookup was unavailable and nothing in all
// other cases; other exceptions pass to the caller.
QCoro::Task<std::optional<QString>> FileMatcher::matchOneNow(Group group) {
    auto self = shared_from_this();
    const GroupMatch* stored = index_->group(group.key);
    // Copied, since the pointer refers to the index's own record, which may be replaced while this
    // coroutine is suspended.
    const std::optional<GroupMatch> m = stored ? std::optional(*stored) : std::nullopt;
    const auto r = sync_->pinRecord(group.key, group.isShow);
    const std::optional<qint64> oldId = m ? m->tmdbId : std::nullopt;
    // Taken before any lookup and stored as matchedAt. A file first seen while the lookup is
    // running is then later than the match, so needsWork picks the group up again.
    const QDateTime now = clock_.now().toLocalTime();
    // Named here: g++ 12 mishandles temporaries in co_await calls.
    const Stop noStop;
    const std::optional<std::vector<int>> allSeasons;
    std::optional<QString> unanswered;
    try {
        // A paired device unpinned the group.
        if (r && !r->pinned && m && m->pinned && (!m->pinRevision || *m->pinRevision < r->updatedAt)) {
            // The id stays and only the pin is lifted. Storing the record's time as the revision
            // keeps the same unpin from being applied again.
            GroupMatch unpinned = m->copyWith(false, r->updatedAt);
            index_->putGroup(unpinned);
            co_await notifyChanged();
            co_return std::nullopt;
        }
        // A pin (this device's, not applied yet, or a paired device's).
        if (r && r->pinned) {
            // The pin record is skipped if the index holds a later revision, or if this pin with
            // this id is already in place. Both cases fall through to the steps below.
            const bool newerHere = m && m->pinRevision && *m->pinRevision != r->updatedAt && *m->pinRevision > r->updatedAt;
            const bool applied = m && (!m->pinRevision || *m->pinRevision == r->updatedAt) && m->pinned &&
                                 m->tmdbId == r->tmdbId;
            if (!newerHere && !applied) {
                if (!r->tmdbId) {
                    // A pin without an id means "no match": state goes back to the single files,
                    // and the group is stored as pinned so that no search replaces the choice.
                    co_await migrateToFiles(group, oldId, noStop);
                    index_->putGroup(GroupMatch{group.key, group.isShow, std::nullopt, true, now, r->updatedAt});
                } else {
                    // The fetch comes first because it can fail. If it throws, no state has moved
                    // and the group is not marked as pinned to this revision, so the next pass
                    // tries again.
                    co_await fetchAndStore(group, *r->tmdbId, allSeasons);
                    co_await migrateProgress(group, *r->tmdbId, oldId, noStop);
                    index_->putGroup(GroupMatch{group.key, group.isShow, r->tmdbId, true, now, r->updatedAt});
                }
                co_await notifyChanged();
                co_return std::nullopt;
            }
        }
        // A pinned group only ever fetches seasons it lacks.
        if (m && m->pinned) {
            if (!m->tmdbId || !group.isShow) co_return std::nullopt;
            const std::optional<std::vector<int>> missing = missingSeasons(group);
            if (missing->empty()) co_return std::nullopt;
            // Only the show is stored again. The GroupMatch is left alone, with its matchedAt and
            // pin revision.
            co_await fetchAndStore(group, *m->tmdbId, missing);
            co_await notifyChanged();
            co_return std::nullopt;
        }

        // The group's files are sorted by path, so the title and year searched for come from the
        // first path and do not depend on index order.
        const ParsedName parsed = *group.files.front().parsed;
        std::vector<TmdbCandidate> candidates;
        {
            // The permit covers the search alone and is released at the end of this block.
            // fetchAndStore acquires its own from lookups_, and holding one while waiting for
            // another could leave groups waiting on each other.
            auto permit = co_await lookups_.acquire();
            // A show is searched without its year; the year still reaches score() below, which
            // weighs the candidates.
            if (group.isShow)
                candidates = co_await tmdb_->searchShows(parsed.title, std::nullopt);
            else
                candidates = co_await tmdb_->searchMovies(parsed.title, parsed.year);
        }
        const auto match = names_->score(parsed.title, parsed.year, candidates, group.isShow);
        // The user or a paired device may have pinned the group during the search. The pin wins
        // and the result is dropped.
        if (pinnedMeanwhile(group.key)) co_return std::nullopt;
        const QString key = group.key;
        // Passed to the migration, which asks it between steps and ends early once the group is
        // pinned.
        Stop stop = [self, key] { return self->pinnedMeanwhile(key); };
        if (!match) {
            co_await migrateToFiles(group, oldId, stop);
            // The migration can suspend as well, so the pin is tested once more at the write
            // itself, and listeners are told only if the match was stored.
            if (index_->putGroupUnlessPinned(GroupMatch{group.key, group.isShow, std::nullopt, false, now, std::nullopt}))
                co_await notifyChanged();
            co_return std::nullopt;
        }
        co_await fetchAndStore(group, match->tmdbId, allSeasons);
        if (pinnedMeanwhile(group.key)) co_return std::nullopt;
        co_await migrateProgress(group, match->tmdbId, oldId, stop);
        if (index_->putGroupUnlessPinned(GroupMatch{group.key, group.isShow, match->tmdbId, false, now, std::nullopt}))
            co_await notifyChanged();
    } catch (const RelayUnavailable& e) {
        // Search and fetch both come before any state is moved, so a group that ends here keeps
        // its earlier match, or stays without one and is tried again on the next pass.
        unanswered = e.toString();
    }
    co_return unanswered;
}

// Stores the details of a film, or of a show with the given seasons; without a list, the seasons
// named by the group's files are fetched.
QCoro::Task<void> FileMatcher::fetchAndStore(Group group, qint64 tmdbId,
                                             std::optional<std::vector<int>> onlySeasons) {
    auto self = shared_from_this();
    if (group.isShow) {
        std::vector<int> seasons;
        if (onlySeasons) {
            seasons = *onlySeasons;
        } else {
            for (const IndexedFile& f : group.files)
                if (f.parsed && f.parsed->season &&
                    std::find(seasons.begin(), seasons.end(), *f.parsed->season) == seasons.end())
                    seasons.push_back(*f.parsed->season);
        }
        MatchedShow fetched;
        {
            auto permit = co_await lookups_.acquire();
            fetched = co_await tmdb_->show(tmdbId, seasons);
        }
        MatchedShow show = fetched;
        // Seasons stored earlier are kept, since another group or an earlier pass may need them.
        // With 1 and 2 stored and 2 and 3 fetched, the result is 1, the new 2, and 3. The stored
        // show is read after the fetch, so seasons added in the meantime are included.
        if (const MatchedShow* stored = index_->show(tmdbId)) {
            show.seasons = stored->seasons;
            for (const MatchedSeason& s : fetched.seasons) show.setSeason(s.number, s.episodes);
        }
        index_->putShow(show);
    } else {
        MatchedMovie movie;
        {
            auto permit = co_await lookups_.acquire();
            movie = co_await tmdb_->movie(tmdbId);
        }
        index_->putMovie(movie);
    }
}

// Moves progress, watched flags and sync records to the items of newId. Sources are the
// provisional ids, the ids of the earlier match if it differs, and the ids of the single files. If
// `stop` ends it early, what has already moved stays moved.
QCoro::Task<void> FileMatcher::migrateProgress(Group group, qint64 newId, std::optional<qint64> oldId,
                                               Stop stop) {
    auto self = shared_from_this();
    const QString newBase = tmdbBase(newId);
    const bool oldDiffers = oldId && *oldId != newId;
    // Set only if another group of the same kind still uses the old id; state under that base is
    // then copied instead of moved.
    const std::optional<QString> keepBase =
        oldDiffers && sharedWithOtherGroup(*oldId, group) ? std::optional(tmdbBase(*oldId)) : std::nullopt;
    std::vector<QString> sourceBases;
    sourceBases.push_back(provisionalKey(group.key));
    if (oldDiffers) sourceBases.push_back(tmdbBase(*oldId));
    const QSet<QString> watched = index_->watched();
    const std::optional<QString> mediaType = group.isShow ? QStringLiteral("episode") : QStringLiteral("movie");
    const QString account = index_->nameSpace();

    std::vector<QString> fileOrder;
    // Gathers all the new items of each file before anything is moved. A file holding episodes 1
    // and 2 passes its state to both; moving it inside the item loop would remove the source
    // before episode 2 had its copy.
    QHash<QString, std::vector<QString>> fileTargets;
    const std::vector<Item> items = itemsOf(group);
    for (const Item& item : items) {
        const QString newItemId = item.idFor(newBase);
        const auto newSync = syncKeyOf(newItemId, group.isShow);
        for (const QString& base : sourceBases) {
            if (stop && stop()) co_return;
            const QString oldItemId = item.idFor(base);
            const auto oldSync = syncKeyOf(oldItemId, group.isShow);
            // Has to come before moveState, which may remove the local progress that this call
            // reads.
            if (newSync && !oldSync) co_await syncLegacyState(oldItemId, *newSync, watched);
            std::vector<QString> targets;
            targets.push_back(newItemId);
            const bool keep = keepBase && base == *keepBase;
            moveState(oldItemId, targets, watched, keep, mediaType);
            if (newSync && oldSync) co_await migrateSyncRecord(*oldSync, *newSync);
        }
        for (const QString& fileKey : item.files) {
            if (!fileTargets.contains(fileKey)) fileOrder.push_back(fileKey);
            fileTargets[fileKey].push_back(newItemId);
            if (newSync) {
                const QString fileSync = unmatchedFileSyncKey(account, fileKey);
                co_await migrateSyncRecord(fileSync, *newSync);
            }
        }
    }
    for (const QString& fileKey : fileOrder) {
        if (stop && stop()) co_return;
        const QString from = unmatchedFileId(fileKey);
        const std::vector<QString> targets = fileTargets.value(fileKey);
        moveState(from, targets, watched, false, mediaType);
    }
}

// The way back from a match: the state of each item goes to every file that holds it. The old id
// is always a source here, as there is no new id it could be equal to.
QCoro::Task<void> FileMatcher::migrateToFiles(Group group, std::optional<qint64> oldId, Stop stop) {
    auto self = shared_from_this();
    const std::optional<QString> keepBase =
        oldId && sharedWithOtherGroup(*oldId, group) ? std::optional(tmdbBase(*oldId)) : std::nullopt;
    std::vector<QString> sourceBases;
    sourceBases.push_back(provisionalKey(group.key));
    if (oldId) sourceBases.push_back(tmdbBase(*oldId));
    const QSet<QString> watched = index_->watched();
    const QString account = index_->nameSpace();

    const std::vector<Item> items = itemsOf(group);
    for (const Item& item : items) {
        // With no targets, moveState would copy nothing and still remove the source, losing the
        // viewer's progress. A film pinned while it has no files gets here.
        if (item.files.empty()) continue;
        std::vector<QString> targets;
        for (const QString& fileKey : item.files) targets.push_back(unmatchedFileId(fileKey));
        for (const QString& base : sourceBases) {
            if (stop && stop()) co_return;
            const QString itemId = item.idFor(base);
            const auto sync = syncKeyOf(itemId, group.isShow);
            // Without a sync key for the old item there is no record to copy, so its local state
            // is written under each file's key, before moveState can remove it.
            if (!sync) {
                for (const QString& fileKey : item.files) {
                    const QString fileSync = unmatchedFileSyncKey(account, fileKey);
                    co_await syncLegacyState(itemId, fileSync, watched);
                }
            }
            const bool keep = keepBase && base == *keepBase;
            // Left empty so that the progress keeps the media type it already has.
            const std::optional<QString> sameType;
            moveState(itemId, targets, watched, keep, sameType);
            if (sync) {
                for (const QString& fileKey : item.files) {
                    const QString fileSync = unmatchedFileSyncKey(account, fileKey);
                    co_await migrateSyncRecord(*sync, fileSync);
                }
            }
        }
    }
}

// Copies local state to each target, then removes the source unless it is still needed. The later
// progress wins, and on equal times the target keeps its own. A watched flag is only ever set on a
// target, never cleared by an unwatched source.
void FileMatcher::moveState(const QString& from, const std::vector<QString>& targets, const QSet<QString>& watched,
                            bool keepSource, const std::optional<QString>& mediaType) {
    const QString prefix = sourceId_.value + u'|';
    if (const auto progress = progress_->get(prefix + from)) {
        for (const QString& target : targets) {
            const auto existing = progress_->get(prefix + target);
            if (existing && existing->updatedAt >= progress->updatedAt) continue;
            // The copy keeps the source's update time, so moved progress does not look more recent
            // than it is when compared later.
            LocalPlaybackProgress copy = *progress;
            copy.mediaId = target;
            if (mediaType) copy.mediaType = *mediaType;
            progress_->save(copy);
        }
        if (!keepSource) progress_->remove(prefix + from);
    }
    if (watched.contains(from)) {
        for (const QString& target : targets) index_->setWatched(target, true);
        if (!keepSource) index_->setWatched(from, false);
    }
}

// Copies a sync record under its original time, unless the target has one that is as recent or
// newer. The source record is left in place.
QCoro::Task<void> FileMatcher::migrateSyncRecord(QString from, QString to) {
    auto self = shared_from_this();
    const auto record = sync_->watchRecord(from);
    if (!record) co_return;
    const auto existing = sync_->watchRecord(to);
    if (existing && existing->updatedAt >= record->updatedAt) co_return;
    if (hooks_.onSyncChanged) hooks_.onSyncChanged();
    // Without both a position and a duration there is no progress to record, so only the watched
    // flag is carried over.
    if (!record->positionSeconds || !record->durationSeconds)
        co_await sync_->setWatched(to, record->watched, record->updatedAt);
    else
        co_await sync_->recordProgress(to, *record->durationSeconds, record->updatedAt, *record->positionSeconds,
                                       record->watched ? 0.0 : 0.9);
}

// Writes local state to the sync store for an item that has no sync key of its own. Progress with
// a known duration goes in under its own time if it is later than the target's record.
QCoro::Task<void> FileMatcher::syncLegacyState(QString itemId, QString targetKey, QSet<QString> watched) {
    auto self = shared_from_this();
    const auto progress = progress_->get(sourceId_.value + u'|' + itemId);
    const bool isWatched = watched.contains(itemId);
    if (progress && progress->durationSeconds > 0) {
        const qint64 at = progress->updatedAt.toMSecsSinceEpoch();
        const auto record = sync_->watchRecord(targetKey);
        if (!record || record->updatedAt < at) {
            co_await sync_->recordProgress(targetKey, progress->durationSeconds, at, progress->positionSeconds,
                                           isWatched ? 0.0 : 0.9);
            if (hooks_.onSyncChanged) hooks_.onSyncChanged();
        }
    } else if (isWatched && !sync_->watchRecord(targetKey)) {
        // A bare watched flag has no time of its own, so it gets the current one. Since that would
        // beat any earlier record, it is written only where no record exists.
        co_await sync_->setWatched(targetKey, true, clock_.nowMs());
        if (hooks_.onSyncChanged) hooks_.onSyncChanged();
    }
}

QCoro::Task<void> FileMatcher::pin(QString groupKey, bool isShow, std::optional<qint64> tmdbId,
                                   std::optional<qint64> pinRevision, bool recordSync) {
    if (readOnly_) co_return;
    auto self = shared_from_this();
    auto operation = [self, groupKey, isShow, tmdbId, pinRevision, recordSync]() {
        return self->pinNow(groupKey, isShow, tmdbId, pinRevision, recordSync);
    };
    // Uses the same chain key as matchPending, so a pin and a lookup of one group meet in chains_.
    auto run = chains_.run(groupKey, operation);
    co_await std::move(run);
}

// Works for a group with no files in the index too: the file list then stays empty and the pin is
// still stored. The kind comes from the caller, not from the files.
QCoro::Task<void> FileMatcher::pinNow(QString groupKey, bool isShow, std::optional<qint64> tmdbId,
                                      std::optional<qint64> pinRevision, bool recordSync) {
    auto self = shared_from_this();
    Group group;
    group.key = groupKey;
    group.isShow = isShow;
    const std::vector<Group> current = groups();
    for (const Group& g : current)
        if (g.key == groupKey) group.files = g.files;
    const Stop noStop;
    const std::optional<std::vector<int>> allSeasons;
    std::optional<qint64> revision = pinRevision;
    if (recordSync) {
        const PeerPinRecord record = co_await sync_->setPin(groupKey, isShow, clock_.nowMs(), tmdbId);
        // The record's own time replaces the revision passed in. needsWork then finds index and
        // record level and does not apply the pin a second time.
        revision = record.updatedAt;
        if (hooks_.onSyncChanged) hooks_.onSyncChanged();
    }
    const QDateTime now = clock_.now().toLocalTime();
    if (!tmdbId) {
        const GroupMatch* stored = index_->group(groupKey);
        const std::optional<qint64> previous = stored ? stored->tmdbId : std::nullopt;
        co_await migrateToFiles(group, previous, noStop);
        index_->putGroup(GroupMatch{groupKey, isShow, std::nullopt, true, now, revision});
    } else {
        // If this throws, the index still has the old match. A pin record shared above remains,
        // and matchPending can apply it later.
        co_await fetchAndStore(group, *tmdbId, allSeasons);
        // Read after the fetch, because the match may have changed while it was running and the
        // pointer would not be reliable across the suspension.
        const GroupMatch* stored = index_->group(groupKey);
        const std::optional<qint64> previous = stored ? stored->tmdbId : std::nullopt;
        co_await migrateProgress(group, *tmdbId, previous, noStop);
        index_->putGroup(GroupMatch{groupKey, isShow, tmdbId, true, now, revision});
    }
    if (hooks_.onLibraryChanged) co_await hooks_.onLibraryChanged();
    co_await notifyChanged();
}

// Lifts a pin on behalf of a paired device and returns whether anything changed. An unpin at 800
// against a pin revision of 900 is out of date and gives false. The id stays, so the title remains
// matched.
QCoro::Task<bool> FileMatcher::applyRemoteUnpin(QString groupKey, qint64 updatedAt) {
    if (readOnly_) co_return false;
    auto self = shared_from_this();
    // This lambda is itself a coroutine, so its captures live in the lambda object and not in the
    // coroutine's frame. `operation` has to exist until the run has been awaited.
    auto operation = [self, groupKey, updatedAt]() -> QCoro::Task<bool> {
        const GroupMatch* m = self->index_->group(groupKey);
        if (!m || !m->pinned || (m->pinRevision && *m->pinRevision >= updatedAt)) co_return false;
        self->index_->putGroup(m->copyWith(false, updatedAt));
        if (self->hooks_.onLibraryChanged) co_await self->hooks_.onLibraryChanged();
        co_return true;
    };
    auto run = chains_.run(groupKey, operation);
    co_return co_await std::move(run);
}

}  // namespace tavro
