/*
 * Serves a Jellyfin user's libraries, items, home rows, marks and downloads by sending REST
 * requests through one shared client and mapping the JSON answers. A typical call copies the
 * client and source id into locals, builds a query that starts with the user id, awaits the answer
 * and drops the entries the mapping rejects. Paged lists pass through jellyfinPage, whose cursor
 * is a plain start index that startOf reads back on the next call. browse() needs the library
 * kinds that libraries() stores, and it fetches them itself when they are not known yet.
 */
#include "player/core/sources/jellyfin/jellyfin_source.h"

#include "player/core/sources/jellyfin/jellyfin_mapping.h"
#include "player/domain/json_fields.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace tavro {

namespace {

// Sent as one comma-separated value by browse() and the home rows; children() and search() do not
// send it.
const QString imageTypes = QStringLiteral("Primary,Backdrop,Thumb");
// Used both as the "Limit" of a request and, in continueWatching() and recentlyAdded(), as a cap
// on the mapped result.
constexpr int homeRowLimit = 20;
// The page size for children() only; browse() takes its size from the query.
constexpr int childPageSize = 200;

using Q = std::pair<QString, QString>;

// Encodes an id for use as one path segment. A "/" in the id becomes "%2F", so it cannot split the
// path, and a "?" cannot start a query. Ids that go into a query are handed to the client
// unencoded.
QString seg(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Reads the start index back from a cursor that jellyfinPage wrote. A missing, negative,
// non-numeric or overflowing value counts as the first page: "120" gives 120, while "junk" and
// "-5" give 0.
int startOf(const std::optional<Cursor>& cursor) {
    if (!cursor) return 0;
    bool ok = false;
    const int start = cursor->value.toInt(&ok);
    return ok && start > 0 ? start : 0;
}

// Returns copies, so the result does not depend on the lifetime of `answer`. A missing or null
// "Items" is an empty list, but any other type is a format error, so a malformed answer is not
// mistaken for an empty library.
std::vector<Json> objectItems(const Json& answer) {
    std::vector<Json> out;
    if (!answer.is_object()) return out;
    const auto it = answer.find("Items");
    if (it == answer.end() || it->is_null()) return out;
    if (!it->is_array()) throw JsonFormatError("\"Items\" is not a list");
    for (const auto& element : *it) {
        if (element.is_object()) out.push_back(element);
    }
    return out;
}

// The parameters are taken by value because a coroutine keeps only its own copies across the
// await; references to the caller's strings could be gone by the time it resumes.
QCoro::Task<QString> downloadUrl(std::shared_ptr<RestJellyfinClient> client, QString itemId, QString versionId) {
    // "static" asks for the file as it is stored, without transcoding, and "mediaSourceId" picks
    // the version when an item has several.
    const QueryItems q{Q{QStringLiteral("static"), QStringLiteral("true")}, Q{QStringLiteral("mediaSourceId"), versionId}};
    const QString path = QStringLiteral("/Videos/") + seg(itemId) + QStringLiteral("/stream");
    const QUrl url = co_await client->url(path, q);
    co_return url.toString(QUrl::FullyEncoded);
}

}  // namespace

// All three play methods are enabled in the request, so that the choice is left to the per-source
// support flags that jellyfinPlaybackInfoFromJson reads from the answer.
Json jellyfinPlaybackInfoBody(const Json& deviceProfile, const QString& mediaSourceId) {
    Json body = Json::object();
    body["DeviceProfile"] = deviceProfile;
    body["MediaSourceId"] = mediaSourceId.toStdString();
    body["AutoOpenLiveStream"] = false;
    body["EnableDirectPlay"] = true;
    body["EnableDirectStream"] = true;
    body["EnableTranscoding"] = true;
    return body;
}

JellyfinPlaybackInfo jellyfinPlaybackInfoFromJson(const Json& answer) {
    JellyfinPlaybackInfo info;
    if (!answer.is_object()) return info;
    // Checked before anything else is read, so a refusal is thrown even when the answer also
    // carries sources.
    if (const auto code = jsonText(answer, "ErrorCode")) throw jellyfinRefusal(*code);
    info.playSessionId = jsonText(answer, "PlaySessionId").value_or(QString());
    const auto sources = answer.find("MediaSources");
    if (sources == answer.end() || !sources->is_array()) return info;
    for (const auto& source : *sources) {
        const auto id = jsonText(source, "Id");
        // The id is the key of the map, so a source without one cannot be stored. If two sources
        // share an id, the later one replaces the earlier.
        if (!id) continue;
        // Only a definite true counts as support; a flag missing from the answer reads as not
        // supported.
        info.sources[*id] = JellyfinSourceSupport{jsonBool(source, "SupportsDirectPlay") == true,
                                                  jsonBool(source, "SupportsDirectStream") == true,
                                                  jsonBool(source, "SupportsTranscoding") == true};
    }
    return info;
}

// Entries that are not objects, or that the mapping rejects, are left out of the page but still
// counted. With start 120, 60 raw entries and 58 mapped ones out of 200, the next cursor is "180";
// advancing by 58 would fetch two entries again.
Page<ItemSummary> jellyfinPage(const SourceId& sourceId, const Json& answer, int start) {
    Page<ItemSummary> page;
    int count = 0;
    if (answer.is_object()) {
        const auto items = answer.find("Items");
        if (items != answer.end() && !items->is_null()) {
            if (!items->is_array()) throw JsonFormatError("\"Items\" is not a list");
            count = static_cast<int>(items->size());
            for (const auto& element : *items) {
                if (!element.is_object()) continue;
                if (auto summary = jellyfinSummary(sourceId, element)) page.items.push_back(std::move(*summary));
            }
        }
    }
    const auto total = jsonInt(answer, "TotalRecordCount");
    // The range check comes before the narrowing cast. A negative or too large total is treated as
    // unknown, and without a total there is no next cursor.
    if (total && *total >= 0 && *total <= std::numeric_limits<int>::max()) page.total = static_cast<int>(*total);
    // An empty page ends the paging even if the total claims more, because a cursor with the same
    // start would make the caller loop. A last page ends it too: start 180 with 20 entries of 200
    // gives 200 < 200, which is false.
    if (page.total && count > 0 && start + count < *page.total)
        page.nextCursor = Cursor{QString::number(start + count)};
    return page;
}

RestJellyfinMediaSource::RestJellyfinMediaSource(Source source, std::shared_ptr<RestJellyfinClient> client)
    : source_(std::move(source)), client_(std::move(client)) {}

// Depends on the source kind alone, so it sends no request and does not vary with the server or
// the user.
SourceCapabilities RestJellyfinMediaSource::capabilities() const {
    return constantCapabilities(SourceKind::jellyfin);
}

// Callers append their own parameters to this, so the user id comes first in the query. The tests
// compare whole query strings and therefore depend on that order.
QueryItems RestJellyfinMediaSource::userQuery() const {
    return {Q{QStringLiteral("userId"), client_->userId()}};
}

// Keeps the server's order and silently leaves out entries that jellyfinSummary cannot map. The
// result can thus be shorter than the requested limit.
std::vector<ItemSummary> RestJellyfinMediaSource::summaries(const Json& answer) const {
    std::vector<ItemSummary> out;
    for (const auto& element : objectItems(answer)) {
        if (auto summary = jellyfinSummary(source_.id(), element)) out.push_back(std::move(*summary));
    }
    return out;
}

// Never reports a failed refresh through its result or by throwing. The failure is only logged,
// and callers learn the outcome from the connection's status, which statusListenable() exposes.
QCoro::Task<ConnectionCheckResult> RestJellyfinMediaSource::checkConnection(bool refetch) {
    const auto connection = client_->connection();
    try {
        co_await connection->refresh(refetch);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[jellyfin] Connection check failed: ") +
                                    describeException(std::current_exception());
    }
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<std::vector<Library>> RestJellyfinMediaSource::libraries() {
    const auto client = client_;
    const auto kinds = libraryKinds_;
    const SourceId id = source_.id();
    const Json answer = co_await client->get(QStringLiteral("/UserViews"), userQuery());
    std::vector<Library> out;
    for (const auto& view : objectItems(answer)) {
        if (auto library = jellyfinLibrary(id, view)) out.push_back(std::move(*library));
    }
    // The whole hash is replaced rather than added to, so a library that is gone from the server
    // also loses its stored kind. Views that did not map to a library are not recorded.
    QHash<QString, LibraryKind> fresh;
    for (const auto& library : out) fresh.insert(library.ref.id, library.kind);
    *kinds = fresh;
    // Reached only after a successful answer. If the request throws, the flag stays as it was, and
    // a browse() that found it false will try the listing again.
    kindsKnown_ = true;
    co_return out;
}

QCoro::Task<Page<ItemSummary>> RestJellyfinMediaSource::browse(LibraryRef library, BrowseQuery query,
                                                               std::optional<Cursor> cursor) {
    const auto client = client_;
    const auto kinds = libraryKinds_;
    const SourceId id = source_.id();
    // libraries() assigns into the same shared hash that `kinds` points to, so the lookup below
    // sees the new entries. If the listing fails, the browse fails with it.
    if (!kindsKnown_) co_await libraries();
    // An id that the listing did not contain falls back to videos, the widest set of item types
    // below.
    const LibraryKind kind = kinds->value(library.id, LibraryKind::videos);

    const auto& options = jellyfinSortOptions();
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&query](const SortOption& o) { return query.sortId && o.id == *query.sortId; });
    // An unknown or missing sort id becomes a sort by name, so only ids from the known options
    // reach the server.
    const QString sortId = option != options.end() ? option->id : QStringLiteral("SortName");
    // An explicit direction in the query wins, and the option's default applies only without one.
    // "DateCreated" with no direction is sent as Descending, and an unknown sort as Ascending.
    const bool descending = query.descending.value_or(option != options.end() && option->descendingByDefault);
    QStringList filters;
    for (const auto& filter : query.filterIds) {
        // Only these two ids are passed on and others are dropped without an error. {"IsFavorite",
        // "IsUnplayed"} becomes "Filters=IsUnplayed", and {"IsFavorite"} alone sends no "Filters"
        // at all.
        if (filter == u"IsUnplayed" || filter == u"IsResumable") filters << filter;
    }
    const int start = startOf(cursor);

