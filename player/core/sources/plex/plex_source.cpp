/*
 * Answers the app's library, browsing, playback-state and download calls from one Plex server. A
 * typical method builds a path and query, awaits the client's container and lets the mapping
 * functions turn its "Metadata" entries into items. The methods share the client and the library
 * kinds, which libraries() fills and browse() needs to ask for the right item type. Paging goes
 * round through plexPage(), which writes the next offset into a cursor, and offsetOf(), which
 * reads it back. File and artwork addresses are handed out without the token, which travels in
 * separate headers.
 */
#include "player/core/sources/plex/plex_source.h"

#include "player/core/sources/plex/plex_mapping.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

using Q = std::pair<QString, QString>;
// Both the page size requested for a shelf and the cap applied to what comes back.
constexpr int shelfLimit = 20;
const QString libraryIdentifier = QStringLiteral("com.plexapp.plugins.library");

// Escapes an id for use as one path segment: "a/b" becomes "a%2Fb". Unescaped, a "/" would add a
// segment and a "?" would start a query. The escaped text is pure ASCII, so Latin-1 loses nothing.
QString seg(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString metadataPath(const QString& id) {
    return QStringLiteral("/library/metadata/") + seg(id);
}

// "40" gives 40; a missing cursor, "abc" and "-5" all give 0, so an unusable cursor starts again
// at the first page.
int offsetOf(const std::optional<Cursor>& cursor) {
    if (!cursor) return 0;
    bool ok = false;
    const int offset = cursor->value.toInt(&ok);
    return ok && offset > 0 ? offset : 0;
}

// The object elements of a list member; another type than a list fails.
std::vector<Json> entries(const Json& container, const char* key) {
    std::vector<Json> out;
    const auto it = container.find(key);
    // A missing or null member counts as an empty list; servers may leave it out when there is
    // nothing to report.
    if (it == container.end() || it->is_null()) return out;
    if (!it->is_array()) throw JsonFormatError(std::string("\"") + key + "\" is not a list");
    for (const auto& element : *it) {
        if (element.is_object()) out.push_back(element);
    }
    return out;
}

// The limit counts summaries, not entries. With a limit of 20 and 25 entries of which the first 3
// have no summary, entries 4 to 23 are returned.
std::vector<ItemSummary> summaries(const SourceId& id, const std::vector<Json>& metadata, size_t limit) {
    std::vector<ItemSummary> out;
    for (const auto& element : metadata) {
        if (out.size() >= limit) break;
        if (auto summary = plexSummary(id, element)) out.push_back(std::move(*summary));
    }
    return out;
}

QCoro::Task<QString> partUrl(std::shared_ptr<RestPlexServerClient> client, MediaVersion version) {
    // A version without a path has no file to fetch directly, so this fails as unsupported before
    // the server address is requested.
    if (!version.streamPath)
        throw SourceException::ofFault(SourceFault::plexNoDirectFile, std::nullopt, SourceErrorKind::unsupported);
    const QString path = *version.streamPath;
    const QueryItems none;
    const QUrl url = co_await client->url(path, none);
    co_return url.toString(QUrl::FullyEncoded);
}

// The map sorts by name, and a name that occurs twice keeps its last value. The token is included
// when there is one.
QCoro::Task<QMap<QString, QString>> headerMap(std::shared_ptr<RestPlexServerClient> client) {
    const QueryItems items = co_await client->headers();
    QMap<QString, QString> out;
    for (const auto& [name, value] : items) out.insert(name, value);
    co_return out;
}

}  // namespace

Page<ItemSummary> plexPage(const SourceId& sourceId, const Json& container, int offset) {
    Page<ItemSummary> page;
    const std::vector<Json> metadata = entries(container, "Metadata");
    page.items = summaries(sourceId, metadata, metadata.size());
    const auto total = jsonInt(container, "totalSize");
    const auto size = jsonInt(container, "size");
    // The next offset advances by what the server says it sent, not by page.items, which is
    // shorter when entries were skipped. Counting the items instead would request some entries
    // twice.
    const qint64 count = size.value_or(static_cast<qint64>(metadata.size()));
    if (total && *total >= 0 && *total <= std::numeric_limits<int>::max()) page.total = static_cast<int>(*total);
    // With offset 200, size 200 and a total of 450 the next cursor is "400"; there, size 50
    // reaches 450 and the paging ends. A page with a count of 0 gets no cursor, since it would
    // point at the same offset again. Without a total there is no further page either.
    if (total && count >= 1 && offset + count < *total) page.nextCursor = Cursor{QString::number(offset + count)};
    return page;
}

