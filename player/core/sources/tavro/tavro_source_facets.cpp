// The optional facets of the own-server source: home rows, search, watched
// and favourite marks, progress, next up and similar items, trending, the
// calendar, collections, listings, saved filters, media information and the
// server's registered devices.
#include "graphql_documents.h"
#include "player/core/remote/remote_roster.h"
#include "player/core/sources/tavro/tavro_filters.h"
#include "player/core/sources/tavro/tavro_mapping.h"
#include "player/core/sources/tavro/tavro_server_source.h"
#include "player/domain/shown_name.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

namespace tavro {

namespace {

// Sent as the requested count, and for recently added and trending also used as the cap on what is
// kept.
constexpr int kHomeRowSize = 20;
constexpr int kSearchSize = 40;
constexpr int kCollectionsSize = 50;
constexpr int kSimilarSize = 20;
// Also decides whether a listing goes on: _flatPage offers a next page only when exactly this many
// rows arrive.
constexpr int kListingPageSize = 20;

// Null stands for both a missing key and a value that is no object, so nested lookups need no
// check at each level.
Json member(const Json& data, const char* key) {
    if (!data.is_object()) return Json();
    const auto it = data.find(key);
    return it == data.end() ? Json() : *it;
}

std::string idOf(const ItemRef& ref) { return ref.id.toStdString(); }

// Source errors carry their own log text; other exceptions fall back to what().
QString describe(const std::exception& e) {
    if (const auto* source = dynamic_cast<const SourceException*>(&e)) return source->logText();
    return QString::fromUtf8(e.what());
}

// Tries the form with milliseconds first, then the plain ISO form. The result is in UTC: 12:00 at
// offset +02:00 becomes 10:00. Text that fits neither form gives nothing, and the caller decides
// whether that is an error.
std::optional<QDateTime> timestampOf(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toUTC();
}

// A missing or non-text value means the answer can't be read and throws; an empty string passes.
QString requiredText(const Json& row, const char* key) {
    const Json value = member(row, key);
    if (!value.is_string()) throw SourceException::ofFault(SourceFault::serverUnreadable);
    return QString::fromStdString(value.get<std::string>());
}

// Id, name, platform and creation time are required. The last-seen time may be missing, and a
// device counts as revoked only when the server says a plain true.
RemoteDevice remoteDeviceOf(const Json& row) {
    RemoteDevice device;
    device.id = requiredText(row, "id");
    device.deviceName = shownName(requiredText(row, "deviceName"));
    device.platform = requiredText(row, "platform");
    device.lastSeenAt = timestampOf(member(row, "lastSeenAt"));
    device.isRevoked = member(row, "isRevoked") == Json(true);
    device.createdAt = timestampOf(member(row, "createdAt"));
    if (!device.createdAt) throw SourceException::ofFault(SourceFault::serverUnreadable);
    return device;
}

}  // namespace

// ---- continue watching, recently added, search ----

QCoro::Task<std::vector<ItemSummary>> TavroServerSource::continueWatching() {
    // Keeps the source alive across the request, because source_ is read afterwards; the other
    // facets do the same.
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"first", kHomeRowSize}};
    const Json data = co_await client->query(gql::tavroContinueWatchingDocument(),
                                             gql::tavroContinueWatchingNoIdsDocument(), variables);
    const SourceId id = source_.id();
    std::vector<ItemSummary> out;
    // An entry that gives no summary is left out without failing the row.
    for (const Json& entry : _maps(member(data, "continueWatching")))
        if (auto summary = continueWatchingSummary(id, entry)) out.push_back(std::move(*summary));
    co_return out;
}

QCoro::Task<void> TavroServerSource::removeFromContinueWatching(ItemRef ref) {
    auto self = shared_from_this();
    // Refused before any request: the caller has to pass the show of an episode entry instead.
    if (ref.kind == ItemKind::episode) throw SourceException(SourceErrorKind::unsupported);
    Json variables = Json{{"mediaItemId", idOf(ref)}};
    co_await _q(gql::removeFromContinueWatchingDocument(), variables);
}

bool TavroServerSource::canRemoveFromContinueWatching(const ItemSummary& item) const {
    // An episode can be removed only when its show is known, since the removal is sent for the
    // show.
    return item.ref.kind != ItemKind::episode || item.showRef.has_value();
}