    QueryItems q = userQuery();
    q.emplace_back(QStringLiteral("ParentId"), library.id);
    q.emplace_back(QStringLiteral("IncludeItemTypes"), kind == LibraryKind::movies  ? QStringLiteral("Movie")
                                                       : kind == LibraryKind::shows ? QStringLiteral("Series")
                                                                                    : QStringLiteral("Video,Movie,Episode,MusicVideo"));
    q.emplace_back(QStringLiteral("Recursive"), QStringLiteral("true"));
    q.emplace_back(QStringLiteral("StartIndex"), QString::number(start));
    q.emplace_back(QStringLiteral("Limit"), QString::number(query.pageSize));
    // The name is added as a second key so that entries with equal values keep a stable order
    // between pages. A sort by name does not need it twice.
    q.emplace_back(QStringLiteral("SortBy"), sortId == u"SortName" ? sortId : sortId + QStringLiteral(",SortName"));
    q.emplace_back(QStringLiteral("SortOrder"), descending ? QStringLiteral("Descending") : QStringLiteral("Ascending"));
    if (!filters.isEmpty()) q.emplace_back(QStringLiteral("Filters"), filters.join(u','));
    q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ChildCount,SortName,DateCreated,ProviderIds"));
    q.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);
    const Json answer = co_await client->get(QStringLiteral("/Items"), q);
    // The same start that was sent as "StartIndex" goes in here, since the next cursor is counted
    // from it.
    co_return jellyfinPage(id, answer, start);
}

