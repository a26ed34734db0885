/*
 * Serves one media server as a library source by turning GraphQL answers into the player's pages,
 * item details, artwork requests and file requests. Calls start from an id or reference, go
 * through _q or _payload to the shared client, and the JSON that comes back is mapped with the
 * source id so each result can be traced to this source. Artwork and job files take one of two
 * routes, chosen by the credentials: directly to the server URL, or through the local proxy when a
 * node address is set. Taking the proxy route is remembered, so that dispose() can release it.
 */
#include "player/core/sources/tavro/tavro_server_source.h"

#include "graphql_documents.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/sources/tavro/tavro_filters.h"
#include "player/core/sources/tavro/tavro_mapping.h"
#include "player/core/sources/tavro/tavro_subtitles.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"

#include <QUrl>

namespace tavro {

namespace {

// The closing slash matters: _hostedPosterFile takes everything after this prefix as the bare file
// name.
const QString kPosters = QStringLiteral("/generated/posters/");

QString withoutTrailingSlashes(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

// Gives a null Json when the data is no object or lacks the key, so lookups can be chained and the
// type checked once at the end.
Json member(const Json& data, const QString& key) {
    if (!data.is_object()) return Json();
    const auto it = data.find(key.toStdString());
    return it == data.end() ? Json() : *it;
}

}  // namespace

// A hosted path such as "/generated/posters/a.jpg" has no scheme and gives nothing here, which is
// how artwork() knows to go on to its hosted route.
std::optional<ArtworkRequest> absoluteArtworkRequest(const SourceId& sourceId, const ArtworkRef& ref, int width) {
    const QUrl url(ref.value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return ArtworkRequest{ref.value, {}, ArtworkRequest::cacheKeyFor(sourceId, ref, width)};
}

// Both the prefix and the remaining name must pass; the name is checked because it is later built
// into a proxy route.
std::optional<QString> _hostedPosterFile(const QString& path) {
    if (!path.startsWith(kPosters)) return std::nullopt;
    const QString name = path.mid(kPosters.size());
    if (!MediaRoutes::isHostedPosterName(name)) return std::nullopt;
    return name;
}

TavroServerSource::TavroServerSource(std::shared_ptr<TavroClient> client, MediaProxyGetter proxy, Source source,
                                     Clock& clock)
    : client_(std::move(client)), proxy_(std::move(proxy)), source_(std::move(source)), clock_(clock) {}

SourceCapabilities TavroServerSource::capabilities() const { return constantCapabilities(SourceKind::tavro); }

QCoro::Task<ConnectionCheckResult> TavroServerSource::checkConnection(bool refetch) {
    (void)refetch;
    // The local copy keeps the client alive while the coroutine is suspended.
    std::shared_ptr<TavroClient> client = client_;
    co_return co_await client->checkConnection();
}

// The two libraries are fixed and need no request. Their ids are the ones browse() accepts, so
// both places must change together.
QCoro::Task<std::vector<Library>> TavroServerSource::libraries() {
    const SourceId id = source_.id();
    co_return std::vector<Library>{
        Library{LibraryRef{id, QStringLiteral("movies")}, std::nullopt, LibraryKind::movies, false, tavroSortOptions(),
                tavroFilterOptions(LibraryKind::movies)},
        Library{LibraryRef{id, QStringLiteral("shows")}, std::nullopt, LibraryKind::shows, false, tavroSortOptions(),
                tavroFilterOptions(LibraryKind::shows)},
    };
}

QCoro::Task<Json> TavroServerSource::_q(const gql::GqlDocument& document, Json variables) {
    std::shared_ptr<TavroClient> client = client_;
    co_return co_await client->request(document, std::move(variables));
}

// GraphQL can answer without error and still hold null for an unknown id; anything but an object
// under the root field therefore becomes notFound.
QCoro::Task<Json> TavroServerSource::_payload(const gql::GqlDocument& document, Json variables, QString rootField) {
    const Json data = co_await _q(document, std::move(variables));
    Json root = member(data, rootField);
    if (!root.is_object()) throw SourceException(SourceErrorKind::notFound);
    co_return root;
}

QCoro::Task<Json> TavroServerSource::_show(QString showId) {
    Json variables = Json{{"id", showId.toStdString()}};
    QString root = QStringLiteral("tvShow");
    co_return co_await _payload(gql::tvShowDetailDocument(), variables, root);
}

QCoro::Task<Page<ItemSummary>> TavroServerSource::browse(LibraryRef library, BrowseQuery query,
                                                         std::optional<Cursor> cursor) {
    // Holds the source until the coroutine ends, since source_ is read again after the request.
    auto self = shared_from_this();
    if (library.id != u"movies" && library.id != u"shows") throw SourceException(SourceErrorKind::notFound);
    const bool films = library.id == u"movies";
    const BrowsePlan plan = tavroBrowsePlan(cursor, films, query);
    // A plan with a fallback document is a flat listing paged by offset; one without is a
    // connection paged by the server's own cursor.
    if (plan.fallbackDocument) {
        co_return co_await _flatPage(*plan.document, *plan.fallbackDocument, plan.rootField, plan.variables, cursor,
                                     query.pageSize);
    }
    const Json data = co_await _q(*plan.document, plan.variables);
    Json connection = member(data, plan.rootField);
    // A missing connection gives an empty page rather than an error.
    if (!connection.is_object()) connection = Json::object();
    Page<ItemSummary> page;
    const SourceId id = source_.id();
    for (const Json& edge : _maps(member(connection, QStringLiteral("edges")))) {
        const Json node = member(edge, QStringLiteral("node"));
        if (!node.is_object()) continue;
        page.items.push_back(films ? movieSummary(id, node) : showSummary(id, node));
    }
    Json pageInfo = member(connection, QStringLiteral("pageInfo"));
    if (!pageInfo.is_object()) pageInfo = Json::object();
    const Json total = member(connection, QStringLiteral("totalCount"));
    // The range is checked before narrowing to int; a negative or too large total is left unset.
    if (total.is_number_integer() && total.get<qint64>() >= 0 && total.get<qint64>() <= INT_MAX)
        page.total = int(total.get<qint64>());
    const Json hasNext = member(pageInfo, QStringLiteral("hasNextPage"));
    const Json end = member(pageInfo, QStringLiteral("endCursor"));
    // Both are needed: a next page announced without a cursor could not be asked for, so paging
    // ends there.
    if (hasNext == Json(true) && end.is_string()) page.nextCursor = Cursor{QString::fromStdString(end.get<std::string>())};
    co_return page;
}

QCoro::Task<Page<ItemSummary>> TavroServerSource::_flatPage(const gql::GqlDocument& document,
                                                            const gql::GqlDocument& fallback, QString rootField,
                                                            Json variables, std::optional<Cursor> cursor, int pageSize) {
    // Paging fields are written over a copy of the caller's variables; the first page sends a null
    // "after".
    Json sent = variables;
    sent["first"] = pageSize;
    sent["after"] = cursor ? Json(cursor->value.toStdString()) : Json(nullptr);
    std::shared_ptr<TavroClient> client = client_;
    const Json data = co_await client->query(document, fallback, sent);
    const Json rows = member(data, rootField);
    const std::vector<Json> maps = _maps(rows);
    Page<ItemSummary> page;
    const SourceId id = source_.id();
    for (const Json& row : maps)
        if (auto summary = listingSummary(id, row)) page.items.push_back(std::move(*summary));
    // Counts the rows received, not the summaries kept, so a skipped row doesn't end the listing
    // early. With a page size of 20 and a cursor at offset 40, 20 rows lead to offset 60, while 19
    // rows end the listing. A listing that ends exactly on a full page costs one more request,
    // which comes back empty.
    if (int(maps.size()) == pageSize) page.nextCursor = Cursor{offsetCursor(pageSize + offsetOf(cursor))};
    co_return page;
}

QCoro::Task<ItemDetail> TavroServerSource::item(ItemRef ref) {
    auto self = shared_from_this();
    const SourceId id = source_.id();
    switch (ref.kind) {
    case ItemKind::movie: {
        Json variables = Json{{"id", ref.id.toStdString()}};
        QString root = QStringLiteral("movie");
        const Json movie = co_await _payload(gql::movieDetailDocument(), variables, root);
        co_return movieDetail(id, movie);
    }
    case ItemKind::show: {
        const Json show = co_await _show(ref.id);
        co_return showDetail(id, show);
    }
    case ItemKind::season: {
        // A season is not asked for by itself: its id holds the show id and the season number, and
        // the detail is built from the whole show.
        const auto parsed = parseSeasonExternalId(ref.id);
        if (!parsed) throw SourceException(SourceErrorKind::notFound);
        const Json show = co_await _show(parsed->first);
        co_return seasonDetail(id, show, parsed->second);
    }
    case ItemKind::episode: {
        Json variables = Json{{"id", ref.id.toStdString()}};
        QString root = QStringLiteral("episode");
        const Json episode = co_await _payload(gql::episodeDetailDocument(), variables, root);
        co_return episodeDetail(id, episode);
    }
    case ItemKind::video:
    case ItemKind::folder:
        break;
    }
    throw SourceException(SourceErrorKind::notFound);
}

// Shows list their seasons and seasons their episodes; other kinds give an empty page without a
// request.
QCoro::Task<Page<ItemSummary>> TavroServerSource::children(ItemRef ref, std::optional<Cursor> cursor) {
    (void)cursor;  // one page holds every child
    auto self = shared_from_this();
    const SourceId id = source_.id();
    Page<ItemSummary> page;
    if (ref.kind == ItemKind::show) {
        const Json show = co_await _show(ref.id);
        // The show's poster is read once and handed to each season summary.
        const auto poster = showPoster(show);
        for (const Json& season : _maps(member(show, QStringLiteral("seasons"))))
            page.items.push_back(seasonSummary(id, ref.id, season, poster));
        page.total = int(page.items.size());
    } else if (ref.kind == ItemKind::season) {
        const auto parsed = parseSeasonExternalId(ref.id);
        if (!parsed) throw SourceException(SourceErrorKind::notFound);
        Json variables = Json{{"showId", parsed->first.toStdString()}, {"seasonNumber", parsed->second}};
        const Json data = co_await _q(gql::seasonEpisodesDocument(), variables);
        for (const Json& episode : _maps(member(data, QStringLiteral("seasonEpisodes"))))
            page.items.push_back(episodeSummary(id, episode));
        page.total = int(page.items.size());
    }
    co_return page;
}

QCoro::Task<QString> TavroServerSource::_proxyBase(TavroCredentials credentials) {
    // The getter is asked on each call, so a proxy that appears later is still found.
    std::shared_ptr<MediaProxy> proxy = proxy_ ? proxy_() : nullptr;
    if (!proxy) throw SourceException(SourceErrorKind::unreachable, QStringLiteral("The local streaming proxy is not available"));
    // Set before the wait, so a dispose() that runs while the base is being fetched still releases
    // the proxy.
    proxyInUse_ = true;
    // The source's address is its identity as owner; dispose() must release with the same value.
    const ProxyOwner owner = this;
    const QString target = source_.account.id;
    co_return co_await tavroProxyBase(proxy, credentials, owner, target);
}

// Tries an absolute URL first, then a hosted poster. Any other reference gives no artwork, as do
// credentials with neither a node address nor a server URL.
QCoro::Task<std::optional<ArtworkRequest>> TavroServerSource::artwork(ArtworkRef ref, int width) {
    auto self = shared_from_this();
    const SourceId id = source_.id();
    if (auto absolute = absoluteArtworkRequest(id, ref, width)) co_return absolute;
    const auto name = _hostedPosterFile(ref.value);
    if (!name) co_return std::nullopt;
    std::shared_ptr<TavroClient> client = client_;
    const TavroCredentials credentials = co_await client->credentials();
    QString url;
    if (!credentials.nodeAddr) {
        if (!credentials.serverUrl) co_return std::nullopt;
        url = withoutTrailingSlashes(*credentials.serverUrl) + ref.value;
    } else {
        // The source may have been disposed during the wait for credentials; claiming the proxy
        // now would come after its release.
        if (disposed_) co_return std::nullopt;
        const QString base = co_await _proxyBase(credentials);
        url = MediaRoutes::artwork(base, *name);
    }
    // The cache key is made from the source, reference and width, not the URL, so a changed proxy
    // base doesn't change it.
    co_return ArtworkRequest{url, {}, ArtworkRequest::cacheKeyFor(id, ref, width)};
}

QCoro::Task<DirectFile> TavroServerSource::_file(QString jobId) {
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    const TavroCredentials credentials = co_await client->credentials();
    DirectFile file;
    file.extension = QStringLiteral("mp4");
    if (!credentials.nodeAddr) {
        // Unlike artwork, a file without any route is an error the caller must see.
        if (!credentials.serverUrl) throw SourceException(SourceErrorKind::unreachable);
        file.url = withoutTrailingSlashes(*credentials.serverUrl) + QStringLiteral("/api/v1/download/job/") +
                   encodePathSegment(jobId) + QStringLiteral("/file");
        // The direct route carries the access token itself; the proxy route below sets no header.
        file.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + credentials.accessToken);
    } else {
        const QString base = co_await _proxyBase(credentials);
        file.url = MediaRoutes::download(base, jobId);
    }
    co_return file;
}

void TavroServerSource::dispose() {
    disposed_ = true;
    if (proxyInUse_ && proxy_) {
        if (auto proxy = proxy_()) {
            const ProxyOwner owner = this;
            // dispose() can't wait, so the release runs as its own task. It captures the proxy and
            // the owner value, not the source, which may be gone by then.
            spawnGuarded(QStringLiteral("own-server proxy release"), [proxy, owner]() -> QCoro::Task<void> {
                co_await proxy->release(owner);
            });
        }
    }
    client_->dispose();
}

std::shared_ptr<TavroSubtitleOperations> TavroServerSource::subtitleOperations(const ItemRef& item,
                                                                               const QString& fileId) const {
    return std::make_shared<TavroFileSubtitles>(client_, item, fileId);
}

}  // namespace tavro