QCoro::Task<std::vector<ItemSummary>> TavroServerSource::recentlyAdded() {
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"first", kHomeRowSize}};
    const Json data =
        co_await client->query(gql::recentlyAddedFullDocument(), gql::recentlyAddedFullNoIdsDocument(), variables);
    const SourceId id = source_.id();
    std::vector<ItemSummary> out;
    for (const Json& entry : _maps(member(data, "recentlyAdded"))) {
        // Counts the entries kept, so skipped ones don't use up a place, and extra rows from the
        // server are cut off.
        if (out.size() >= std::size_t(kHomeRowSize)) break;
        if (auto summary = listingSummary(id, entry)) out.push_back(std::move(*summary));
    }
    co_return out;
}

QCoro::Task<std::vector<ItemSummary>> TavroServerSource::search(QString query) {
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"query", query.toStdString()}, {"first", kSearchSize}};
    const Json data = co_await client->query(gql::searchDocument(), gql::searchNoIdsDocument(), variables);
    const Json found = member(data, "search");
    std::vector<ItemSummary> out;
    // An answer without a search object counts as no results.
    if (!found.is_object()) co_return out;
    const SourceId id = source_.id();
    // Sections are flattened in the order the server sends them, and the results keep their order
    // within each section.
    for (const Json& section : _maps(member(found, "sections")))
        for (const Json& result : _maps(member(section, "results")))
            if (auto summary = searchResultSummary(id, result)) out.push_back(std::move(*summary));
    co_return out;
}

// ---- watched, favourite, progress ----

QCoro::Task<void> TavroServerSource::_markSeason(QString showId, int seasonNumber, bool watched) {
    Json variables = Json{{"showId", showId.toStdString()}, {"seasonNumber", seasonNumber}};
    const gql::GqlDocument& document = watched ? gql::markSeasonWatchedDocument() : gql::markSeasonUnwatchedDocument();
    co_await _q(document, variables);
}

// Films, seasons and episodes take one change each. A show is loaded first to learn its season
// numbers, and then marked through _markSeason. Videos and folders are unsupported.
QCoro::Task<void> TavroServerSource::setWatched(ItemRef ref, bool watched) {
    auto self = shared_from_this();
    switch (ref.kind) {
    case ItemKind::movie: {
        Json variables = Json{{"movieId", idOf(ref)}};
        const gql::GqlDocument& document =
            watched ? gql::markMovieWatchedDocument() : gql::markMovieUnwatchedDocument();
        co_await _q(document, variables);
        co_return;
    }
    case ItemKind::show: {
        const Json show = co_await _show(ref.id);
        // One season after another: a failure stops here, the marked ones stay.
        for (const Json& season : _maps(member(show, "seasons"))) {
            const Json number = member(season, "seasonNumber");
            // A season without a whole number can't be named in the request, so it is passed over
            // and the rest are still marked.
            if (!number.is_number_integer()) continue;
            const int seasonNumber = number.get<int>();
            co_await _markSeason(ref.id, seasonNumber, watched);
        }
        co_return;
    }
    case ItemKind::season: {
        // The season id is split into the show id and the number that the request needs; an id
        // that doesn't parse is notFound, and nothing is sent.
        const auto parsed = parseSeasonExternalId(ref.id);
        if (!parsed) throw SourceException(SourceErrorKind::notFound);
        const QString showId = parsed->first;
        const int seasonNumber = parsed->second;
        co_await _markSeason(showId, seasonNumber, watched);
        co_return;
    }
    case ItemKind::episode: {
        Json variables = Json{{"episodeId", idOf(ref)}};
        const gql::GqlDocument& document =
            watched ? gql::markEpisodeWatchedDocument() : gql::markEpisodeUnwatchedDocument();
        co_await _q(document, variables);
        co_return;
    }
    case ItemKind::video:
    case ItemKind::folder:
        break;
    }
    throw SourceException(SourceErrorKind::unsupported);
}

// Reads the current state through item() and toggles only when it differs. Asking for true on an
// item that is already a favourite sends nothing, as a toggle would clear the mark. Two
// overlapping runs could both read the old state and toggle twice, so this must be reached through
// setFavorite().
QCoro::Task<void> TavroServerSource::_setFavorite(ItemRef ref, bool favorite) {
    const ItemDetail detail = co_await item(ref);
    if (detail.isFavorite == favorite) co_return;
    Json variables = Json{{"mediaItemId", idOf(ref)}};
    co_await _q(gql::toggleFavoriteDocument(), variables);
}