QCoro::Task<ItemDetail> RestJellyfinMediaSource::item(ItemRef ref) {
    const auto client = client_;
    const SourceId id = source_.id();
    const Json answer = co_await client->get(QStringLiteral("/Items/") + seg(ref.id), userQuery());
    auto detail = jellyfinDetail(id, answer);
    // An answer that arrives but cannot be mapped to a detail is reported the same way as an item
    // the server does not have.
    if (!detail) throw SourceException(SourceErrorKind::notFound);
    co_return std::move(*detail);
}

// Seasons of a show come in one unpaged answer, while episodes and folder entries are paged by
// childPageSize. With 450 episodes the starts are 0, 200 and 400; the last page holds 50, and 450
// < 450 ends the list.
QCoro::Task<Page<ItemSummary>> RestJellyfinMediaSource::children(ItemRef ref, std::optional<Cursor> cursor) {
    const auto client = client_;
    const SourceId id = source_.id();
    const int start = startOf(cursor);
    QueryItems q = userQuery();
    switch (ref.kind) {
    case ItemKind::show: {
        // The first answer already held every season the server returned, so a later start yields
        // an empty page without a request.
        if (start >= 1) co_return Page<ItemSummary>{};
        q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ChildCount,ProviderIds"));
        const Json answer = co_await client->get(QStringLiteral("/Shows/") + seg(ref.id) + QStringLiteral("/Seasons"), q);
        Page<ItemSummary> page = jellyfinPage(id, answer, 0);
        // This request sends no start or limit, so a cursor derived from a larger total would only
        // lead to the empty page above.
        page.nextCursor.reset();
        co_return page;
    }
    case ItemKind::season:
        q.emplace_back(QStringLiteral("ParentId"), ref.id);
        q.emplace_back(QStringLiteral("IncludeItemTypes"), QStringLiteral("Episode"));
        q.emplace_back(QStringLiteral("Fields"), QStringLiteral("Overview,ProviderIds"));
        q.emplace_back(QStringLiteral("SortBy"), QStringLiteral("IndexNumber"));
        break;
    case ItemKind::folder:
        q.emplace_back(QStringLiteral("ParentId"), ref.id);
        q.emplace_back(QStringLiteral("SortBy"), QStringLiteral("SortName"));
        q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ChildCount,ProviderIds"));
        break;
    default:
        // Other kinds have no children here, and the server is not asked.
        co_return Page<ItemSummary>{};
    }
    q.emplace_back(QStringLiteral("StartIndex"), QString::number(start));
    q.emplace_back(QStringLiteral("Limit"), QString::number(childPageSize));
    const Json answer = co_await client->get(QStringLiteral("/Items"), q);
    co_return jellyfinPage(id, answer, start);
}

