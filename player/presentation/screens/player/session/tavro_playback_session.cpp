/*
 * Turns the player's questions about one movie or episode into GraphQL requests and their JSON
 * answers into optional playback values. Streaming preparation reads credentials first, then picks
 * either plain HTTP or the local proxy for a peer link, and hands back a setup whose factory
 * builds the transports. Requests run as coroutines that copy what they need from the session
 * before they first suspend, so an answer can arrive after the session is gone. The show id found
 * with an episode's details is kept in shared state and serves later season queries when the
 * session was built without one. Subtitle and audio calls go through one operations object created
 * on first use.
 */
#include "player/presentation/screens/player/session/tavro_playback_session.h"

#include "player/core/logging/log_line.h"
#include "player/core/playback/playback_controller.h"
#include "graphql_documents.h"
#include "player/core/player/progress_service.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <cmath>

namespace tavro {

namespace tavro_playback_documents {

// Adjacent string literals join at compile time, so the movie and episode documents ask for the
// same subtitle fields. SubtitleTrack::fromGraphQL is fed these entries, whichever document
// fetched them. Both macros are undefined again after the last document.
#define TAVRO_SUBTITLES_SELECTION                                                                            \
    "      subtitles {\n        trackId\n        language\n        title\n        url\n        format\n"        \
    "        embedded\n        deliverable\n        forced\n        hearingImpaired\n        __typename\n      }\n"
#define TAVRO_PROGRESS_SELECTION \
    "    progress {\n      positionSeconds\n      durationSeconds\n      lastWatchedAt\n      __typename\n    }\n"

// The header's extern declaration gives these constants external linkage; a namespace-scope const
// without it would be visible in this file only. The file id is selected because subtitlesOfFile
// finds the playing file by it.
const char* const movieDetail =
    "query MovieDetail($id: ID!) {\n  movie(id: $id) {\n    id\n    year\n    runtime\n" TAVRO_PROGRESS_SELECTION
    "    files {\n      id\n" TAVRO_SUBTITLES_SELECTION "      __typename\n    }\n    __typename\n  }\n  __typename\n}";
// Beyond the movie fields this selects the show's id, which detail() stores for seasonEpisodes().
const char* const episodeDetail =
    "query EpisodeDetail($id: ID!) {\n  episode(id: $id) {\n    id\n    seasonNumber\n    episodeNumber\n    title\n"
    "    runtime\n" TAVRO_PROGRESS_SELECTION "    files {\n      id\n" TAVRO_SUBTITLES_SELECTION
    "      __typename\n    }\n    show {\n      id\n      title\n      __typename\n    }\n    __typename\n  }\n"
    "  __typename\n}";
const char* const seasonEpisodes =
    "query SeasonEpisodes($showId: ID!, $seasonNumber: Int!) {\n"
    "  seasonEpisodes(showId: $showId, seasonNumber: $seasonNumber) {\n    id\n    seasonNumber\n"
    "    episodeNumber\n    title\n    thumbnailUrl\n    files {\n      id\n      __typename\n    }\n"
    "    __typename\n  }\n  __typename\n}";
// The top-level field, movie here and episode in the next document, has to match the key from
// root() that segments() passes on to pick the answer apart.
const char* const movieSegments =
    "query MovieSegments($id: ID!) {\n  movie(id: $id) {\n    id\n    files {\n      id\n      segments {\n"
    "        type\n        startMs\n        endMs\n        __typename\n      }\n      __typename\n    }\n"
    "    __typename\n  }\n  __typename\n}";
const char* const episodeSegments =
    "query EpisodeSegments($id: ID!) {\n  episode(id: $id) {\n    id\n    files {\n      id\n      segments {\n"
    "        type\n        startMs\n        endMs\n        __typename\n      }\n      __typename\n    }\n"
    "    __typename\n  }\n  __typename\n}";

#undef TAVRO_SUBTITLES_SELECTION
#undef TAVRO_PROGRESS_SELECTION

}  // namespace tavro_playback_documents

namespace {

// Rethrows the stored exception to get its type back, since an exception_ptr can't be inspected
// directly. The pointer must not be null; callers get here only after a catch block has set it.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        return e.logText();
    } catch (...) {
        return describeException(std::current_exception());
    }
}