RestPlexMediaSource::RestPlexMediaSource(Source source, std::shared_ptr<RestPlexServerClient> client)
    : source_(std::move(source)), client_(std::move(client)) {}

SourceCapabilities RestPlexMediaSource::capabilities() const {
    return constantCapabilities(SourceKind::plex);
}

QCoro::Task<ConnectionCheckResult> RestPlexMediaSource::checkConnection(bool refetch) {
    const auto connection = client_->connection();
    try {
        co_await connection->refresh(refetch);
    } catch (...) {
        // A failed refresh is logged and not passed on: the result says that the check has run,
        // not that the server was reached.
        qWarning().noquote() << QStringLiteral("[plex] Connection check failed: ") +
                                    describeException(std::current_exception());
    }
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<std::vector<Library>> RestPlexMediaSource::libraries() {
    // Client, kinds and id are copied before the wait, and no member is read after it, so the
    // coroutine does not depend on the source object while the request is under way.
    const auto client = client_;
    const auto kinds = libraryKinds_;
    const SourceId id = source_.id();
    const QueryItems none;
    const Json container = co_await client->container(QStringLiteral("/library/sections"), none);
    std::vector<Library> out;
    // Built aside and stored as a whole after the last entry, so a failed request or a malformed
    // list leaves the earlier kinds in place.
    QHash<QString, LibraryKind> fresh;
    for (const auto& directory : entries(container, "Directory")) {
        if (auto library = plexLibrary(id, directory)) {
            fresh.insert(library->ref.id, library->kind);
            out.push_back(std::move(*library));
        }
    }
    *kinds = fresh;
    co_return out;
}

QCoro::Task<Page<ItemSummary>> RestPlexMediaSource::browse(LibraryRef library, BrowseQuery query,
                                                           std::optional<Cursor> cursor) {
    const auto client = client_;
    const auto kinds = libraryKinds_;
    const SourceId id = source_.id();
    // The kinds are loaded on the first browse if libraries() has not run yet. The lookup below
    // relies on it: libraries() either sets the map or throws.
    if (!kinds->has_value()) co_await libraries();
    const std::optional<LibraryKind> kind =
        (*kinds)->contains(library.id) ? std::optional<LibraryKind>((*kinds)->value(library.id)) : std::nullopt;

    const auto& options = plexSortOptions();
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&query](const SortOption& o) { return query.sortId && o.id == *query.sortId; });
    // No sort id, or one that is not offered, falls back to the first option, so the option list
    // must not be empty.
    const SortOption& sort = option != options.end() ? *option : options.front();
    const bool descending = query.descending.value_or(sort.descendingByDefault);
    const int offset = offsetOf(cursor);

    QueryItems q;
    // A library missing from the map has no kind and is asked for like one that does not hold
    // shows.
    q.emplace_back(QStringLiteral("type"), kind == LibraryKind::shows ? QStringLiteral("2") : QStringLiteral("1"));
    q.emplace_back(QStringLiteral("sort"), sort.id + (descending ? QStringLiteral(":desc") : QStringLiteral(":asc")));
    if (query.filterIds.count(QStringLiteral("unwatched"))) q.emplace_back(QStringLiteral("unwatched"), QStringLiteral("1"));
    q.emplace_back(QStringLiteral("X-Plex-Container-Start"), QString::number(offset));
    q.emplace_back(QStringLiteral("X-Plex-Container-Size"), QString::number(query.pageSize));
    const Json container =
        co_await client->container(QStringLiteral("/library/sections/") + seg(library.id) + QStringLiteral("/all"), q);
    // Must get the same offset that was sent as the container start, as the next cursor is counted
    // from it.
    co_return plexPage(id, container, offset);
}

QCoro::Task<Page<ItemSummary>> RestPlexMediaSource::children(ItemRef ref, std::optional<Cursor> cursor) {
    const auto client = client_;
    const SourceId id = source_.id();
    const int offset = offsetOf(cursor);
    // The page size is fixed here, so a parent with 450 children takes three requests, starting at
    // 0, 200 and 400.
    const QueryItems q{Q{QStringLiteral("X-Plex-Container-Start"), QString::number(offset)},
                       Q{QStringLiteral("X-Plex-Container-Size"), QStringLiteral("200")}};
    const Json container = co_await client->container(metadataPath(ref.id) + QStringLiteral("/children"), q);
    co_return plexPage(id, container, offset);
}