// `ref.value` is a server path that may already carry a query, such as "?tag=ab"; the width and
// quality are added to it. The width is also part of the cache key, so the same picture at two
// sizes is cached twice.
QCoro::Task<std::optional<ArtworkRequest>> RestJellyfinMediaSource::artwork(ArtworkRef ref, int width) {
    const auto client = client_;
    const SourceId id = source_.id();
    const QueryItems q{Q{QStringLiteral("fillWidth"), QString::number(width)}, Q{QStringLiteral("quality"), QStringLiteral("90")}};
    const QUrl url = co_await client->url(ref.value, q);
    const QMap<QString, QString> headers = co_await client->headers();
    co_return ArtworkRequest{url.toString(QUrl::FullyEncoded), headers, ArtworkRequest::cacheKeyFor(id, ref, width)};
}

// The connection is reached through the shared client, so whoever holds the pointer from client()
// is affected as well.
void RestJellyfinMediaSource::dispose() {
    client_->connection()->dispose();
}

// The user id travels in the query, not in the body. A refusal in the answer surfaces as the
// exception thrown by jellyfinPlaybackInfoFromJson.
QCoro::Task<JellyfinPlaybackInfo> RestJellyfinMediaSource::playbackInfo(QString itemId, Json deviceProfile,
                                                                        QString mediaSourceId) {
    const auto client = client_;
    const std::optional<Json> body = jellyfinPlaybackInfoBody(deviceProfile, mediaSourceId);
    const QString path = QStringLiteral("/Items/") + seg(itemId) + QStringLiteral("/PlaybackInfo");
    const Json answer = co_await client->post(path, body, userQuery());
    co_return jellyfinPlaybackInfoFromJson(answer);
}