QCoro::Task<void> TavroServerSource::setFavorite(ItemRef ref, bool favorite) {
    auto self = shared_from_this();
    // The chain runs the changes of one item in order; each caller gets its
    // own outcome, and a failure releases the item for the next change.
    const QString key = ref.id;
    // The change holds the source itself, so it stays valid while it waits its turn. With quick
    // calls for true and then false, the second reads the state only after the first has ended,
    // and so toggles back correctly.
    const auto change = [self, ref, favorite]() { return self->_setFavorite(ref, favorite); };
    co_await favoriteTails_.run(key, change);
}

QCoro::Task<void> TavroServerSource::pushProgress(ItemRef ref, int durationSeconds, int positionSeconds,
                                                  bool finished) {
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    // Anything that isn't an episode is sent as a film.
    const bool episode = ref.kind == ItemKind::episode;
    const char* idKey = episode ? "episodeId" : "movieId";
    Json progress = Json{{idKey, idOf(ref)}, {"positionSeconds", positionSeconds}, {"durationSeconds", durationSeconds}};
    const gql::GqlDocument& update =
        episode ? gql::updateEpisodeProgressDocument() : gql::updateMovieProgressDocument();
    // The position goes first; if this request fails, the exception leaves here and the watched
    // mark isn't sent.
    co_await client->request(update, progress);
    if (!finished) co_return;
    // The mark uses the same id key as the position, with neither position nor duration.
    Json mark = Json{{idKey, idOf(ref)}};
    const gql::GqlDocument& watched = episode ? gql::markEpisodeWatchedDocument() : gql::markMovieWatchedDocument();
    co_await client->request(watched, mark);
}

// ---- next up, similar, trending, calendar ----

QCoro::Task<std::optional<ItemSummary>> TavroServerSource::nextUp(ItemRef show) {
    auto self = shared_from_this();
    const Json detail = co_await _show(show.id);
    // Either level may be null, for example when nothing is left to watch; the lookups then end in
    // null and the result is empty.
    const Json next = member(detail, "nextUp");
    const Json episode = member(next, "episode");
    if (!episode.is_object()) co_return std::nullopt;
    // The title comes from the show already loaded and is passed along with the episode; a missing
    // title is passed as none.
    const Json title = member(detail, "title");
    std::optional<QString> showTitle;
    if (title.is_string()) showTitle = QString::fromStdString(title.get<std::string>());
    const SourceId id = source_.id();
    std::optional<ItemSummary> summary = episodeSummary(id, episode, showTitle);
    co_return summary;
}

QCoro::Task<std::vector<ItemSummary>> TavroServerSource::similar(ItemRef ref) {
    auto self = shared_from_this();
    std::vector<ItemSummary> out;
    // Only shows have similar items here; other kinds return empty without a request.
    if (ref.kind != ItemKind::show) co_return out;
    const Json show = co_await _show(ref.id);
    const SourceId id = source_.id();
    for (const Json& entry : _maps(member(show, "similar"))) {
        if (out.size() >= std::size_t(kSimilarSize)) break;
        auto summary = searchResultSummary(id, entry);
        // The show itself is dropped if the server lists it. As the cap counts kept items, that
        // entry doesn't cost a place.
        if (summary && summary->ref != ref) out.push_back(std::move(*summary));
    }
    co_return out;
}

QCoro::Task<std::vector<RankedItem>> TavroServerSource::trending(ItemKind kind) {
    // Checked before anything is sent, because the line below turns whatever isn't a film into
    // "TV_SHOW".
    requireTrendingKind(kind);
    auto self = shared_from_this();
    Json variables = Json{{"type", kind == ItemKind::movie ? "MOVIE" : "TV_SHOW"}, {"first", kHomeRowSize}};
    Json data;
    // Set only for an unknown-field error, which then ends in an empty list. Other source errors,
    // such as an unreachable server, are thrown on to the caller.
    bool lacking = false;
    try {
        data = co_await _q(gql::trendingInLibraryDocument(), variables);
    } catch (const SourceException& e) {
        // A server without trending is not an error.
        if (!isUnknownFieldError(e)) throw;
        lacking = true;
    }
    std::vector<RankedItem> out;
    if (lacking) co_return out;
    const SourceId id = source_.id();
    for (const Json& entry : _maps(member(data, "trendingInLibrary"))) {
        if (out.size() >= std::size_t(kHomeRowSize)) break;
        const Json rank = member(entry, "trendingRank");
        // An entry without a whole-number rank can't be placed, so it is skipped; the server's
        // order is kept and not sorted by rank.
        if (!rank.is_number_integer()) continue;
        if (auto summary = listingSummary(id, entry)) out.push_back(RankedItem{std::move(*summary), rank.get<int>()});
    }
    co_return out;
}