QCoro::Task<ItemDetail> RestPlexMediaSource::item(ItemRef ref) {
    const auto client = client_;
    const SourceId id = source_.id();
    const QueryItems none;
    const Json container = co_await client->container(metadataPath(ref.id), none);
    const auto metadata = container.find("Metadata");
    // A missing, null or empty list means that the item does not exist, while another type than a
    // list is a malformed answer. entries() does not fit here: it would skip a first element that
    // is not an object and return the one after it.
    if (metadata == container.end() || metadata->is_null()) throw SourceException(SourceErrorKind::notFound);
    if (!metadata->is_array()) throw JsonFormatError("\"Metadata\" is not a list");
    if (metadata->empty() || !(*metadata)[0].is_object()) throw SourceException(SourceErrorKind::notFound);
    co_return plexDetail(id, (*metadata)[0]);
}

QCoro::Task<std::optional<ArtworkRequest>> RestPlexMediaSource::artwork(ArtworkRef ref, int width) {
    const auto client = client_;
    const SourceId id = source_.id();
    const QString size = QString::number(width);
    // The artwork reference travels as a query value, not as the request path, so it need not
    // start with "/" as plexResolve() demands of a path. Width and height are equal, which asks
    // for a square box.
    const QueryItems q{Q{QStringLiteral("url"), ref.value}, Q{QStringLiteral("width"), size},
                       Q{QStringLiteral("height"), size}, Q{QStringLiteral("minSize"), QStringLiteral("1")},
                       Q{QStringLiteral("upscale"), QStringLiteral("1")}};
    const QUrl url = co_await client->url(QStringLiteral("/photo/:/transcode"), q);
    const std::optional<QString> token = co_await client->token();
    QMap<QString, QString> headers;
    if (token) headers.insert(QStringLiteral("X-Plex-Token"), *token);
    // The cache key is made from source, artwork and width, not from the URL, so a new server
    // address or token does not by itself change it.
    co_return ArtworkRequest{url.toString(QUrl::FullyEncoded), headers, ArtworkRequest::cacheKeyFor(id, ref, width)};
}

void RestPlexMediaSource::dispose() {
    client_->connection()->dispose();
}

QCoro::Task<std::vector<ItemSummary>> RestPlexMediaSource::shelf(QString path, QueryItems query) {
    const auto client = client_;
    const SourceId id = source_.id();
    const Json container = co_await client->container(path, query);
    // Capped here as well, so a server that ignores the requested size cannot lengthen the shelf.
    co_return summaries(id, entries(container, "Metadata"), shelfLimit);
}

QCoro::Task<std::vector<ItemSummary>> RestPlexMediaSource::continueWatching() {
    const QueryItems q{Q{QStringLiteral("X-Plex-Container-Start"), QStringLiteral("0")},
                       Q{QStringLiteral("X-Plex-Container-Size"), QString::number(shelfLimit)}};
    return shelf(QStringLiteral("/hubs/continueWatching/items"), q);
}

QCoro::Task<void> RestPlexMediaSource::removeFromContinueWatching(ItemRef ref) {
    const auto client = client_;
    const QueryItems q{Q{QStringLiteral("ratingKey"), ref.id}};
    co_await client->put(QStringLiteral("/actions/removeFromContinueWatching"), q);
}

bool RestPlexMediaSource::canRemoveFromContinueWatching(const ItemSummary& item) const {
    // Tests for presence, not size: a recorded progress of 0 counts too.
    return item.userState.progressSeconds.has_value();
}

QCoro::Task<std::vector<ItemSummary>> RestPlexMediaSource::recentlyAdded() {
    const QueryItems q{Q{QStringLiteral("X-Plex-Container-Start"), QStringLiteral("0")},
                       Q{QStringLiteral("X-Plex-Container-Size"), QString::number(shelfLimit)}};
    return shelf(QStringLiteral("/library/recentlyAdded"), q);
}

QCoro::Task<std::vector<ItemSummary>> RestPlexMediaSource::search(QString query) {
    const auto client = client_;
    const SourceId id = source_.id();
    // The limit is only passed to the server. Results of all hubs are joined in the server's
    // order, without a cap or removal of duplicates here, so the list can hold more than 20 items.
    const QueryItems q{Q{QStringLiteral("query"), query}, Q{QStringLiteral("limit"), QStringLiteral("20")}};
    const Json container = co_await client->container(QStringLiteral("/hubs/search"), q);
    std::vector<ItemSummary> out;
    for (const auto& hub : entries(container, "Hub")) {
        const std::vector<Json> metadata = entries(hub, "Metadata");
        for (auto& summary : summaries(id, metadata, metadata.size())) out.push_back(std::move(summary));
    }
    co_return out;
}