// Joins started items with the next episodes of other shows, started ones first. The client and id
// are copied before the first await, and nothing after it reads a member of the source.
QCoro::Task<std::vector<ItemSummary>> RestJellyfinMediaSource::continueWatching() {
    const auto client = client_;
    const SourceId id = source_.id();
    QueryItems resumeQuery = userQuery();
    resumeQuery.emplace_back(QStringLiteral("MediaTypes"), QStringLiteral("Video"));
    resumeQuery.emplace_back(QStringLiteral("Limit"), QString::number(homeRowLimit));
    resumeQuery.emplace_back(QStringLiteral("Fields"), QStringLiteral("ProviderIds"));
    resumeQuery.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);
    QueryItems nextQuery = userQuery();
    nextQuery.emplace_back(QStringLiteral("Limit"), QString::number(homeRowLimit));
    // Keeps partly watched episodes out of this list, since the resume request already returns
    // them.
    nextQuery.emplace_back(QStringLiteral("enableResumable"), QStringLiteral("false"));
    nextQuery.emplace_back(QStringLiteral("enableRewatching"), QStringLiteral("false"));
    nextQuery.emplace_back(QStringLiteral("Fields"), QStringLiteral("ProviderIds"));
    nextQuery.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);

    // Both requests go out at once; each is awaited to its end before a
    // failure is passed on.
    auto resumeTask = client->get(QStringLiteral("/UserItems/Resume"), resumeQuery);
    auto nextTask = client->get(QStringLiteral("/Shows/NextUp"), nextQuery);
    std::exception_ptr failure;
    Json resume, next;
    try {
        resume = co_await std::move(resumeTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        next = co_await std::move(nextTask);
    } catch (...) {
        // When both requests fail, the failure of the resume request is the one passed on and this
        // one is dropped.
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);

    const std::vector<Json> resumed = objectItems(resume);
    QSet<QString> resumedSeries;
    for (const auto& element : resumed) {
        if (const auto series = jsonText(element, "SeriesId")) resumedSeries.insert(*series);
    }
    std::vector<Json> ordered = resumed;
    for (const auto& element : objectItems(next)) {
        const auto series = jsonText(element, "SeriesId");
        // A show with a started episode is listed once. With e2 of s1 and movie m1 resumed, and e3
        // of s1 and e9 of s2 next, the row is e2, m1, e9. An entry without a series id is always
        // kept.
        if (series && resumedSeries.contains(*series)) continue;
        ordered.push_back(element);
    }
    std::vector<ItemSummary> out;
    for (const auto& element : ordered) {
        // The two lists may hold 40 entries together. The cap counts mapped entries, so one that
        // cannot be mapped does not use up a place.
        if (out.size() >= static_cast<size_t>(homeRowLimit)) break;
        if (auto summary = jellyfinSummary(id, element)) out.push_back(std::move(*summary));
    }
    co_return out;
}

// Clears the stored position and does not mark the item as watched.
QCoro::Task<void> RestJellyfinMediaSource::removeFromContinueWatching(ItemRef ref) {
    const auto client = client_;
    const std::optional<Json> body = Json{{"PlaybackPositionTicks", 0}};
    co_await client->post(QStringLiteral("/UserItems/") + seg(ref.id) + QStringLiteral("/UserData"), body, userQuery());
}

// Removal works by resetting the position, so an entry without progress, such as a next episode
// that was not started, has nothing to reset.
bool RestJellyfinMediaSource::canRemoveFromContinueWatching(const ItemSummary& item) const {
    return item.userState.progressSeconds.has_value();
}

QCoro::Task<std::vector<ItemSummary>> RestJellyfinMediaSource::recentlyAdded() {
    const auto client = client_;
    const SourceId id = source_.id();
    QueryItems q = userQuery();
    q.emplace_back(QStringLiteral("Limit"), QString::number(homeRowLimit));
    q.emplace_back(QStringLiteral("Fields"), QStringLiteral("DateCreated,DateLastMediaAdded,ProviderIds"));
    q.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);
    // This answer is read as a bare list of entries, not as an object with "Items", hence the
    // separate client call.
    const std::vector<Json> answer = co_await client->getList(q);
    std::vector<ItemSummary> out;
    for (const auto& element : answer) {
        if (out.size() >= static_cast<size_t>(homeRowLimit)) break;
        if (auto summary = jellyfinSummary(id, element)) out.push_back(std::move(*summary));
    }
    co_return out;
}

// Returns a single list of at most 50 requested matches; there is no cursor to fetch more.
QCoro::Task<std::vector<ItemSummary>> RestJellyfinMediaSource::search(QString query) {
    const auto client = client_;
    QueryItems q = userQuery();
    q.emplace_back(QStringLiteral("searchTerm"), query);
    q.emplace_back(QStringLiteral("Recursive"), QStringLiteral("true"));
    q.emplace_back(QStringLiteral("IncludeItemTypes"), QStringLiteral("Movie,Series,Episode,Video"));
    q.emplace_back(QStringLiteral("Limit"), QStringLiteral("50"));
    q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ProviderIds"));
    const Json answer = co_await client->get(QStringLiteral("/Items"), q);
    co_return summaries(answer);
}

// One path serves both directions: POST sets the mark and DELETE removes it. Neither sends a body.
QCoro::Task<void> RestJellyfinMediaSource::setWatched(ItemRef ref, bool watched) {
    const auto client = client_;
    const QByteArray method = watched ? QByteArray("POST") : QByteArray("DELETE");
    const std::optional<Json> none;
    co_await client->sendRaw(method, QStringLiteral("/UserPlayedItems/") + seg(ref.id), userQuery(), none);
}

