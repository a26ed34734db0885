/*
 * Reads a Stash server over GraphQL and turns its answers into pages, details, shelves and
 * neighbours for the player. Browsing, the search and continue-watching shelves and the neighbour
 * lookup describe their list as a PlaybackSequence and go through findScenes, which builds the
 * variables, sends the query and maps the answer with stashPage. Because they share that path, a
 * neighbour lookup asks for the same order as the list it started from. Writes go through the same
 * client, and a finished scene is saved at position 0 before its play is counted. The seed fixed
 * at construction keeps random pages consistent with one another.
 */
#include "player/core/sources/stash/stash_source.h"

#include "player/core/sources/stash/stash_mapping.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// The `close` text ends everything opened inside the operation; the last brace, added here, ends
// the operation that `head` opened.
QString selectionDocument(const char* head, const char* open, const char* close) {
    return QString::fromLatin1(head) + u'\n' + QString::fromLatin1(open) + u'\n' +
           QString::fromLatin1(kStashSceneSelection) + QString::fromLatin1(close) + QStringLiteral("}\n");
}

// The first entry is the fallback of stashFindScenesVariables, so reordering the list changes the
// default sort. The ids go to the server as they stand, except "random", which gets the seed
// appended.
const std::vector<SortOption>& stashSortOptions() {
    static const std::vector<SortOption> options{
        {QStringLiteral("created_at"), SortName::recentlyAdded, true, SharedSort::added},
        {QStringLiteral("title"), SortName::title, false, SharedSort::title},
        {QStringLiteral("date"), SortName::date, true, SharedSort::released},
        {QStringLiteral("rating"), SortName::rating, true, std::nullopt},
        {QStringLiteral("play_count"), SortName::mostPlayed, true, std::nullopt},
        {QStringLiteral("last_played_at"), SortName::lastPlayed, true, std::nullopt},
        {QStringLiteral("random"), SortName::random, false, std::nullopt},
    };
    return options;
}

// A cursor holds the decimal page number that stashPage wrote. A missing cursor, text that is no
// number, and anything below 1 all start at page 1: "3" gives 3, "0" gives 1.
int pageOf(const std::optional<Cursor>& cursor) {
    if (!cursor) return 1;
    bool ok = false;
    const int page = cursor->value.toInt(&ok);
    return ok && page >= 1 ? page : 1;
}

[[noreturn]] void notConfirmed() {
    throw SourceException::ofFault(SourceFault::stashNotConfirmed, std::nullopt, SourceErrorKind::server);
}

// A mutation's named result must be there and not false.
void requireConfirmed(const Json& data, const char* name) {
    // Only an absent, null or false result fails. A number passes, 0 included, so a mutation that
    // answers with a count is not mistaken for a refusal.
    const auto it = data.find(name);
    if (it == data.end() || it->is_null() || (it->is_boolean() && !it->get<bool>())) notConfirmed();
}

Json idVariables(const QString& id) {
    return Json{{"id", id.toStdString()}};
}

}  // namespace

const QString kStashFindScene = selectionDocument("query FindScene($id: ID!) {", "  findScene(id: $id) {", "  }\n");
// The count is asked for beside the scenes because stashPage needs the size of the whole list to
// tell whether another page follows.
const QString kStashFindScenes = QStringLiteral(
    "query FindScenes($filter: FindFilterType, $scene_filter: SceneFilterType) {\n"
    "  findScenes(filter: $filter, scene_filter: $scene_filter) {\n"
    "    count\n"
    "    scenes {\n") + QString::fromLatin1(kStashSceneSelection) + QStringLiteral("    }\n  }\n}\n");

Library stashLibrary(const SourceId& sourceId) {
    Library library;
    library.ref = LibraryRef{sourceId, QStringLiteral("scenes")};
    library.kind = LibraryKind::videos;
    library.scenes = true;
    library.sortOptions = stashSortOptions();
    // stashFindScenesVariables looks for this exact id in the sequence's filters; the two strings
    // must stay equal.
    library.filterOptions = {FilterOption{QStringLiteral("unplayed"), FilterName::unplayed, std::nullopt}};
    return library;
}