QCoro::Task<std::vector<ItemSummary>> TavroServerSource::calendar(QDateTime start, QDateTime end) {
    auto self = shared_from_this();
    Json variables = Json{{"start", isoDate(start).toStdString()}, {"end", isoDate(end).toStdString()}};
    const Json data = co_await _q(gql::calendarDocument(), variables);
    const SourceId id = source_.id();
    std::vector<ItemSummary> out;
    for (const Json& entry : _maps(member(data, "calendar"))) out.push_back(calendarSummary(id, entry));
    // Compares the air dates as text, which matches time order only while they share one
    // year-first format. Entries without a date count as empty text and come first. The stable
    // sort keeps the server's order within one day.
    std::stable_sort(out.begin(), out.end(), [](const ItemSummary& a, const ItemSummary& b) {
        return a.airDate.value_or(QString()) < b.airDate.value_or(QString());
    });
    co_return out;
}

// ---- collections, listings, saved filters, media information ----

QCoro::Task<std::vector<SourceCollection>> TavroServerSource::collections() {
    auto self = shared_from_this();
    // One request holds all that is shown; no further collections are asked for.
    Json variables = Json{{"first", kCollectionsSize}};
    const Json data = co_await _q(gql::collectionsDocument(), variables);
    const SourceId id = source_.id();
    std::vector<SourceCollection> out;
    for (const Json& entry : _maps(member(data, "collections"))) out.push_back(collectionOf(id, entry));
    co_return out;
}

QCoro::Task<Page<ItemSummary>> TavroServerSource::collectionItems(QString collectionId, std::optional<Cursor> cursor) {
    auto self = shared_from_this();
    Page<ItemSummary> page;
    // A cursor means the caller wants a second page, which doesn't exist; the empty page has no
    // next cursor either, so paging stops.
    if (cursor) co_return page;
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"collectionId", collectionId.toStdString()}, {"first", kCollectionsSize}};
    const Json data =
        co_await client->query(gql::collectionItemsDocument(), gql::collectionItemsNoIdsDocument(), variables);
    const SourceId id = source_.id();
    for (const Json& entry : _maps(member(data, "collectionItems")))
        if (auto summary = listingSummary(id, entry)) page.items.push_back(std::move(*summary));
    co_return page;
}

QCoro::Task<Page<ItemSummary>> TavroServerSource::favorites(std::optional<Cursor> cursor) {
    auto self = shared_from_this();
    QString root = QStringLiteral("favorites");
    Json variables = Json::object();
    // Passed on as the requested count; the empty variables are filled with "first" and "after" in
    // _flatPage.
    const int pageSize = kListingPageSize;
    co_return co_await _flatPage(gql::favoritesListingDocument(), gql::favoritesListingNoIdsDocument(), root,
                                 variables, cursor, pageSize);
}

QCoro::Task<Page<ItemSummary>> TavroServerSource::unwatched(std::optional<Cursor> cursor) {
    auto self = shared_from_this();
    // Must match the field name in both documents, since _flatPage looks up the rows under it; a
    // wrong name would read as an empty listing.
    QString root = QStringLiteral("unwatched");
    Json variables = Json::object();
    const int pageSize = kListingPageSize;
    co_return co_await _flatPage(gql::unwatchedListingDocument(), gql::unwatchedListingNoIdsDocument(), root,
                                 variables, cursor, pageSize);
}

std::pair<LibraryRef, BrowseQuery> TavroServerSource::filterQuery(const MediaFilter& filter) const {
    return tavroFilterQuery(source_.id(), filter);
}

QCoro::Task<std::vector<MediaFileInfo>> TavroServerSource::mediaInfo(ItemRef ref) {
    auto self = shared_from_this();
    // Only films and episodes have a query, and any kind other than a film is asked for as an
    // episode.
    const bool film = ref.kind == ItemKind::movie;
    Json variables = Json{{"id", idOf(ref)}};
    const gql::GqlDocument& document = film ? gql::movieMediaInfoDocument() : gql::episodeMediaInfoDocument();
    const Json data = co_await _q(document, variables);
    // The root field has to follow the document chosen above. If the item is missing, the lookups
    // give null and the list is empty.
    const Json holder = member(data, film ? "movie" : "episode");
    std::vector<MediaFileInfo> out;
    for (const Json& file : _maps(member(holder, "files"))) out.push_back(mediaFileInfoFromJson(file));
    co_return out;
}