QCoro::Task<void> RestJellyfinMediaSource::setFavorite(ItemRef ref, bool favorite) {
    const auto client = client_;
    const QByteArray method = favorite ? QByteArray("POST") : QByteArray("DELETE");
    const std::optional<Json> none;
    co_await client->sendRaw(method, QStringLiteral("/UserFavoriteItems/") + seg(ref.id), userQuery(), none);
}

// Reports the stop position first and then, for a finished item, marks it as played. If the report
// throws, the mark is not sent. The duration is not used.
QCoro::Task<void> RestJellyfinMediaSource::pushProgress(ItemRef ref, int, int positionSeconds, bool finished) {
    const auto client = client_;
    Json report = Json::object();
    report["ItemId"] = ref.id.toStdString();
    // Jellyfin counts time in ticks of 100 ns, so 95 s becomes 950,000,000. The cast must come
    // before the multiplication, because a 32-bit int would overflow from 215 s on.
    report["PositionTicks"] = static_cast<qint64>(positionSeconds) * 10'000'000;
    const std::optional<Json> body = report;
    const QueryItems noQuery;
    co_await client->post(QStringLiteral("/Sessions/Playing/Stopped"), body, noQuery);
    if (!finished) co_return;
    const std::optional<Json> none;
    co_await client->post(QStringLiteral("/UserPlayedItems/") + seg(ref.id), none, userQuery());
}

QCoro::Task<std::optional<ItemSummary>> RestJellyfinMediaSource::nextUp(ItemRef show) {
    const auto client = client_;
    const SourceId id = source_.id();
    QueryItems q = userQuery();
    q.emplace_back(QStringLiteral("seriesId"), show.id);
    q.emplace_back(QStringLiteral("Limit"), QStringLiteral("1"));
    q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ProviderIds"));
    q.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);
    const Json answer = co_await client->get(QStringLiteral("/Shows/NextUp"), q);
    const Page<ItemSummary> page = jellyfinPage(id, answer, 0);
    // Empty both when the show has no next episode and when the one returned could not be mapped.
    if (page.items.empty()) co_return std::nullopt;
    co_return page.items.front();
}

QCoro::Task<std::vector<ItemSummary>> RestJellyfinMediaSource::similar(ItemRef ref) {
    const auto client = client_;
    QueryItems q = userQuery();
    q.emplace_back(QStringLiteral("Limit"), QString::number(homeRowLimit));
    q.emplace_back(QStringLiteral("Fields"), QStringLiteral("ProviderIds"));
    q.emplace_back(QStringLiteral("EnableImageTypes"), imageTypes);
    const Json answer = co_await client->get(QStringLiteral("/Items/") + seg(ref.id) + QStringLiteral("/Similar"), q);
    co_return summaries(answer);
}

QCoro::Task<std::vector<MediaSegment>> RestJellyfinMediaSource::skipSegments(ItemRef ref) {
    const auto client = client_;
    const QueryItems noQuery;
    try {
        const Json answer = co_await client->get(QStringLiteral("/MediaSegments/") + seg(ref.id), noQuery);
        co_return jellyfinSegments(answer);
    } catch (const SourceException& failure) {
        // An item the server has no segments for is a normal case and gives an empty list. Other
        // failures, such as an unreachable server, still reach the caller.
        if (failure.kind() != SourceErrorKind::notFound) throw;
    }
    co_return std::vector<MediaSegment>{};
}

QCoro::Task<std::vector<DownloadOption>> RestJellyfinMediaSource::downloadOptions(ItemRef ref) {
    co_return co_await originalOptions(*this, ref);
}

// The requested resolution is ignored, as only the original file is offered. originalFile receives
// two providers instead of fixed values, so the headers and address are asked for per version when
// it calls them.
QCoro::Task<DownloadPlan> RestJellyfinMediaSource::resolve(ItemRef ref, std::optional<QString>) {
    const auto client = client_;
    const QString itemId = ref.id;
    DownloadHeadersProvider headers = [client](const MediaVersion&) { return client->headers(); };
    // The captured client and id are copied into the coroutine's parameters, so the task does not
    // depend on this lambda or on `version` staying alive.
    DownloadUrlProvider url = [client, itemId](const MediaVersion& version) {
        return downloadUrl(client, itemId, version.id);
    };
    DirectFile file = co_await originalFile(*this, ref, headers, url);
    co_return DownloadPlan{std::move(file)};
}

}  // namespace tavro