// Removes each slash at the end, not just one: a base ending in "//" loses both, and an empty
// string ends the loop at once.
QString withoutTrailingSlashes(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

// A whole number a server sent, when it fits an int.
std::optional<int> intOf(const Json& object, std::string_view key) {
    // The range check comes before the cast, so an oversized number counts as absent instead of
    // wrapping: 2147483647 is returned, 2147483648 gives nullopt.
    const auto value = jsonInt(object, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// Lets nested lookups be chained without checks: a non-object or a missing key gives a shared null
// value, on which the next member() call again gives null. The result is a reference into the
// given object otherwise, so that object must outlive it; callers keep the whole answer in a local
// for this reason.
const Json& member(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Sends a request; a GraphQL error that carries data is logged and its data
// used; other failures pass on.
QCoro::Task<Json> requestAllowingPartial(std::shared_ptr<TavroClient> client, QString document, Json variables) {
    std::optional<Json> partial;
    try {
        // The await has to happen inside the try block, or a failure of the request would bypass
        // the handler. The document and variables are by-value parameters, so they live in the
        // coroutine frame while the request is suspended, even when the caller passed a temporary.
        co_return co_await client->request(document, variables);
    } catch (const TavroGraphqlError& e) {
        // Without data there is nothing to fall back on, so the same exception goes on to the
        // caller. Past this check partial holds a value, which makes the dereference at the end
        // valid.
        if (!e.partialData()) throw;
        logWarningLine(QStringLiteral("[PlayerScreen] Using a partial answer: ") + e.logText());
        partial = e.partialData();
    }
    co_return *partial;
}

// Tells "not known" from "none": nullopt means the file wasn't in the list or carried no subtitle
// array, while an empty vector means the server listed the file with no subtitles. The first file
// with a matching id decides.
std::optional<std::vector<SubtitleTrack>> subtitlesOfFile(const Json& files, const QString& fileId) {
    if (!files.is_array()) return std::nullopt;
    for (const auto& file : files) {
        // A file without an id compares unequal to any id and is passed over.
        if (jsonText(file, "id") != fileId) continue;
        const Json& list = member(file, "subtitles");
        if (!list.is_array()) return std::nullopt;
        std::vector<SubtitleTrack> tracks;
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            tracks.push_back(SubtitleTrack::fromGraphQL(entry));
        }
        return tracks;
    }
    return std::nullopt;
}

// Missing text and text that doesn't parse as an ISO date both give nullopt, so callers never
// receive an invalid QDateTime.
std::optional<QDateTime> timeOf(const Json& object, std::string_view key) {
    const auto text = jsonText(object, key);
    if (!text) return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Strategy names outside this list are turned into "$unknown" by offerOf. The candidate stays in
// the offer at its place, so the server's order and count are preserved.
const QStringList kKnownStrategies{QStringLiteral("DIRECT_PLAY"), QStringLiteral("REMUX"), QStringLiteral("HLS_COPY"),
                                   QStringLiteral("TRANSCODE")};

// The offer of a candidates answer; fails with std::invalid_argument for an
// answer without its required fields.
PlaybackOffer offerOf(const Json& answer) {
    // The required fields are checked before anything is filled in. Metadata must be an object,
    // but each value inside it is optional.
    const auto fileId = jsonText(answer, "fileId");
    const Json& candidates = member(answer, "candidates");
    const Json& metadata = member(answer, "metadata");
    if (!fileId || !candidates.is_array() || !metadata.is_object())
        throw std::invalid_argument("streamingCandidates: missing fileId, candidates or metadata");
    PlaybackOffer offer;
    offer.fileId = *fileId;
    for (const auto& candidate : candidates) {
        const auto strategy = jsonText(candidate, "strategy");
        const auto mime = jsonText(candidate, "mime");
        // One incomplete candidate fails the whole offer; it isn't skipped.
        if (!strategy || !mime) throw std::invalid_argument("streamingCandidates: candidate without strategy or mime");
        offer.strategies.push_back(CandidateStrategy{
            kKnownStrategies.contains(*strategy) ? *strategy : QStringLiteral("$unknown"), *mime,
            jsonText(candidate, "videoCodec")});
    }
    // Only a finite duration above 0 and below 1e9 is taken. For 0, a negative number or 1e9
    // itself the offer keeps its default, so later arithmetic isn't fed such values from the
    // answer.
    if (const auto duration = jsonNumber(metadata, "duration"); duration && std::isfinite(*duration) && *duration > 0 &&
        *duration < 1e9)
        offer.duration = *duration;
    offer.height = intOf(metadata, "height");
    // A bitrate of 0 or less is treated like a missing one.
    if (const auto bitrate = jsonInt(metadata, "bitrate"); bitrate && *bitrate > 0) offer.bitrate = *bitrate;
    offer.hdrFormat = jsonText(metadata, "hdrFormat");
    offer.dolbyVisionProfile = intOf(metadata, "dolbyVisionProfile");
    // Entries that aren't strings are dropped one by one. An empty array still assigns an empty
    // list, whereas a missing or non-array value leaves the field as it was.
    if (const Json& languages = member(metadata, "preferredAudioLanguages"); languages.is_array()) {
        QStringList list;
        for (const auto& language : languages)
            if (language.is_string()) list << toQString(language.get<std::string>());
        offer.preferredAudioLanguages = list;
    }
    return offer;
}

}  // namespace

// The base class is initialised before the members, so it receives a copy of the source pointer
// first and the move into tavro_ comes after. Moving in the base call would leave tavro_ empty.
TavroPlaybackSession::TavroPlaybackSession(std::shared_ptr<TavroSource> source, ItemRef item, QString fileId,
                                           std::optional<QString> showId, MediaProxyGetter proxy)
    : PlaybackSession(source, std::move(item), std::move(fileId)),
      tavro_(std::move(source)),
      showId_(std::move(showId)),
      proxy_(std::move(proxy)) {}

// Only a definite unreachable status counts against the server; every other status, whatever it
// says, is answered as reachable.
bool TavroPlaybackSession::reachable() const {
    return tavro_->client()->connectionStatus().value() != SourceConnectionStatus::unreachable;
}

PlaybackFeatures TavroPlaybackSession::features() const {
    return {PlaybackFeature::cast, PlaybackFeature::libraryRefresh, PlaybackFeature::tavroConnection};
}

QCoro::Task<StreamingPreparation> TavroPlaybackSession::prepareStreaming(std::function<bool()> isCurrent,
                                                                         SetLoadingStep setLoadingStep,
                                                                         ProxyOwner owner) {
    // The client, account id and proxy getter are copied to locals here, and no member is read
    // after the first await. Keep it so when adding steps, as the session may be destroyed while
    // this is suspended.
    auto client = tavro_->client();
    const QString accountId = tavro_->source().account.id;
    auto proxyOf = proxy_;
    TavroCredentials credentials;
    std::optional<SourceException> unavailable;
    try {
        credentials = co_await client->credentials();
    } catch (const SourceException& e) {
        unavailable = e;
    }
    // A credentials failure is reported before isCurrent is asked, so a superseded call can still
    // answer StreamingUnavailable.
    if (unavailable) co_return StreamingUnavailable{PlaybackProblem::ofError(*unavailable)};
    if (!isCurrent()) co_return StreamingSuperseded{};

    std::optional<QString> serverUrl;
    if (credentials.serverUrl) serverUrl = withoutTrailingSlashes(*credentials.serverUrl);
    // The node address alone chooses the route. When credentials hold both a node address and a
    // server URL, the peer route is taken and the URL serves only thumbnails.
    const std::optional<QString> nodeAddr = credentials.nodeAddr;
    std::shared_ptr<StreamUrls> urls;
    if (!nodeAddr) {
        if (!serverUrl) co_return StreamingUnavailable{PlaybackProblem::ofIssue(PlaybackIssue::serverUrlMissing)};
        // The callback holds the client by shared pointer, so the client lives at least as long as
        // the URLs that ask it for a media token.
        urls = std::make_shared<HttpStreamUrls>(*serverUrl, credentials.accessToken,
                                                [client] { return client->ensureValidMediaToken(); });
    } else {
        if (setLoadingStep) setLoadingStep(LoadingStep{LoadingStepKind::connectingP2p, 0, 0, 0});
        auto proxy = proxyOf ? proxyOf() : nullptr;
        // Without a peer link in this process the server cannot be reached.
        if (!proxy) co_return StreamingUnavailable{PlaybackProblem::ofIssue(PlaybackIssue::p2pUnsupported)};
        std::optional<QString> refused;
        try {
            // The result is dropped; the call is awaited so that a refusal shows up now rather
            // than when playback starts. Only std::invalid_argument becomes an answer here, and
            // any other exception leaves the coroutine.
            co_await tavroProxyBase(proxy, credentials, owner, accountId);
        } catch (const std::invalid_argument& e) {
            refused = QString::fromUtf8(e.what());
        }
        // An exception with an empty message still needs a reason to show, so it becomes the
        // general peer-to-peer issue; otherwise its own text is used.
        if (refused)
            co_return StreamingUnavailable{refused->isEmpty() ? PlaybackProblem::ofIssue(PlaybackIssue::p2pUnsupported)
                                                              : PlaybackProblem::ofMessage(*refused)};
        // Asked again because the proxy step suspended, and another load may have taken over
        // meanwhile.
        if (!isCurrent()) co_return StreamingSuperseded{};
        urls = std::make_shared<ProxyStreamUrls>(proxy, accountId);
    }

    StreamingSetup setup;
    setup.viaPeer = nodeAddr.has_value();
    // Dereferencing serverUrl is valid here: without a node address, the HTTP branch has already
    // returned when the URL was missing.
    setup.serverKey = nodeAddr ? *nodeAddr : *serverUrl;
    setup.progress = ProgressService::create(client);
    // Captures by value, so the factory works after this coroutine has ended. Every transport it
    // makes shares the same URL object.
    setup.createTransport = [client, urls](bool relayed) -> std::shared_ptr<PlaybackTransport> {
        return PlaybackController::create(client, relayed, urls);
    };
    // On the peer route the server URL may be absent, and the setup then carries no thumbnail
    // access.
    if (serverUrl) setup.thumbnailAccess = ThumbnailAccess{setup.viaPeer, *serverUrl, credentials.accessToken};
    co_return StreamingReady{std::move(setup)};
}

// The two scopes treat a server failure differently. For a file it becomes an empty answer with
// the rejected flag; for the item it is thrown to the caller. Failures that aren't a
// SourceException, such as an answer offerOf can't read, are logged and give an empty, unrejected
// answer in both scopes.
QCoro::Task<CandidatesAnswer> TavroPlaybackSession::candidates(CandidateScope scope) {
    auto client = tavro_->client();
    Json variables = Json::object();
    if (scope == CandidateScope::file) {
        variables["contentType"] = "file";
        variables["id"] = fileId_.toStdString();
    } else {
        variables["contentType"] = root().toStdString();
        variables["id"] = item_.id.toStdString();
    }
    std::exception_ptr failure;
    bool rejected = false;
    bool sourceFailure = false;
    try {
        const Json data =
            co_await client->request(gql::streamingCandidatesDocument(), variables);
        const Json& answer = member(data, "streamingCandidates");
        if (!answer.is_object()) co_return CandidatesAnswer{};
        co_return CandidatesAnswer{offerOf(answer), false};
    } catch (const SourceException& e) {
        logWarningLine(QStringLiteral("[PlayerScreen] Failed to fetch candidates: ") + e.logText());
        // Rejected means the server did answer and said no, by a GraphQL error or not found. Other
        // source errors leave it false, so the caller can tell a refused file from a failed
        // request.
        rejected = dynamic_cast<const TavroGraphqlError*>(&e) || e.kind() == SourceErrorKind::notFound;
        if (scope == CandidateScope::file) co_return CandidatesAnswer{std::nullopt, rejected};
        failure = std::current_exception();
        sourceFailure = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked for the item, the server's failure is why no file plays: the load
    // fails with it (its own words) rather than with a guess at the connection.
    if (sourceFailure) std::rethrow_exception(failure);
    logWarningLine(QStringLiteral("[PlayerScreen] Error fetching streaming candidates: ") + describeException(failure));
    co_return CandidatesAnswer{};
}

QCoro::Task<std::shared_ptr<ProgressReporter>> TavroPlaybackSession::openProgress() {
    co_return ProgressService::create(tavro_->client());
}

QCoro::Task<std::optional<PlaybackDetail>> TavroPlaybackSession::detail() {
    auto client = tavro_->client();
    // Copies the shared pointer, not the value: the show id can then be stored after the await
    // even if the session no longer exists.
    auto learned = learnedShowId_;
    const bool episode = isEpisode();
    const QString fileId = fileId_;
    Json variables = Json::object();
    variables["id"] = item_.id.toStdString();
    std::exception_ptr failure;
    try {
        // A GraphQL error with data still yields details from the parts that arrived. The answer
        // stays in this local because node, progress and show below are references into it.
        const Json data = co_await requestAllowingPartial(
            client,
            QString::fromLatin1(episode ? tavro_playback_documents::episodeDetail : tavro_playback_documents::movieDetail),
            variables);
        const Json& node = member(data, episode ? "episode" : "movie");
        const Json& progress = member(node, "progress");
        PlaybackDetail detail;
        detail.positionSeconds = knownPosition(intOf(progress, "positionSeconds"));
        detail.durationSeconds = knownDuration(intOf(progress, "durationSeconds"));
        detail.lastWatchedAt = timeOf(progress, "lastWatchedAt");
        detail.runtimeMinutes = intOf(node, "runtime");
        detail.subtitles = subtitlesOfFile(member(node, "files"), fileId);
        if (episode) {
            const Json& show = member(node, "show");
            // The stored id is replaced by whatever this answer holds, so an episode answer
            // without a show id also clears one learned earlier.
            detail.showId = jsonText(show, "id");
            *learned = detail.showId;
            detail.seasonNumber = intOf(node, "seasonNumber");
            detail.episodeNumber = intOf(node, "episodeNumber");
            detail.title = jsonText(node, "title");
            detail.showTitle = jsonText(show, "title");
        } else {
            detail.year = intOf(node, "year");
        }
        co_return detail;
    } catch (...) {
        failure = std::current_exception();
    }
    logWarningLine(QStringLiteral("Error fetching progress: ") + errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> TavroPlaybackSession::seasonEpisodes(int seasonNumber) {
    // The show id given at construction wins. Without it, this depends on detail() having
    // completed for an episode before; otherwise the result is nullopt and no request is sent.
    const std::optional<QString> showId = showId_ ? showId_ : *learnedShowId_;
    if (!showId) co_return std::nullopt;
    auto client = tavro_->client();
    Json variables = Json::object();
    variables["showId"] = showId->toStdString();
    variables["seasonNumber"] = seasonNumber;
    std::exception_ptr failure;
    try {
        const Json data =
            co_await requestAllowingPartial(client, QString::fromLatin1(tavro_playback_documents::seasonEpisodes), variables);
        const Json& list = member(data, "seasonEpisodes");
        // A missing list gives nullopt, while an empty array gives an empty vector, meaning the
        // season has no episodes listed.
        if (!list.is_array()) co_return std::nullopt;
        std::vector<PlaybackEpisode> episodes;
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            PlaybackEpisode episode;
            // An entry with missing fields is kept with an empty id or number 0, so callers must
            // expect these placeholders. Only entries that aren't objects are left out.
            episode.id = jsonText(entry, "id").value_or(QString());
            episode.seasonNumber = intOf(entry, "seasonNumber").value_or(0);
            episode.episodeNumber = intOf(entry, "episodeNumber").value_or(0);
            episode.title = jsonText(entry, "title");
            episode.thumbnailUrl = jsonText(entry, "thumbnailUrl");
            if (const Json& files = member(entry, "files"); files.is_array()) {
                std::vector<std::optional<QString>> ids;
                // A file without an id adds nullopt rather than being skipped, so the positions
                // and count of ids match the server's file list.
                for (const auto& file : files) ids.push_back(file.is_object() ? jsonText(file, "id") : std::nullopt);
                episode.fileIds = ids;
            }
            episodes.push_back(std::move(episode));
        }
        co_return episodes;
    } catch (...) {
        failure = std::current_exception();
    }
    logWarningLine(QStringLiteral("Error fetching season episodes: ") + errorText(failure));
    co_return std::nullopt;
}

// Builds the location in the same source as the current item, changing only the kind and id. The
// season number is added each time, the show id only when known.
QString TavroPlaybackSession::episodeLocation(const QString& episodeId, const std::optional<QString>& fileId,
                                              int seasonNumber, const std::optional<QString>& showId,
                                              const QString& title) {
    std::vector<std::pair<QString, QString>> extra{{QStringLiteral("seasonNumber"), QString::number(seasonNumber)}};
    if (showId) extra.emplace_back(QStringLiteral("showId"), *showId);
    return sourcePlayerLocation(ItemRef{item_.sourceId, ItemKind::episode, episodeId}, fileId, title, extra);
}

QString TavroPlaybackSession::sequenceLocation(const SequenceNeighbour&) {
    // Matches sequenceNeighbours(), which answers nullopt for this session and so gives no
    // neighbour to pass in.
    throw UnsupportedOperation("Tavro playback has no sequence");
}

QCoro::Task<std::optional<std::vector<MediaSegment>>> TavroPlaybackSession::segments() {
    auto client = tavro_->client();
    const QString rootKey = root();
    const QString fileId = fileId_;
    Json variables = Json::object();
    variables["id"] = item_.id.toStdString();
    std::exception_ptr failure;
    try {
        // Calls the client directly, not through requestAllowingPartial: a GraphQL error ends in
        // nullopt here even if it carries data, so segments are missing rather than incomplete.
        const Json data = co_await client->request(
            QString::fromLatin1(isEpisode() ? tavro_playback_documents::episodeSegments
                                            : tavro_playback_documents::movieSegments),
            variables);
        co_return MediaSegment::forFile(data, fileId, rootKey);
    } catch (...) {
        failure = std::current_exception();
    }
    logWarningLine(QStringLiteral("[PlayerScreen] No segments available: ") + errorText(failure));
    co_return std::nullopt;
}

std::shared_ptr<TavroSubtitleOperations> TavroPlaybackSession::subtitles() {
    // Created once, for the item and file held at the first call, and shared by all the subtitle
    // and audio methods below.
    if (!subtitles_) subtitles_ = tavro_->subtitleOperations(item_, fileId_);
    return subtitles_;
}

QCoro::Task<std::optional<FetchedSubtitlePreference>> TavroPlaybackSession::subtitlePreference() {
    // The local shared pointer keeps the operations object alive across the await if the session
    // is destroyed meanwhile. The methods below rely on the same pattern. None of them catches
    // anything, so unlike detail() and segments() their failures reach the awaiting caller.
    auto operations = subtitles();
    co_return co_await operations->subtitlePreference();
}

QCoro::Task<void> TavroPlaybackSession::writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) {
    auto operations = subtitles();
    // The file id is the caller's and may differ from the one the operations object was created
    // with.
    co_await operations->writeSubtitlePreference(std::move(fileId), std::move(track));
}

QCoro::Task<std::optional<QMap<QString, int>>> TavroPlaybackSession::subtitleOffsets() {
    auto operations = subtitles();
    co_return co_await operations->subtitleOffsets();
}

QCoro::Task<WriteOutcome> TavroPlaybackSession::saveSubtitleOffset(int offsetMs, QString trackRef) {
    auto operations = subtitles();
    co_return co_await operations->saveSubtitleOffset(offsetMs, std::move(trackRef));
}

QCoro::Task<std::optional<QString>> TavroPlaybackSession::subtitleContent(QString trackId) {
    auto operations = subtitles();
    co_return co_await operations->subtitleContent(std::move(trackId));
}

QCoro::Task<SubtitleSearchOutcome> TavroPlaybackSession::searchSubtitles(QStringList languages) {
    auto operations = subtitles();
    co_return co_await operations->searchSubtitles(std::move(languages));
}

QCoro::Task<SubtitleTrack> TavroPlaybackSession::downloadSubtitle(SubtitleCandidate candidate) {
    auto operations = subtitles();
    co_return co_await operations->downloadSubtitle(std::move(candidate));
}

QCoro::Task<std::optional<QStringList>> TavroPlaybackSession::rememberAudioLanguage(QString language, QString fileId) {
    auto operations = subtitles();
    co_return co_await operations->rememberAudioLanguage(std::move(language), std::move(fileId));
}

}  // namespace tavro