QCoro::Task<void> RestPlexMediaSource::setWatched(ItemRef ref, bool watched) {
    const auto client = client_;
    const QueryItems q{Q{QStringLiteral("identifier"), libraryIdentifier}, Q{QStringLiteral("key"), ref.id}};
    // ping() ignores the body, so the answer to either call need not be JSON.
    co_await client->ping(watched ? QStringLiteral("/:/scrobble") : QStringLiteral("/:/unscrobble"), q);
}

QCoro::Task<void> RestPlexMediaSource::pushProgress(ItemRef ref, int durationSeconds, int positionSeconds,
                                                    bool finished) {
    const auto client = client_;
    // The key is a query value and gets its escaping when the query is encoded; metadataPath()
    // would escape the id a second time. Times are sent in milliseconds, so 90 s becomes 90000,
    // and are widened first because an int would overflow from 2,147,484 s on.
    const QueryItems timeline{Q{QStringLiteral("ratingKey"), ref.id},
                              Q{QStringLiteral("key"), QStringLiteral("/library/metadata/") + ref.id},
                              Q{QStringLiteral("state"), QStringLiteral("stopped")},
                              Q{QStringLiteral("time"), QString::number(qint64(positionSeconds) * 1000)},
                              Q{QStringLiteral("duration"), QString::number(qint64(durationSeconds) * 1000)}};
    co_await client->ping(QStringLiteral("/:/timeline"), timeline);
    // The position is reported first. If that request fails, the exception leaves here and a
    // finished item is not marked as watched.
    if (!finished) co_return;
    const QueryItems scrobble{Q{QStringLiteral("identifier"), libraryIdentifier}, Q{QStringLiteral("key"), ref.id}};
    co_await client->ping(QStringLiteral("/:/scrobble"), scrobble);
}

QCoro::Task<std::optional<ItemSummary>> RestPlexMediaSource::nextUp(ItemRef show) {
    const auto client = client_;
    const SourceId id = source_.id();
    const QueryItems q{Q{QStringLiteral("includeOnDeck"), QStringLiteral("1")}};
    const Json container = co_await client->container(metadataPath(show.id), q);
    const std::vector<Json> metadata = entries(container, "Metadata");
    if (metadata.empty()) co_return std::nullopt;
    const auto onDeck = metadata.front().find("OnDeck");
    if (onDeck == metadata.front().end() || !onDeck->is_object()) co_return std::nullopt;
    // Servers answer the next episode as one object or as a list of one.
    const auto next = onDeck->find("Metadata");
    // Has to come before entries(), which throws on a "Metadata" that is a single object.
    if (next != onDeck->end() && next->is_object()) co_return plexSummary(id, *next);
    const std::vector<Json> listed = entries(*onDeck, "Metadata");
    if (listed.empty()) co_return std::nullopt;
    co_return plexSummary(id, listed.front());
}

QCoro::Task<std::vector<ItemSummary>> RestPlexMediaSource::similar(ItemRef ref) {
    const QueryItems q{Q{QStringLiteral("count"), QStringLiteral("20")}};
    try {
        // Awaited inside the try so that the handler sees the failure. Not found is answered with
        // an empty list; other kinds are passed on.
        co_return co_await shelf(metadataPath(ref.id) + QStringLiteral("/similar"), q);
    } catch (const SourceException& failure) {
        if (failure.kind() != SourceErrorKind::notFound) throw;
    }
    co_return std::vector<ItemSummary>{};
}

QCoro::Task<std::vector<MediaSegment>> RestPlexMediaSource::skipSegments(ItemRef ref) {
    const auto client = client_;
    const QueryItems q{Q{QStringLiteral("includeMarkers"), QStringLiteral("1")}};
    const Json container = co_await client->container(metadataPath(ref.id), q);
    const std::vector<Json> metadata = entries(container, "Metadata");
    // No entry means no segments, not an error, unlike in item().
    if (metadata.empty()) co_return std::vector<MediaSegment>{};
    co_return plexSegments(metadata.front());
}

QCoro::Task<std::vector<DownloadOption>> RestPlexMediaSource::downloadOptions(ItemRef ref) {
    co_return co_await originalOptions(*this, ref);
}

QCoro::Task<DownloadPlan> RestPlexMediaSource::resolve(ItemRef ref, std::optional<QString>) {
    const auto client = client_;
    // Both callbacks capture the client by value, so they still work after this coroutine has
    // ended. Each call asks the client again, so a file fetched later gets the address and token
    // current at that time.
    DownloadHeadersProvider headers = [client](const MediaVersion&) { return headerMap(client); };
    DownloadUrlProvider url = [client](const MediaVersion& version) { return partUrl(client, version); };
    DirectFile file = co_await originalFile(*this, ref, headers, url);
    co_return DownloadPlan{std::move(file)};
}

}  // namespace tavro