// ---- registered devices ----

RemoteRoster& TavroServerSource::roster() {
    // Made on first use and then kept, so callers share one roster and the returned reference
    // holds as long as the source does.
    if (!roster_) roster_ = std::make_shared<RemoteRoster>(client_, clock_);
    return *roster_;
}

QCoro::Task<std::vector<RemoteDevice>> TavroServerSource::devices() {
    auto self = shared_from_this();
    Json variables = Json::object();
    const Json data = co_await _q(gql::devicesListDocument(), variables);
    std::vector<RemoteDevice> out;
    // One unreadable row throws and fails the whole list, rather than hiding a device from the
    // user.
    for (const Json& row : _maps(member(data, "devices"))) out.push_back(remoteDeviceOf(row));
    co_return out;
}

QCoro::Task<bool> TavroServerSource::revokeDevice(QString deviceId) {
    auto self = shared_from_this();
    Json variables = Json{{"id", deviceId.toStdString()}};
    const Json data = co_await _q(gql::revokeDeviceDocument(), variables);
    // Only a plain true counts; a missing field or any other value reports that the device was not
    // revoked.
    co_return member(member(data, "revokeDevice"), "success") == Json(true);
}

// ---- downloads ----

namespace {

// A coroutine of its own, so the weak pointer and job id are copied into its frame and don't
// depend on the lambda that started it. Once locked, the source stays alive until the file is
// ready; if it is already gone, the result is unreachable.
QCoro::Task<DirectFile> finishedJobFile(std::weak_ptr<TavroServerSource> weak, QString jobId) {
    std::shared_ptr<TavroServerSource> source = weak.lock();
    if (!source) throw SourceException(SourceErrorKind::unreachable);
    DirectFile file = co_await source->_file(jobId);
    co_return file;
}

}  // namespace

// Options and download plans share this one service, which works through the same client as the
// source.
std::shared_ptr<TavroDownloadJobService> TavroServerSource::_jobs() {
    if (!jobs_) jobs_ = std::make_shared<TavroDownloadJobService>(client_);
    return jobs_;
}

QCoro::Task<std::vector<DownloadOption>> TavroServerSource::downloadOptions(ItemRef ref) {
    auto self = shared_from_this();
    // A local copy keeps the service alive during the request.
    std::shared_ptr<TavroDownloadJobService> jobs = _jobs();
    const QString contentType = downloadContentType(ref.kind);
    const QString id = ref.id;
    DownloadOptionsResponse response = co_await jobs->getOptions(contentType, id);
    std::vector<DownloadOption> options = std::move(response.options);
    co_return options;
}

QCoro::Task<DownloadPlan> TavroServerSource::resolve(ItemRef ref, std::optional<QString> resolution) {
    // The plan may outlive the source. A weak pointer keeps the plan from holding it alive, and a
    // file asked for later then fails as unreachable.
    std::weak_ptr<TavroServerSource> weak = weak_from_this();
    TavroTranscodeJob::FileOf fileOf = [weak](QString jobId) { return finishedJobFile(weak, jobId); };
    // Building the job sends nothing from here: it receives the service, the item and the chosen
    // resolution, and fileOf turns a job id into a file once it is called.
    auto job = std::make_shared<TavroTranscodeJob>(_jobs(), downloadContentType(ref.kind), ref.id,
                                                   std::move(resolution), std::move(fileOf));
    DownloadPlan plan{std::shared_ptr<TranscodeJob>(std::move(job))};
    co_return plan;
}

QCoro::Task<bool> TavroServerSource::registerNode(QString nodeId) {
    auto self = shared_from_this();
    if (nodeId.isEmpty()) co_return false;
    std::shared_ptr<TavroClient> client = client_;
    Json variables = Json{{"nodeId", nodeId.toStdString()}};
    // Stays false unless the answer confirms the node, so a caught failure needs no result of its
    // own.
    bool registered = false;
    try {
        const Json data = co_await client->request(gql::registerDeviceNodeDocument(), variables);
        // The server must echo the id that was sent: asking for "n1" and getting "n2" or nothing
        // back gives false.
        registered = member(member(data, "registerDeviceNode"), "nodeId") == Json(nodeId.toStdString());
    } catch (const std::exception& e) {
        // Failures are logged and not thrown, so the caller sees only false and can't tell a
        // refused node from an unreachable server.
        qInfo().noquote() << QStringLiteral("[TavroSource] node registration failed: ") + describe(e);
    }
    co_return registered;
}

}  // namespace tavro