// findNeighbours also pages with these sizes. It works from absolute positions in the list, so for
// a library its size need not match the page size a browse asked for.
int stashPageSize(SequenceOrigin origin) {
    switch (origin) {
    case SequenceOrigin::library:
        return 60;
    case SequenceOrigin::search:
        return 40;
    case SequenceOrigin::continueWatching:
        return 20;
    }
    // Reached only by a value outside the cases above.
    return 60;
}

Json stashFindScenesVariables(const PlaybackSequence& sequence, int page, int perPage, quint32 seed) {
    switch (sequence.origin) {
    case SequenceOrigin::continueWatching:
        // Scenes with a stored position above 0, the last played first. Saving a resume_time of 0
        // is therefore what takes a scene off this list.
        return Json{{"filter", {{"page", page}, {"per_page", perPage}, {"sort", "last_played_at"}, {"direction", "DESC"}}},
                    {"scene_filter", {{"resume_time", {{"value", 0}, {"modifier", "GREATER_THAN"}}}}}};
    case SequenceOrigin::search:
        // No sort is sent, so the server decides the order of search results. A sequence without a
        // query searches for empty text.
        return Json{{"filter", {{"q", sequence.query.value_or(QString()).toStdString()}, {"per_page", perPage}, {"page", page}}}};
    case SequenceOrigin::library:
        break;
    }
    const auto& options = stashSortOptions();
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&sequence](const SortOption& o) { return sequence.sortId && o.id == *sequence.sortId; });
    // A missing or unknown sort id falls back to the first option, created_at, instead of failing.
    const SortOption& option = found != options.end() ? *found : options.front();
    // A direction chosen in the sequence wins; otherwise title and random go up and the other
    // options go down.
    const bool descending = sequence.descending.value_or(option.descendingByDefault);
    // The seed is part of the sort name, so separate page requests cut from one shuffled order:
    // seed 77 sends "random_77". Plain "random" would not tie the pages together.
    const QString sort = option.id == u"random" ? QStringLiteral("random_") + QString::number(seed) : option.id;
    Json variables{{"filter",
                    {{"page", page}, {"per_page", perPage}, {"sort", sort.toStdString()}, {"direction", descending ? "DESC" : "ASC"}}}};
    if (sequence.filterIds.count(QStringLiteral("unplayed")))
        variables["scene_filter"] = Json{{"play_count", {{"value", 0}, {"modifier", "EQUALS"}}}};
    return variables;
}

// An answer without a findScenes object or a scenes array gives an empty page, not an error.
Page<ItemSummary> stashPage(const SourceId& sourceId, const Json& data, int page, int perPage) {
    Page<ItemSummary> out;
    const auto find = data.find("findScenes");
    const Json found = find != data.end() && find->is_object() ? *find : Json::object();
    const auto scenes = found.find("scenes");
    qint64 listed = 0;
    if (scenes != found.end() && scenes->is_array()) {
        // Counts the raw entries, before those that are not objects are skipped below.
        listed = static_cast<qint64>(scenes->size());
        for (const auto& scene : *scenes) {
            if (scene.is_object()) out.items.push_back(stashSummary(sourceId, scene));
        }
    }
    // Without a count the entries of this page stand in for it, so a first page of at most perPage
    // entries gets no next cursor.
    const qint64 count = jsonInt(found, "count").value_or(listed);
    // With 60 per page and 130 scenes, page 2 covers 120 and the cursor becomes "3"; with 120
    // scenes it is the last page. The product is taken in 64 bits so that a large page number
    // cannot overflow int.
    if (qint64(page) * perPage < count) out.nextCursor = Cursor{QString::number(page + 1)};
    // The total stays unset when the count is negative or does not fit an int.
    if (count >= 0 && count <= std::numeric_limits<int>::max()) out.total = static_cast<int>(count);
    return out;
}

RestStashMediaSource::RestStashMediaSource(Source source, std::shared_ptr<RestStashClient> client, quint32 seed)
    : seed_(seed), source_(std::move(source)), client_(std::move(client)) {}

SourceCapabilities RestStashMediaSource::capabilities() const {
    return constantCapabilities(SourceKind::stash);
}

