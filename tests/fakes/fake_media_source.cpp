/*
 * Answers a media source's calls from lists and maps that a test fills. Most operations first
 * await play(), which logs the start, waits out the scripted delay, logs the end and throws the
 * scripted error, so their stored answer is reached only if the script lets the call succeed. That
 * answer is read after the delay, so a change made while a call waits shows in its result. Paged
 * operations cut it with pageOf(), whose cursor holds the next offset as text.
 */
#include "tests/fakes/fake_media_source.h"

#include "player/domain/source_exception.h"

#include <algorithm>

namespace tavro::test {

// Builds a tree below the fixed id "show": number 2 gives season "s2" with episodes "2-1", "2-2"
// and "2-3". A second call replaces the show's list of seasons, but the details and episodes from
// the first stay stored.
void FakeMediaSource::addSeasons(std::initializer_list<int> numbers, const QString& episodeTitle) {
    const ItemRef show{id(), ItemKind::show, QStringLiteral("show")};
    std::vector<ItemSummary> seasons;
    for (int n : numbers) {
        ItemSummary season = summary(id(), QStringLiteral("s%1").arg(n), ItemKind::season);
        season.index = n;
        seasons.push_back(season);
        std::vector<ItemSummary> episodes;
        for (int e = 1; e <= 3; ++e) {
            ItemSummary episode = summary(id(), QStringLiteral("%1-%2").arg(n).arg(e), ItemKind::episode);
            // Numbering restarts in each season, so "Part " gives "Part 1" to "Part 3" in all of
            // them. An empty title keeps the one from summary().
            if (!episodeTitle.isEmpty()) episode.title = episodeTitle + QString::number(e);
            episode.index = e;
            episode.parentIndex = n;
            episode.defaultVersionId = QStringLiteral("v");
            episodes.push_back(episode);
            ItemDetail detail;
            // Copied after the fields above are set, as children() and item() answer from separate
            // copies.
            detail.summary = episode;
            detail.show = show;
            details[episode.ref.id] = detail;
        }
        childrenById[season.ref.id] = episodes;
        ItemDetail seasonDetail;
        seasonDetail.summary = season;
        seasonDetail.show = show;
        details[season.ref.id] = seasonDetail;
    }
    childrenById[QStringLiteral("show")] = seasons;
}

// Completes at once, without an event or a script.
QCoro::Task<ConnectionCheckResult> FakeMediaSource::checkConnection(bool) {
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<std::vector<Library>> FakeMediaSource::libraries() {
    co_await play(QStringLiteral("libraries"), QString());
    co_return std::vector<Library>(libraryList);
}

QCoro::Task<Page<ItemSummary>> FakeMediaSource::browse(LibraryRef library, BrowseQuery query,
                                                       std::optional<Cursor> cursor) {
    BrowseCall call{library.id, query, cursor};
    // Recorded before play(), so a test sees the call while it is still delayed and also when it
    // fails.
    browseCalls.push_back(call);
    const QString argument = library.id + u'@' + cursorText(cursor);
    co_await play(QStringLiteral("browse"), argument);
    // The hook replaces only the result; the scripted delay and error have already applied.
    if (browseHook) co_return browseHook(call);
    // An unknown library id gives an empty page, not an error.
    co_return pageOf(libraryItems[library.id], cursor, query.pageSize);
}

QCoro::Task<ItemDetail> FakeMediaSource::item(ItemRef ref) {
    co_await play(QStringLiteral("item"), ref.id);
    const auto it = details.find(ref.id);
    // Thrown after play(), so the log already holds "item done" for an item without details.
    if (it == details.end()) throw SourceException(SourceErrorKind::notFound);
    co_return ItemDetail(it->second);
}

QCoro::Task<Page<ItemSummary>> FakeMediaSource::children(ItemRef ref, std::optional<Cursor> cursor) {
    const QString argument = ref.id + u'@' + cursorText(cursor);
    co_await play(QStringLiteral("children"), argument);
    if (childrenHook) co_return childrenHook(ref, cursor);
    co_return pageOf(childrenById[ref.id], cursor, childrenPageSize);
}

QCoro::Task<std::optional<ArtworkRequest>> FakeMediaSource::artwork(ArtworkRef ref, int width) {
    if (artworkBase.isEmpty()) co_return std::nullopt;
    // The width goes only into the cache key; the address and headers are the same for each width.
    co_return ArtworkRequest{artworkBase + u'/' + ref.value, artworkHeaders,
                             ArtworkRequest::cacheKeyFor(id(), ref, width)};
}

QCoro::Task<std::vector<ItemSummary>> FakeMediaSource::continueWatching() {
    co_await play(QStringLiteral("continueWatching"), QString());
    co_return std::vector<ItemSummary>(continueWatchingItems);
}

QCoro::Task<void> FakeMediaSource::removeFromContinueWatching(ItemRef ref) {
    removedRefs.push_back(ref);
    co_await play(QStringLiteral("removeFromContinueWatching"), ref.id);
    // Runs only if play() did not throw, so a scripted error leaves the list untouched although
    // the attempt is in removedRefs. A show's ref removes all entries that belong to that show.
    std::erase_if(continueWatchingItems, [&](const ItemSummary& i) {
        return i.ref == ref || (i.showRef && *i.showRef == ref);
    });
}

QCoro::Task<std::vector<ItemSummary>> FakeMediaSource::recentlyAdded() {
    co_await play(QStringLiteral("recentlyAdded"), QString());
    co_return std::vector<ItemSummary>(recentlyAddedItems);
}

QCoro::Task<std::vector<ItemSummary>> FakeMediaSource::search(QString query) {
    searchQueries.push_back(query);
    co_await play(QStringLiteral("search"), query);
    // The items are the same for any query; the text asked for is kept in searchQueries and the
    // event.
    co_return std::vector<ItemSummary>(searchItems);
}

QCoro::Task<std::vector<SourceCollection>> FakeMediaSource::collections() {
    co_await play(QStringLiteral("collections"), QString());
    co_return std::vector<SourceCollection>(collectionList);
}

QCoro::Task<Page<ItemSummary>> FakeMediaSource::collectionItems(QString collectionId, std::optional<Cursor> cursor) {
    const QString argument = collectionId + u'@' + cursorText(cursor);
    co_await play(QStringLiteral("collectionItems"), argument);
    co_return pageOf(collectionItemsById[collectionId], cursor, collectionPageSize);
}

QCoro::Task<Page<ItemSummary>> FakeMediaSource::favorites(std::optional<Cursor> cursor) {
    ++favoritesCalls;
    const QString argument = cursorText(cursor);
    co_await play(QStringLiteral("favorites"), argument);
    co_return pageOf(favoriteItems, cursor, favoritesPageSize);
}

QCoro::Task<Page<ItemSummary>> FakeMediaSource::unwatched(std::optional<Cursor> cursor) {
    const QString argument = cursorText(cursor);
    co_await play(QStringLiteral("unwatched"), argument);
    co_return pageOf(unwatchedItems, cursor, unwatchedPageSize);
}

QCoro::Task<std::vector<ItemSummary>> FakeMediaSource::calendar(QDateTime start, QDateTime end) {
    const QString argument = isoDate(start) + u'/' + isoDate(end);
    co_await play(QStringLiteral("calendar"), argument);
    // The range is not applied to the items; it appears only in the event's argument.
    co_return std::vector<ItemSummary>(calendarItems);
}

QCoro::Task<std::optional<ItemSummary>> FakeMediaSource::nextUp(ItemRef show) {
    co_await play(QStringLiteral("nextUp"), show.id);
    const auto it = nextUpByShow.find(show.id);
    if (it == nextUpByShow.end()) co_return std::nullopt;
    co_return std::optional<ItemSummary>(it->second);
}

QCoro::Task<SequenceNeighbours> FakeMediaSource::neighbours(ItemRef, PlaybackSequence) {
    co_return SequenceNeighbours{};
}

QCoro::Task<std::vector<DownloadOption>> FakeMediaSource::downloadOptions(ItemRef ref) {
    co_await play(QStringLiteral("downloadOptions"), ref.id);
    co_return std::vector<DownloadOption>(downloadOptionList);
}

// Bypasses play(), so a script has no effect here; a missing downloadFile is what makes it fail.
QCoro::Task<DownloadPlan> FakeMediaSource::resolve(ItemRef, std::optional<QString>) {
    if (!downloadFile) throw SourceException(SourceErrorKind::unsupported);
    DownloadPlan plan{*downloadFile};
    co_return plan;
}

QCoro::Task<void> FakeMediaSource::setFavorite(ItemRef ref, bool favorite) {
    // The new state shows only in the log, as in "setFavorite m1=1" for item "m1"; the stored
    // lists do not change.
    const QString argument = ref.id + (favorite ? QStringLiteral("=1") : QStringLiteral("=0"));
    co_await play(QStringLiteral("setFavorite"), argument);
}

QCoro::Task<void> FakeMediaSource::setWatched(ItemRef ref, bool watched) {
    const QString argument = ref.id + (watched ? QStringLiteral("=1") : QStringLiteral("=0"));
    co_await play(QStringLiteral("setWatched"), argument);
}

QCoro::Task<std::vector<MediaFileInfo>> FakeMediaSource::mediaInfo(ItemRef ref) {
    co_await play(QStringLiteral("mediaInfo"), ref.id);
    co_return std::vector<MediaFileInfo>(mediaInfoById[ref.id]);
}

QCoro::Task<std::vector<ItemSummary>> FakeMediaSource::similar(ItemRef ref) {
    co_await play(QStringLiteral("similar"), ref.id);
    co_return std::vector<ItemSummary>(similarById[ref.id]);
}

QCoro::Task<std::vector<TmdbCandidate>> FakeMediaSource::searchMatches(ItemRef, QString query,
                                                                       std::optional<int> year) {
    // A missing year is logged as a dash: "Heat|1995" with a year, "Heat|-" without.
    const QString argument = query + u'|' + (year ? QString::number(*year) : QStringLiteral("-"));
    co_await play(QStringLiteral("searchMatches"), argument);
    // Awaited, so the hook can suspend for a time of its own after the scripted delay.
    if (matchSearchHook) co_return co_await matchSearchHook(query, year);
    co_return std::vector<TmdbCandidate>(matchCandidates);
}

QCoro::Task<void> FakeMediaSource::setMatch(ItemRef ref, std::optional<TmdbCandidate> candidate) {
    const QString argument = ref.id + u'=' + (candidate ? QString::number(candidate->id) : QStringLiteral("none"));
    co_await play(QStringLiteral("setMatch"), argument);
}

// Carries over the kind, as the library id, and the sort; the rest of the query keeps its
// defaults.
std::pair<LibraryRef, BrowseQuery> FakeMediaSource::filterQuery(const MediaFilter& filter) const {
    BrowseQuery query;
    query.sortId = wireName(filter.sort.field);
    query.descending = filter.sort.direction == SortDirection::desc;
    return {LibraryRef{id(), toName(filter.kind)}, query};
}

// Five items with a page size of 2 give the cursors "2" and "4", then a last page of one item
// without a cursor. A cursor past the end gives an empty page, and an unreadable one starts at the
// beginning.
Page<ItemSummary> FakeMediaSource::pageOf(const std::vector<ItemSummary>& all, const std::optional<Cursor>& cursor,
                                          int pageSize) {
    const std::size_t from = cursor ? cursor->value.toULongLong() : 0;
    // A page size below 1 counts as 1, so following the cursors moves forward and comes to an end.
    const std::size_t to = std::min(all.size(), from + static_cast<std::size_t>(std::max(pageSize, 1)));
    Page<ItemSummary> page;
    for (std::size_t i = from; i < to; ++i) page.items.push_back(all[i]);
    if (to < all.size()) page.nextCursor = Cursor{QString::number(to)};
    page.total = static_cast<int>(all.size());
    return page;
}

// Takes its strings by value because the coroutine still needs the operation's name after the
// sleep.
QCoro::Task<void> FakeMediaSource::play(QString operation, QString argument) {
    events << operation + u' ' + (argument.isEmpty() ? QStringLiteral("-") : argument);
    // Copied before the sleep, so a script changed during the delay applies to later calls only.
    const CallScript script = scripts[operation];
    if (script.delay.count() > 0) co_await m_timers.sleep(script.delay);
    // Logged before the error is thrown, so "done" means that the wait is over, not that the call
    // succeeded.
    events << operation + QStringLiteral(" done");
    if (script.error) std::rethrow_exception(script.error);
}

}  // namespace tavro::test