// Refreshes whatever the argument says. A failure is logged and not thrown, so "completed" means
// that the check ended, not that the server answered; the connection's status notifier is what
// statusListenable exposes.
QCoro::Task<ConnectionCheckResult> RestStashMediaSource::checkConnection(bool) {
    const auto connection = client_->connection();
    try {
        co_await connection->refresh();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[stash] Connection check failed: ") +
                                    describeException(std::current_exception());
    }
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<std::vector<Library>> RestStashMediaSource::libraries() {
    co_return std::vector<Library>{stashLibrary(source_.id())};
}

QCoro::Task<Page<ItemSummary>> RestStashMediaSource::findScenes(PlaybackSequence sequence, int page, int perPage) {
    // The client, id and variables are copied into the coroutine before it suspends, so nothing
    // after the await reads a member. The other requests in this class follow the same pattern.
    const auto client = client_;
    const SourceId id = source_.id();
    const Json variables = stashFindScenesVariables(sequence, page, perPage, seed_);
    const Json data = co_await client->query(kStashFindScenes, variables);
    co_return stashPage(id, data, page, perPage);
}

// The library argument is ignored because the source has a single library.
QCoro::Task<Page<ItemSummary>> RestStashMediaSource::browse(LibraryRef, BrowseQuery query, std::optional<Cursor> cursor) {
    PlaybackSequence sequence;
    sequence.origin = SequenceOrigin::library;
    sequence.sortId = query.sortId;
    sequence.descending = query.descending;
    sequence.filterIds = query.filterIds;
    const int page = pageOf(cursor);
    const int perPage = query.pageSize;
    co_return co_await findScenes(sequence, page, perPage);
}

QCoro::Task<ItemDetail> RestStashMediaSource::item(ItemRef ref) {
    const auto client = client_;
    const SourceId id = source_.id();
    const Json variables = idVariables(ref.id);
    const Json data = co_await client->query(kStashFindScene, variables);
    const auto scene = data.find("findScene");
    // Covers both a missing member and the null that stands for an unknown scene.
    if (scene == data.end() || !scene->is_object()) throw SourceException(SourceErrorKind::notFound);
    co_return stashDetail(id, *scene);
}

// Scenes have nothing below them, so this answers without a request.
QCoro::Task<Page<ItemSummary>> RestStashMediaSource::children(ItemRef, std::optional<Cursor>) {
    co_return Page<ItemSummary>{};
}

QCoro::Task<std::optional<ArtworkRequest>> RestStashMediaSource::artwork(ArtworkRef ref, int width) {
    const auto client = client_;
    const SourceId id = source_.id();
    const QUrl url = co_await client->url(ref.value);
    const QMap<QString, QString> headers = co_await client->headers();
    // The width goes only into the cache key; the URL is the same for every width.
    co_return ArtworkRequest{url.toString(QUrl::FullyEncoded), headers, ArtworkRequest::cacheKeyFor(id, ref, width)};
}

void RestStashMediaSource::dispose() {
    client_->connection()->dispose();
}

// Takes the first page and drops its cursor and total, so a shelf asks for at most stashPageSize
// scenes.
QCoro::Task<std::vector<ItemSummary>> RestStashMediaSource::shelf(SequenceOrigin origin, std::optional<QString> text) {
    PlaybackSequence sequence;
    sequence.origin = origin;
    sequence.query = text;
    const int perPage = stashPageSize(origin);
    const int first = 1;
    const Page<ItemSummary> page = co_await findScenes(sequence, first, perPage);
    std::vector<ItemSummary> items = page.items;
    co_return items;
}

// Not a coroutine itself: it hands on the task of shelf, whose by-value parameters keep their own
// copies after the local here is gone.
QCoro::Task<std::vector<ItemSummary>> RestStashMediaSource::continueWatching() {
    const std::optional<QString> none;
    return shelf(SequenceOrigin::continueWatching, none);
}

QCoro::Task<std::vector<ItemSummary>> RestStashMediaSource::search(QString query) {
    const std::optional<QString> text = query;
    return shelf(SequenceOrigin::search, text);
}

QCoro::Task<std::vector<ItemSummary>> RestStashMediaSource::recentlyAdded() {
    const auto client = client_;
    const SourceId id = source_.id();
    // The same sort and direction as the library's default, with a fixed page of 20.
    const Json variables{{"filter", {{"page", 1}, {"per_page", 20}, {"sort", "created_at"}, {"direction", "DESC"}}}};
    const Json data = co_await client->query(kStashFindScenes, variables);
    co_return stashPage(id, data, 1, 20).items;
}

QCoro::Task<void> RestStashMediaSource::removeFromContinueWatching(ItemRef ref) {
    const auto client = client_;
    // Position 0 fails the "greater than 0" filter of the continue-watching query. The play count
    // is not touched.
    const Json variables{{"id", ref.id.toStdString()}, {"resume_time", 0}};
    co_await client->query(kStashSaveActivity, variables);
}

bool RestStashMediaSource::canRemoveFromContinueWatching(const ItemSummary& item) const {
    return item.userState.progressSeconds.has_value();
}

QCoro::Task<void> RestStashMediaSource::setWatched(ItemRef ref, bool watched) {
    const auto client = client_;
    if (watched)
        co_await stashAddPlay(client, ref.id);
    else
        co_await stashResetPlayCount(client, ref.id);
}

// The save must be confirmed before a play is counted, so a failed save throws without adding one.
// Position 420 unfinished saves 420.0 and stops there; position 590 finished saves 0.0 and adds
// one play. The duration is not used.
QCoro::Task<void> RestStashMediaSource::pushProgress(ItemRef ref, int, int positionSeconds, bool finished) {
    const auto client = client_;
    // A finished scene resumes from its start, so it leaves Continue Watching.
    const double resumeTime = finished ? 0.0 : double(positionSeconds);
    const Json activity{{"id", ref.id.toStdString()}, {"resume_time", resumeTime}, {"playDuration", 0.0}};
    const Json saved = co_await client->query(kStashSaveActivity, activity);
    requireConfirmed(saved, "sceneSaveActivity");
    if (!finished) co_return;
    if (!co_await stashAddPlay(client, ref.id)) notConfirmed();
}

QCoro::Task<std::vector<DownloadOption>> RestStashMediaSource::downloadOptions(ItemRef ref) {
    co_return co_await originalOptions(*this, ref);
}

namespace {

// A free coroutine that takes its arguments by value, so they live in its own frame. A capturing
// lambda that awaited here would depend on the closure outliving the task.
QCoro::Task<QString> fileUrl(std::shared_ptr<RestStashClient> client, QString path) {
    const QUrl url = co_await client->url(path);
    co_return url.toString(QUrl::FullyEncoded);
}

}  // namespace

QCoro::Task<DownloadPlan> RestStashMediaSource::resolve(ItemRef ref, std::optional<QString>) {
    const auto client = client_;
    // The path for a version that names no stream of its own. The id is percent-encoded to stay
    // one path segment: "a/b" becomes "a%2Fb".
    const QString fallback = QStringLiteral("/scene/") + QString::fromLatin1(QUrl::toPercentEncoding(ref.id)) +
                             QStringLiteral("/stream");
    // Both providers ask the client when they are called, so headers and address are not fixed at
    // the time the plan is made.
    DownloadHeadersProvider headers = [client](const MediaVersion&) { return client->headers(); };
    DownloadUrlProvider url = [client, fallback](const MediaVersion& version) {
        const QString path = version.streamPath.value_or(fallback);
        return fileUrl(client, path);
    };
    DirectFile file = co_await originalFile(*this, ref, headers, url);
    co_return DownloadPlan{std::move(file)};
}

// Neighbours are optional to playback, so a failed request ends in an empty result and a log line.
QCoro::Task<SequenceNeighbours> RestStashMediaSource::neighbours(ItemRef ref, PlaybackSequence sequence) {
    try {
        co_return co_await findNeighbours(ref, sequence);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[StashMediaSource] Could not resolve neighbours: ") +
                                    describeException(std::current_exception());
    }
    co_return SequenceNeighbours{};
}

// Tries the recorded position first, then the pages already loaded, then a short scan from the
// start. If the scene is in none of them it is taken to have left the list.
QCoro::Task<SequenceNeighbours> RestStashMediaSource::findNeighbours(ItemRef ref, PlaybackSequence sequence) {
    const int p = stashPageSize(sequence.origin);
    // A shelf shows one page, so positions past it have no scene even if the server could list
    // more.
    const std::optional<int> limit = sequence.origin == SequenceOrigin::library ? std::nullopt : std::optional<int>(1);
    // Loaded pages by number, counted from 1. The helpers below share them by reference, which
    // holds because each helper task is awaited before this coroutine ends.
    std::map<int, std::vector<ItemSummary>> pages;

    const auto pageItems = [this, &pages, &sequence, p](int k) -> QCoro::Task<std::vector<ItemSummary>> {
        if (const auto it = pages.find(k); it != pages.end()) {
            std::vector<ItemSummary> cached = it->second;
            co_return cached;
        }
        const Page<ItemSummary> page = co_await findScenes(sequence, k, p);
        std::vector<ItemSummary> items = page.items;
        pages[k] = items;
        co_return items;
    };
    // Turns a position counted from 0 into page and offset: with 60 per page, 59 is page 1 offset
    // 59 and 60 is page 2 offset 0. Negative positions end without a request.
    const auto itemAt = [&pageItems, &limit, p](int i) -> QCoro::Task<std::optional<ItemSummary>> {
        if (i < 0) co_return std::nullopt;
        const int page = i / p + 1;
        if (limit && page > *limit) co_return std::nullopt;
        const std::vector<ItemSummary> items = co_await pageItems(page);
        const size_t at = static_cast<size_t>(i % p);
        if (at >= items.size()) co_return std::nullopt;
        co_return items[at];
    };
    const auto isCurrent = [&ref](const ItemSummary& s) { return s.ref.id == ref.id; };
    // A scene without a default version, or the current scene itself, gives no neighbour; the
    // search does not step over it to the one beyond.
    const auto neighbourAt = [&itemAt, &isCurrent](int i) -> QCoro::Task<std::optional<SequenceNeighbour>> {
        const std::optional<ItemSummary> item = co_await itemAt(i);
        if (!item || !item->defaultVersionId || isCurrent(*item)) co_return std::nullopt;
        co_return SequenceNeighbour{*item, i};
    };
    const auto around = [&neighbourAt](int i) -> QCoro::Task<SequenceNeighbours> {
        SequenceNeighbours out;
        out.previous = co_await neighbourAt(i - 1);
        out.next = co_await neighbourAt(i + 1);
        co_return out;
    };
    const auto indexIn = [&isCurrent](const std::vector<ItemSummary>& items) -> int {
        for (size_t j = 0; j < items.size(); ++j) {
            if (isCurrent(items[j])) return static_cast<int>(j);
        }
        return -1;
    };

    const int s = sequence.seqPos;
    // The results of this call and the one after next are dropped; they load the pages around s,
    // which may be two. At s = 60 with 60 per page, position 59 is on page 1 and the rest on page
    // 2.
    co_await itemAt(s - 1);
    const std::optional<ItemSummary> here = co_await itemAt(s);
    co_await itemAt(s + 1);
    if (here && isCurrent(*here)) co_return co_await around(s);

    // The list may have shifted slightly since playback began. Offset 3 on page 2 with 60 per page
    // is position 63.
    for (const auto& [k, items] : pages) {
        const int j = indexIn(items);
        if (j >= 0) co_return co_await around(j + p * (k - 1));
    }
    // For a library this bounds the search to 5 pages, 300 scenes. Pages loaded above come from
    // the map.
    const int scanLimit = sequence.origin == SequenceOrigin::library ? 5 : 1;
    for (int k = 1; k <= scanLimit; ++k) {
        const std::vector<ItemSummary> items = co_await pageItems(k);
        const int j = indexIn(items);
        if (j >= 0) co_return co_await around(j + p * (k - 1));
        // A page that is not full is the last one.
        if (static_cast<int>(items.size()) < p) break;
    }
    // With the scene gone, the one after it has moved up into its place. If it was at 4, the
    // previous is still at 3 and the next is now at 4 rather than 5.
    SequenceNeighbours moved;
    moved.previous = co_await neighbourAt(s - 1);
    moved.next = co_await neighbourAt(s);
    co_return moved;
}

}  // namespace tavro
