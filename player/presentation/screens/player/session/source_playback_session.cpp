/*
 * Turns one item of a media source into something playable: it loads the item, picks a file
 * version, lists the ways to play it and builds stream resolvers, progress reporters and receiver
 * subtitles. The shared base runs the steps in order: a source-specific hook first, then the
 * version pick, then the setup built from virtual factory methods. Jellyfin, Plex, Stash and local
 * files fill in those hooks. State that arrives late, such as the device profile or the play
 * method, sits behind shared pointers, so lambdas made early can read values written later. The
 * hooks must finish before the strategies and the progress reporter are built.
 */
#include "player/presentation/screens/player/session/source_playback_session.h"

#include "player/core/p2p/media_routes.h"
#include "player/core/playback/simple_playback_transport.h"
#include "player/core/sources/files/files_queries.h"
#include "player/core/player/periodic_progress_reporters.h"
#include "player/domain/source_navigation.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/stream_resolvers.h"

#include <QUuid>

#include <cmath>

namespace tavro {

namespace {

const QString kHlsMime = QStringLiteral("application/x-mpegURL");
// Bounds the paging in allChildren, so a source that keeps returning a next cursor cannot hold the
// loop forever. Children past the tenth page are left out without an error.
constexpr int kMaxChildPages = 10;

// Every child of a ref, page after page, at most 10 pages.
QCoro::Task<std::vector<ItemSummary>> allChildren(std::shared_ptr<MediaSource> source, ItemRef ref) {
    // source and ref are taken by value, so the coroutine frame owns them across each suspension,
    // even if the caller's copies are gone by then.
    std::vector<ItemSummary> items;
    // An empty cursor asks for the first page; after that each request carries the cursor of the
    // page before it.
    std::optional<Cursor> cursor;
    for (int page = 0; page < kMaxChildPages; ++page) {
        const Page<ItemSummary> next = co_await source->children(ref, cursor);
        items.insert(items.end(), next.items.begin(), next.items.end());
        if (!next.nextCursor) break;
        cursor = next.nextCursor;
    }
    co_return items;
}

// Prefers the version whose id equals fileId and otherwise falls back to the first one listed.
// With versions a and b, asking for b gives b and asking for c gives a. The result is empty only
// when the item has no versions, which callers treat as nothing playable.
std::optional<MediaVersion> versionFor(const ItemDetail& detail, const QString& fileId) {
    for (const auto& version : detail.versions)
        if (version.id == fileId) return version;
    if (detail.versions.empty()) return std::nullopt;
    return detail.versions.front();
}

// A stream without a codec gives an empty string, so it matches no entry in a codec list and is
// not filtered out by one.
QString lowerCodec(const MediaStreamInfo& stream) {
    return stream.codec ? stream.codec->toLower() : QString();
}

}  // namespace

// Maps a container name to the MIME type announced for direct play. A missing container counts as
// mp4, and an unlisted name is appended as it stands, so "flv" becomes "video/flv". The comparison
// is case sensitive.
QString containerMime(const std::optional<QString>& container) {
    if (!container) return QStringLiteral("video/mp4");
    const QString& c = *container;
    if (c == u"mkv") return QStringLiteral("video/x-matroska");
    if (c == u"mp4" || c == u"m4v" || c == u"mov") return QStringLiteral("video/mp4");
    if (c == u"avi") return QStringLiteral("video/x-msvideo");
    if (c == u"ts" || c == u"mpegts") return QStringLiteral("video/mp2t");
    if (c == u"webm") return QStringLiteral("video/webm");
    return QStringLiteral("video/") + c;
}

// Lists strategies from the least server work to the most: the file as it is, its video repackaged
// as HLS, then a transcode to h264. Without support information all three are offered. With
// directPlay false and the other two true the list is HLS_COPY, TRANSCODE; with all three false it
// is empty.
std::vector<CandidateStrategy> jellyfinCandidates(const MediaVersion& version,
                                                  const std::optional<JellyfinSourceSupport>& support) {
    std::vector<CandidateStrategy> out;
    if (!support || support->directPlay)
        out.push_back({QStringLiteral("DIRECT_PLAY"), containerMime(version.container), version.videoCodec});
    // HLS_COPY keeps the codec of the file because only the packaging changes, while TRANSCODE
    // names h264 whatever the file holds.
    if (!support || support->directStream) out.push_back({QStringLiteral("HLS_COPY"), kHlsMime, version.videoCodec});
    if (!support || support->transcoding) out.push_back({QStringLiteral("TRANSCODE"), kHlsMime, QStringLiteral("h264")});
    return out;
}

// Direct play needs a stream path to fetch; the two HLS forms do not, so the list has at least two
// entries.
std::vector<CandidateStrategy> plexCandidates(const MediaVersion& version) {
    std::vector<CandidateStrategy> out;
    if (version.streamPath)
        out.push_back({QStringLiteral("DIRECT_PLAY"), containerMime(version.container), version.videoCodec});
    out.push_back({QStringLiteral("HLS_COPY"), kHlsMime, version.videoCodec});
    out.push_back({QStringLiteral("TRANSCODE"), kHlsMime, QStringLiteral("h264")});
    return out;
}

// ---- Common ---------------------------------------------------------------------

SourcePlaybackSession::SourcePlaybackSession(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId,
                                             std::optional<PlaybackSequence> sequence)
    : PlaybackSession(source, item, std::move(fileId)),
      sequence_(std::move(sequence)),
      detail_([source, item]() { return source->item(item); }) {}

// Only the explicit unreachable status counts against the source; any other connection status
// counts as reachable.
bool SourcePlaybackSession::reachable() const {
    return source_->connection() != SourceConnectionStatus::unreachable;
}

QCoro::Task<ItemDetail> SourcePlaybackSession::loadDetail() {
    // self holds a reference to the session while the coroutine is suspended, so members stay
    // valid even if the owner lets go during the wait. The other coroutines here that start this
    // way do it for the same reason.
    auto self = shared_from_this();
    co_return co_await detail_.get();
}

// Returns the loaded detail together with the version chosen from it, since callers such as
// createResolver need both and they must belong to each other. The version may be empty; each
// caller has to check it.
QCoro::Task<PickedVersion> SourcePlaybackSession::pickedVersion() {
    auto self = shared_from_this();
    ItemDetail detail = co_await loadDetail();
    auto version = versionFor(detail, fileId_);
    // The version is a copy, so moving the detail away here does not invalidate it.
    co_return PickedVersion{std::move(detail), std::move(version)};
}

// Prepares local streaming. A SourceException becomes a StreamingUnavailable answer, while other
// exceptions go on to whoever awaits the task.
QCoro::Task<StreamingPreparation> SourcePlaybackSession::prepareStreaming(std::function<bool()> isCurrent,
                                                                          SetLoadingStep, ProxyOwner) {
    auto self = shared_from_this();
    std::optional<SourceException> unavailable;
    try {
        // The hook comes first because it can end the preparation with its own answer, and because
        // it fetches what createProgress reads below. For Jellyfin that is the play session id and
        // the media source id.
        if (auto early = co_await beforeStreaming()) co_return *early;
        const PickedVersion picked = co_await pickedVersion();
        // The awaits above can take long enough for another preparation to replace this one.
        // Checking here stops before a progress reporter is created for a playback nobody wants
        // any more.
        if (!isCurrent()) co_return StreamingSuperseded{};
        if (!picked.version) co_return StreamingUnavailable{PlaybackProblem::ofIssue(PlaybackIssue::noPlayableFile)};
        StreamingSetup setup;
        setup.serverKey = QStringLiteral("source:") + item_.sourceId.value;
        setup.progress = createProgress();
        // Detail and version are copied out because createTransport runs later, when this
        // coroutine's locals no longer exist.
        const ItemDetail detail = picked.detail;
        const MediaVersion version = *picked.version;
        // The lambda owns self, so the session lives at least as long as the setup that carries
        // it. The resolver is created on each call and not now, so it sees the shared state as it
        // is when the transport is made.
        setup.createTransport = [self, detail, version](bool) -> std::shared_ptr<PlaybackTransport> {
            return SimplePlaybackTransport::create(self->createResolver(detail, version));
        };
        co_return StreamingReady{std::move(setup)};
    } catch (const SourceException& e) {
        unavailable = e;
    }
    co_return StreamingUnavailable{PlaybackProblem::ofError(*unavailable)};
}

// Describes what can be played without starting it. No version and a notFound error both set the
// second field of the answer to true; other failures return an answer without an offer instead of
// throwing.
QCoro::Task<CandidatesAnswer> SourcePlaybackSession::candidates(CandidateScope) {
    auto self = shared_from_this();
    try {
        // strategiesFor is synchronous and reads what this hook has fetched, so the wait has to
        // come before it.
        co_await beforeCandidates();
        const PickedVersion picked = co_await pickedVersion();
        if (!picked.version) co_return CandidatesAnswer{std::nullopt, true};
        const MediaVersion& version = *picked.version;
        PlaybackOffer offer;
        // Uses the id of the picked version, which differs from fileId_ when versionFor fell back
        // to the first version.
        offer.fileId = version.id;
        offer.strategies = strategiesFor(version);
        if (const auto seconds = knownDuration(version.durationSeconds)) offer.duration = *seconds;
        offer.height = version.height;
        // The source gives kilobits per second and the offer takes bits per second: 4500 becomes
        // 4500000.
        if (version.bitrateKbps) offer.bitrate = *version.bitrateKbps * 1000;
        // A size of zero or less is treated as unknown and left out of the offer.
        if (version.sizeBytes && *version.sizeBytes > 0) offer.sizeBytes = version.sizeBytes;
        offer.hdrFormat = version.hdrFormat;
        co_return CandidatesAnswer{offer, false};
    } catch (const SourceException& e) {
        co_return CandidatesAnswer{std::nullopt, e.kind() == SourceErrorKind::notFound};
    } catch (...) {
    }
    co_return CandidatesAnswer{};
}

// Gathers what the player shows about the item. Any failure gives an empty result, so missing
// details do not raise an error in the caller.
QCoro::Task<std::optional<PlaybackDetail>> SourcePlaybackSession::detail() {
    auto self = shared_from_this();
    try {
        const PickedVersion picked = co_await pickedVersion();
        const ItemSummary& summary = picked.detail.summary;
        // The duration of the picked file goes before the one in the item's summary, since
        // versions of the same item can differ in length.
        std::optional<int> seconds = knownDuration(picked.version ? picked.version->durationSeconds : std::nullopt);
        if (!seconds) seconds = knownDuration(summary.durationSeconds);
        std::vector<SubtitleTrack> subtitles;
        if (picked.version) {
            for (const auto& stream : picked.version->streams) {
                // Only subtitles with a path of their own are listed, because subtitleContent can
                // fetch text only through externalPath. Embedded tracks are skipped.
                if (stream.kind != MediaStreamKind::subtitle || !stream.externalPath) continue;
                SubtitleTrack track;
                track.trackId = stream.id;
                // "und" is the standard language code for undetermined; receiverSubtitleIdFor
                // checks for it so that such tracks are not matched by language.
                track.language = stream.language.value_or(QStringLiteral("und"));
                track.title = stream.title;
                track.format = stream.codec.value_or(QStringLiteral("srt"));
                track.deliverable = true;
                subtitles.push_back(std::move(track));
            }
        }
        PlaybackDetail out;
        out.positionSeconds = knownPosition(summary.userState.progressSeconds);
        out.durationSeconds = seconds;
        // Rounds to the nearest minute, with halves going up: 5430 seconds are 90.5 minutes and
        // give 91, while 89 seconds give 1.
        if (seconds) out.runtimeMinutes = static_cast<int>(std::lround(*seconds / 60.0));
        if (!subtitles.empty()) out.subtitles = std::move(subtitles);
        out.year = summary.year;
        // Show, season and episode fields are filled for episodes alone; for other kinds
        // parentIndex and index are not read.
        if (item_.kind == ItemKind::episode) {
            if (picked.detail.show) out.showId = picked.detail.show->id;
            out.seasonNumber = summary.parentIndex;
            out.showTitle = summary.showTitle;
            out.episodeNumber = summary.index;
            out.title = summary.title;
        }
        co_return out;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Walks from the episode's show to its seasons and then to the children of the season with the
// wanted number. It is empty when the item has no show, no season has that number or a request
// fails; a season without children gives an empty list instead.
QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> SourcePlaybackSession::seasonEpisodes(int seasonNumber) {
    auto self = shared_from_this();
    try {
        const ItemDetail detail = co_await loadDetail();
        if (!detail.show) co_return std::nullopt;
        const auto seasons = co_await allChildren(source_, *detail.show);
        const ItemSummary* season = nullptr;
        for (const auto& candidate : seasons) {
            // A season without an index equals no number and is passed over. If two seasons share
            // the number, the first one listed is taken.
            if (candidate.index == seasonNumber) {
                // The pointer refers into seasons, which is const and lives to the end of the
                // coroutine, so it stays valid across the next await.
                season = &candidate;
                break;
            }
        }
        if (!season) co_return std::nullopt;
        const auto children = co_await allChildren(source_, season->ref);
        std::vector<PlaybackEpisode> episodes;
        for (const auto& child : children) {
            // An episode without its own season number takes the requested one, and one without an
            // episode number gets 0. The single file entry may itself be empty if the child has no
            // default version.
            episodes.push_back(PlaybackEpisode{child.ref.id, child.parentIndex.value_or(seasonNumber),
                                               child.index.value_or(0), child.title,
                                               std::vector<std::optional<QString>>{child.defaultVersionId},
                                               std::nullopt});
        }
        co_return episodes;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Builds the location for another episode of the same source. The season number is always
// included, the show id only when known, so the next screen can find its way back to the season.
QString SourcePlaybackSession::episodeLocation(const QString& episodeId, const std::optional<QString>& fileId,
                                               int seasonNumber, const std::optional<QString>& showId,
                                               const QString& title) {
    std::vector<std::pair<QString, QString>> extra;
    if (showId) extra.emplace_back(QStringLiteral("showId"), *showId);
    extra.emplace_back(QStringLiteral("seasonNumber"), QString::number(seasonNumber));
    return sourcePlayerLocation(ItemRef{item_.sourceId, ItemKind::episode, episodeId}, fileId, title, extra);
}

// Must be called only on a session that has a sequence. sequenceNeighbours returns no neighbours
// without one, so a neighbour obtained there already meets this condition.
QString SourcePlaybackSession::sequenceLocation(const SequenceNeighbour& neighbour) {
    if (!sequence_) throw std::logic_error("sequenceLocation needs a sequence");
    // The sequence is carried along at the neighbour's position, which lets the next session ask
    // for its own neighbours in the same order.
    return sourcePlayerLocation(neighbour.item.ref, neighbour.item.defaultVersionId, neighbour.item.title, {},
                                sequence_->at(neighbour.seqPos));
}

QCoro::Task<std::optional<SequenceNeighbours>> SourcePlaybackSession::sequenceNeighbours() {
    auto self = shared_from_this();
    if (!sequence_) co_return std::nullopt;
    // A source without this facet has no sequence to step through, which is a normal case and
    // gives an empty answer rather than an error.
    auto* facet = source_->as<SceneSequence>();
    if (!facet) co_return std::nullopt;
    try {
        co_return co_await facet->neighbours(item_, *sequence_);
    } catch (...) {
    }
    co_return std::nullopt;
}

// Skip segments are optional: a source without the facet and a failed request look the same to the
// caller, and playback goes on without them.
QCoro::Task<std::optional<std::vector<MediaSegment>>> SourcePlaybackSession::segments() {
    auto self = shared_from_this();
    auto* facet = source_->as<SkipSegments>();
    if (!facet) co_return std::nullopt;
    try {
        co_return co_await facet->skipSegments(item_);
    } catch (...) {
    }
    co_return std::nullopt;
}

// Takes the track ids handed out by detail() and fetches the text through the source's own
// fetchText. An unknown track, a track without a path and a failed fetch all give an empty result.
QCoro::Task<std::optional<QString>> SourcePlaybackSession::subtitleContent(QString trackId) {
    auto self = shared_from_this();
    try {
        const PickedVersion picked = co_await pickedVersion();
        if (!picked.version) co_return std::nullopt;
        for (const auto& stream : picked.version->streams) {
            if (stream.id != trackId || !stream.externalPath) continue;
            co_return co_await fetchText(*stream.externalPath);
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<SubtitleSearchOutcome> SourcePlaybackSession::searchSubtitles(QStringList) {
    SubtitleSearchOutcome outcome;
    outcome.issue = SubtitleIssue::searchTavroOnly;
    co_return outcome;
}

QCoro::Task<SubtitleTrack> SourcePlaybackSession::downloadSubtitle(SubtitleCandidate) {
    throw SubtitleActionException(SubtitleIssue::downloadTavroOnly);
    // The co_return is never reached but makes this function a coroutine. The exception is
    // therefore stored in the task and raised when the caller awaits it, not at the call itself.
    co_return SubtitleTrack{};
}

// Picks the first non-empty text out of title and language, and uses the localized general word
// for subtitles if both are absent or empty.
QString SourcePlaybackSession::receiverLabel(const MediaStreamInfo& stream) {
    if (stream.title && !stream.title->isEmpty()) return *stream.title;
    if (stream.language && !stream.language->isEmpty()) return *stream.language;
    return currentAppLocalizations()->commonSubtitles();
}

// Finds the stream on the receiver's side that fits the track chosen locally. It tries the id
// first, then the language, and among several streams of that language prefers a known title.
// Unlike detail(), it lets a failed load reach the caller.
QCoro::Task<std::optional<QString>> SourcePlaybackSession::receiverSubtitleIdFor(std::optional<SubtitleTrack> track) {
    auto self = shared_from_this();
    if (!track) co_return std::nullopt;
    const PickedVersion picked = co_await pickedVersion();
    if (!picked.version) co_return std::nullopt;
    std::vector<MediaStreamInfo> streams;
    for (const auto& stream : picked.version->streams)
        if (stream.kind == MediaStreamKind::subtitle) streams.push_back(stream);
    for (const auto& stream : streams)
        if (stream.id == track->trackId) co_return stream.id;
    const QString language = track->language.value_or(QString()).toLower();
    // Two undetermined languages say nothing about each other, so no match is attempted. A track
    // with no language at all goes on with an empty string and can match streams that have none
    // either.
    if (language == u"und") co_return std::nullopt;
    // The pointers refer into streams, so that vector must not change from here on.
    std::vector<const MediaStreamInfo*> matches;
    for (const auto& stream : streams)
        if (stream.language.value_or(QString()).toLower() == language) matches.push_back(&stream);
    if (matches.empty()) co_return std::nullopt;
    // Titles accepted as a match are the track's own title and the English name of its language.
    // If that name is "German", two German streams titled "Forced" and "German" resolve to the
    // second. English is used whatever language the app runs in.
    QStringList names;
    if (track->title) names << *track->title;
    const auto english = lookupAppLocalizations(Locale::parse(u"en"));
    if (const auto name = AppFormatters(*english).languageName(track->language)) names << *name;
    for (const auto* match : matches)
        if (match->title && names.contains(*match->title)) co_return match->id;
    // No title matched, so the first stream in the right language is used rather than none.
    co_return matches.front()->id;
}

// ---- Jellyfin ---------------------------------------------------------------------

std::shared_ptr<JellyfinPlaybackSession> JellyfinPlaybackSession::create(std::shared_ptr<JellyfinMediaSource> source,
                                                                         ItemRef item, QString fileId,
                                                                         std::optional<PlaybackSequence> sequence,
                                                                         ProfileSettler settler) {
    // The session has to be owned by a shared_ptr before any coroutine runs on it, since they
    // begin with shared_from_this().
    return std::shared_ptr<JellyfinPlaybackSession>(new JellyfinPlaybackSession(
        std::move(source), std::move(item), std::move(fileId), std::move(sequence), std::move(settler)));
}

namespace {

// Sets the profile once from the settler; later waits share the first.
std::function<QCoro::Task<void>()> settleInto(std::shared_ptr<std::optional<DeviceProfile>> profile,
                                              ProfileSettler settler) {
    // The returned closure holds the captures the coroutine reads after its suspension, so it must
    // outlive the run it started.
    return [profile, settler]() -> QCoro::Task<void> {
        // Without a settler the profile stays empty, and its users receive the empty optional.
        if (*profile || !settler) co_return;
        auto settled = co_await settler();
        // The profile is tested again because it may have been filled during the wait; the first
        // value stays, so later readers do not see it change.
        if (!*profile) *profile = std::move(settled);
    };
}

}  // namespace

// The base copies source and is constructed before jellyfin_ moves from it. deviceProfile_ must be
// constructed before settled_, because its pointer is copied into the closure here.
JellyfinPlaybackSession::JellyfinPlaybackSession(std::shared_ptr<JellyfinMediaSource> source, ItemRef item,
                                                 QString fileId, std::optional<PlaybackSequence> sequence,
                                                 ProfileSettler settler)
    : SourcePlaybackSession(source, std::move(item), std::move(fileId), std::move(sequence)),
      jellyfin_(std::move(source)),
      settled_(settleInto(deviceProfile_, std::move(settler))),
      playbackInfoFuture_([this]() -> QCoro::Task<JellyfinPlaybackInfo> {
          // Everything the request uses lives in shared state of the session.
          auto jellyfin = jellyfin_;
          auto profile = deviceProfile_;
          auto info = playbackInfo_;
          auto mediaSourceId = mediaSourceId_;
          auto& settled = settled_;
          const QString itemId = item_.id;
          const QString fileId = fileId_;
          const ItemDetail detail = co_await loadDetail();
          const auto version = versionFor(detail, fileId);
          // An item without versions ends as notFound, which prepareStreaming reports as an error
          // and candidates() as nothing to play.
          if (!version) throw SourceException(SourceErrorKind::notFound);
          *mediaSourceId = version->id;
          // The profile has to be settled before the request, because it is part of what the
          // server is asked. The media source id is stored before this wait, so it is known even
          // if the request fails.
          co_await settled.get();
          const JellyfinPlaybackInfo answer =
              co_await jellyfin->playbackInfo(itemId, jellyfinDeviceProfile(*profile), version->id);
          *info = answer;
          // The answer is also left in playbackInfo_, since strategiesFor and playSessionId are
          // synchronous and cannot wait for the future.
          co_return answer;
      }) {}

// Waiting here makes sure the play session id exists when prepareStreaming calls createProgress. A
// SourceException from the request ends up in that method's catch.
QCoro::Task<std::optional<StreamingPreparation>> JellyfinPlaybackSession::beforeStreaming() {
    auto self = shared_from_this();
    co_await playbackInfoFuture_.get();
    co_return std::nullopt;
}

QCoro::Task<void> JellyfinPlaybackSession::beforeCandidates() {
    auto self = shared_from_this();
    co_await playbackInfoFuture_.get();
}

// Support is looked up by version id. If there is no answer yet, or it does not mention this
// version, support stays empty and all three strategies are offered.
std::vector<CandidateStrategy> JellyfinPlaybackSession::strategiesFor(const MediaVersion& version) {
    std::optional<JellyfinSourceSupport> support;
    if (*playbackInfo_) {
        auto it = (*playbackInfo_)->sources.find(version.id);
        if (it != (*playbackInfo_)->sources.end()) support = it->second;
    }
    return jellyfinCandidates(version, support);
}

// Empty until the playback request has been answered, so callers that need the id must have
// awaited one of the hooks first.
QString JellyfinPlaybackSession::playSessionId() const {
    return *playbackInfo_ ? (*playbackInfo_)->playSessionId : QString();
}

std::shared_ptr<StreamResolver> JellyfinPlaybackSession::createResolver(const ItemDetail&, const MediaVersion& version) {
    auto method = playMethod_;
    return std::make_shared<JellyfinStreamResolver>(jellyfin_->client(), item_.id, version, playSessionId(),
                                                    transcodeCodecs(*deviceProfile_),
                                                    [method](const QString& m) { *method = m; }, false);
}

// Differs from the local resolver in the codecs, which come from the receiver's profile and not
// from this device's, and in the final flag. The subtitle stream id is not used.
std::shared_ptr<StreamResolver> JellyfinPlaybackSession::createReceiverResolver(const ItemDetail&,
                                                                                const MediaVersion& version,
                                                                                std::optional<QString>) {
    auto method = playMethod_;
    return std::make_shared<JellyfinStreamResolver>(jellyfin_->client(), item_.id, version, playSessionId(),
                                                    transcodeCodecs(receiverDeviceProfile()),
                                                    [method](const QString& m) { *method = m; }, true);
}

std::shared_ptr<ProgressReporter> JellyfinPlaybackSession::createProgress() {
    auto method = playMethod_;
    // The play method is read through a lambda because the reporter is made before the resolver
    // has chosen one. The two ids are fixed now: the media source id falls back to fileId_ while
    // none has been stored.
    return JellyfinProgressReporter::create(jellyfin_->client(), item_.id, mediaSourceId_->value_or(fileId_),
                                            [method] { return *method; }, playSessionId());
}

QCoro::Task<QString> JellyfinPlaybackSession::fetchText(QString path) {
    auto client = jellyfin_->client();
    co_return co_await client->text(serverRelativePath(path));
}

// Builds one WebVTT address per text subtitle. For item i1, version v1 and stream 3 the path is
// /Videos/i1/v1/Subtitles/3/Stream.vtt, with the receiver query added.
QCoro::Task<std::vector<CastSubtitleTrack>> JellyfinPlaybackSession::receiverSubtitles(MediaVersion version) {
    auto client = jellyfin_->client();
    const QString itemId = item_.id;
    const QueryItems query = co_await client->receiverQuery();
    // These codecs store pictures rather than text, so they cannot be turned into a WebVTT file.
    // The names are in lower case because they are compared with the result of lowerCodec.
    static const QStringList kImageCodecs{QStringLiteral("pgs"),    QStringLiteral("pgssub"),
                                          QStringLiteral("hdmv_pgs_subtitle"), QStringLiteral("dvdsub"),
                                          QStringLiteral("dvd_subtitle"),      QStringLiteral("dvbsub"),
                                          QStringLiteral("dvb_subtitle"),      QStringLiteral("vobsub")};
    std::vector<CastSubtitleTrack> tracks;
    for (const auto& stream : version.streams) {
        if (stream.kind != MediaStreamKind::subtitle || kImageCodecs.contains(lowerCodec(stream))) continue;
        const QUrl url = co_await client->url(QStringLiteral("/Videos/") + encodePathSegment(itemId) + u'/' +
                                                  encodePathSegment(version.id) + QStringLiteral("/Subtitles/") +
                                                  encodePathSegment(stream.id) + QStringLiteral("/Stream.vtt"),
                                              query);
        tracks.push_back(CastSubtitleTrack{stream.id, url.toString(QUrl::FullyEncoded), receiverLabel(stream),
                                           stream.language.value_or(QStringLiteral("und")), false});
    }
    co_return tracks;
}

// ---- Plex -------------------------------------------------------------------------

std::shared_ptr<PlexPlaybackSession> PlexPlaybackSession::create(std::shared_ptr<PlexMediaSource> source, ItemRef item,
                                                                 QString fileId, std::optional<PlaybackSequence> sequence,
                                                                 ProfileSettler settler) {
    return std::shared_ptr<PlexPlaybackSession>(new PlexPlaybackSession(
        std::move(source), std::move(item), std::move(fileId), std::move(sequence), std::move(settler)));
}

PlexPlaybackSession::PlexPlaybackSession(std::shared_ptr<PlexMediaSource> source, ItemRef item, QString fileId,
                                         std::optional<PlaybackSequence> sequence, ProfileSettler settler)
    : SourcePlaybackSession(source, std::move(item), std::move(fileId), std::move(sequence)),
      plex_(std::move(source)),
      sessionIdentifier_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      settled_(settleInto(deviceProfile_, std::move(settler))) {}

// createResolver reads the settled profile without waiting, so the wait happens here. There is no
// playback request to make, unlike with Jellyfin.
QCoro::Task<std::optional<StreamingPreparation>> PlexPlaybackSession::beforeStreaming() {
    auto self = shared_from_this();
    co_await settled_.get();
    co_return std::nullopt;
}

QCoro::Task<void> PlexPlaybackSession::beforeCandidates() {
    auto self = shared_from_this();
    co_await settled_.get();
}

// Gives the position of the version within the item's list, which the resolver takes as a number
// in place of an id. An unknown id gives 0, the first version. The upper limit keeps the
// conversion to int within range.
int PlexPlaybackSession::mediaIndexOf(const ItemDetail& detail, const MediaVersion& version) {
    for (std::size_t i = 0; i < detail.versions.size(); ++i)
        if (detail.versions[i].id == version.id) return static_cast<int>(std::min<std::size_t>(i, 1048576));
    return 0;
}

std::shared_ptr<StreamResolver> PlexPlaybackSession::createResolver(const ItemDetail& detail, const MediaVersion& version) {
    return std::make_shared<PlexStreamResolver>(plex_->client(), item_.id, version, mediaIndexOf(detail, version),
                                                sessionIdentifier_, *deviceProfile_, false);
}

// The only receiver resolver here that passes the subtitle stream id on.
std::shared_ptr<StreamResolver> PlexPlaybackSession::createReceiverResolver(const ItemDetail& detail,
                                                                            const MediaVersion& version,
                                                                            std::optional<QString> subtitleStreamId) {
    return std::make_shared<PlexStreamResolver>(plex_->client(), item_.id, version, mediaIndexOf(detail, version),
                                                sessionIdentifier_, receiverDeviceProfile(), true,
                                                std::move(subtitleStreamId));
}

std::shared_ptr<ProgressReporter> PlexPlaybackSession::createProgress() {
    return PlexProgressReporter::create(plex_->client(), item_.id);
}

QCoro::Task<QString> PlexPlaybackSession::fetchText(QString path) {
    auto client = plex_->client();
    co_return co_await client->text(serverRelativePath(path));
}

// Entries carry no address and have the last field set to true, unlike those of the other sources.
// A subtitle is selected by handing its stream id to createReceiverResolver. Picture-based codecs
// are not filtered out.
QCoro::Task<std::vector<CastSubtitleTrack>> PlexPlaybackSession::receiverSubtitles(MediaVersion version) {
    std::vector<CastSubtitleTrack> tracks;
    for (const auto& stream : version.streams) {
        if (stream.kind != MediaStreamKind::subtitle) continue;
        tracks.push_back(CastSubtitleTrack{stream.id, QString(), receiverLabel(stream),
                                           stream.language.value_or(QStringLiteral("und")), true});
    }
    co_return tracks;
}

// ---- Stash ------------------------------------------------------------------------

std::shared_ptr<StashPlaybackSession> StashPlaybackSession::create(std::shared_ptr<StashMediaSource> source,
                                                                   ItemRef item, QString fileId,
                                                                   std::optional<PlaybackSequence> sequence) {
    return std::shared_ptr<StashPlaybackSession>(
        new StashPlaybackSession(std::move(source), std::move(item), std::move(fileId), std::move(sequence)));
}

StashPlaybackSession::StashPlaybackSession(std::shared_ptr<StashMediaSource> source, ItemRef item, QString fileId,
                                           std::optional<PlaybackSequence> sequence)
    : SourcePlaybackSession(source, std::move(item), std::move(fileId), std::move(sequence)), stash_(std::move(source)) {}

// Both strategies are always offered. Any container other than webm, including a missing one, is
// announced as mp4, so an mkv file gets video/mp4 here and not the type containerMime would give.
std::vector<CandidateStrategy> StashPlaybackSession::strategiesFor(const MediaVersion& version) {
    const QString mime = version.container == QStringLiteral("webm") ? QStringLiteral("video/webm")
                                                                     : QStringLiteral("video/mp4");
    return {{QStringLiteral("DIRECT_PLAY"), mime, version.videoCodec},
            {QStringLiteral("TRANSCODE"), kHlsMime, QStringLiteral("h264")}};
}

std::shared_ptr<StreamResolver> StashPlaybackSession::createResolver(const ItemDetail&, const MediaVersion&) {
    return std::make_shared<StashStreamResolver>(stash_->client(), item_.id, false);
}

std::shared_ptr<StreamResolver> StashPlaybackSession::createReceiverResolver(const ItemDetail&, const MediaVersion&,
                                                                             std::optional<QString>) {
    return std::make_shared<StashStreamResolver>(stash_->client(), item_.id, true);
}

std::shared_ptr<ProgressReporter> StashPlaybackSession::createProgress() {
    return StashProgressReporter::create(stash_->client(), item_.id);
}

QCoro::Task<QString> StashPlaybackSession::fetchText(QString path) {
    auto client = stash_->client();
    co_return co_await client->text(serverRelativePath(path));
}

QCoro::Task<std::vector<CastSubtitleTrack>> StashPlaybackSession::receiverSubtitles(MediaVersion version) {
    auto client = stash_->client();
    const QueryItems query = co_await client->receiverQuery();
    std::vector<CastSubtitleTrack> tracks;
    for (const auto& stream : version.streams) {
        // The address is derived from the external path, so embedded subtitles cannot be offered
        // to the receiver.
        if (stream.kind != MediaStreamKind::subtitle || !stream.externalPath) continue;
        const QUrl url = co_await client->url(serverRelativePath(*stream.externalPath));
        tracks.push_back(CastSubtitleTrack{stream.id, withQuery(url, query).toString(QUrl::FullyEncoded),
                                           receiverLabel(stream), stream.language.value_or(QStringLiteral("und")), false});
    }
    co_return tracks;
}

}  // namespace tavro

// ---- Files ------------------------------------------------------------------------

#include "player/core/sources/files/files_queries.h"
#include "player/foundation/http/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tavro {

std::shared_ptr<FilesPlaybackSession> FilesPlaybackSession::create(std::shared_ptr<FilesMediaSource> source,
                                                                   ItemRef item, QString fileId,
                                                                   std::optional<PlaybackSequence> sequence,
                                                                   std::shared_ptr<FilesCastBridge> bridge) {
    return std::shared_ptr<FilesPlaybackSession>(new FilesPlaybackSession(
        std::move(source), std::move(item), std::move(fileId), std::move(sequence), std::move(bridge)));
}

FilesPlaybackSession::FilesPlaybackSession(std::shared_ptr<FilesMediaSource> source, ItemRef item, QString fileId,
                                           std::optional<PlaybackSequence> sequence,
                                           std::shared_ptr<FilesCastBridge> bridge)
    : SourcePlaybackSession(source, std::move(item), std::move(fileId), std::move(sequence)),
      files_(std::move(source)),
      bridge_(std::move(bridge)) {}

// Answers in three ways: true or false when the backend could say whether the file exists, and
// empty when that is unknown. A key without a path is false at once; a lent folder or a backend
// failure is unknown, so it must not be read as a deleted file.
QCoro::Task<std::optional<bool>> FilesPlaybackSession::lookUpFile(QString fileKey) {
    auto files = files_;
    const auto path = files->backendPathOfFileKey(fileKey);
    if (!path) co_return false;
    if (files->isLent()) co_return std::nullopt;
    try {
        auto backend = files->backend();
        const std::optional<FileEntry> entry = co_await backend->stat(*path);
        co_return entry.has_value();
    } catch (const BackendFailure&) {
        co_return std::nullopt;
    }
}

// Returns the text to show when the file cannot be played, or nothing when playback may go on. It
// looks up the index first, then asks the backend for the file and, only if that is missing, for
// its folder, so the message names the right cause.
QCoro::Task<std::optional<QString>> FilesPlaybackSession::missingFileText(QString fileKey) {
    auto self = shared_from_this();
    auto files = files_;
    const auto l10n = currentAppLocalizations();
    const auto log = [](const QString& line) {
        qInfo().noquote() << QStringLiteral("[FilesPlaybackSession] Not streaming: ") + line;
    };
    const std::optional<IndexedFile> file = files->indexedFile(fileKey);
    // The root is looked up only for a file that is indexed. If either is absent there is no path
    // to ask about, so the check ends here.
    const std::optional<LibraryRoot> root = file ? files->rootFor(*file) : std::nullopt;
    if (!file || !root) {
        log(QStringLiteral("the file's folder is no longer part of this source"));
        co_return l10n->filesFolderUnavailable();
    }
    // A lent folder cannot be asked; its owner's device serves what it has.
    if (files->isLent()) co_return std::nullopt;
    auto backend = files->backend();
    const auto unreachable = [&](const BackendFailure& failure) {
        // A server whose certificate is not trusted, or that speaks no TLS
        // the app accepts, was asked nothing: the caller names that.
        if (isUntrustedCertificate(failure) || isInsecureConnection(failure)) throw failure;
        log(QStringLiteral("the folder cannot be reached (%1)").arg(BackendFailure::kindName(failure.kind())));
        return l10n->filesFolderUnavailable();
    };
    try {
        if (co_await backend->stat(filesBackendPath(*root, file->path))) co_return std::nullopt;
    } catch (const BackendFailure& failure) {
        co_return unreachable(failure);
    }
    // The file is not there: its folder tells a file moved or deleted from a
    // folder that is still there from a folder that is gone.
    try {
        // Asking for the root separates the two remaining cases: no root means the folder is
        // unavailable, a root that is there means the file alone was moved or deleted.
        if (!co_await backend->stat(root->path)) {
            log(QStringLiteral("the folder is not there"));
            co_return l10n->filesFolderUnavailable();
        }
    } catch (const BackendFailure& failure) {
        co_return unreachable(failure);
    }
    log(QStringLiteral("the file is no longer in its folder, which is there (moved or deleted)"));
    co_return l10n->filesFileMovedOrDeleted();
}

// Folds every failure into the unknown answer; only an item without versions, or a file reported
// as absent, gives false.
QCoro::Task<std::optional<bool>> FilesPlaybackSession::playedFileIsThere() {
    auto self = shared_from_this();
    try {
        const PickedVersion picked = co_await pickedVersion();
        if (!picked.version) co_return false;
        co_return co_await lookUpFile(picked.version->id);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Stops the common steps early if the file is known to be missing or the server connection was
// refused for its certificate or TLS. Everything else returns an empty value, and prepareStreaming
// goes on.
QCoro::Task<std::optional<StreamingPreparation>> FilesPlaybackSession::beforeStreaming() {
    auto self = shared_from_this();
    std::optional<QString> missing;
    try {
        const PickedVersion picked = co_await pickedVersion();
        if (picked.version) missing = co_await missingFileText(picked.version->id);
    } catch (const BackendFailure& failure) {
        // Failures that are neither of these two kinds fall out of the handler with missing still
        // empty, so they do not block streaming here.
        if (isUntrustedCertificate(failure)) {
            qWarning().noquote() << QStringLiteral("[FilesPlaybackSession] Not streaming: ") + failure.toString();
            co_return StreamingUnavailable{
                PlaybackProblem::ofMessage(currentAppLocalizations()->serverCertificateUntrusted())};
        }
        if (isInsecureConnection(failure)) {
            qWarning().noquote() << QStringLiteral("[FilesPlaybackSession] Not streaming: ") + failure.toString();
            co_return StreamingUnavailable{PlaybackProblem::ofMessage(
                currentAppLocalizations()->filesS3ErrorTlsPublic(failure.hint().value_or(QString())))};
        }
    } catch (...) {
        // The common steps decide.
    }
    if (missing) co_return StreamingUnavailable{PlaybackProblem::ofMessage(*missing)};
    co_return std::nullopt;
}

std::vector<CandidateStrategy> FilesPlaybackSession::strategiesFor(const MediaVersion& version) {
    // The file is offered as it is; there is no HLS form to fall back to.
    return {{QStringLiteral("DIRECT_PLAY"), containerMime(version.container), version.videoCodec}};
}

std::shared_ptr<StreamResolver> FilesPlaybackSession::createResolver(const ItemDetail&, const MediaVersion&) {
    return std::make_shared<FilesStreamResolver>(files_, bridge_, false);
}

std::shared_ptr<StreamResolver> FilesPlaybackSession::createReceiverResolver(const ItemDetail&, const MediaVersion&,
                                                                             std::optional<QString>) {
    return std::make_shared<FilesStreamResolver>(files_, bridge_, true);
}

std::shared_ptr<ProgressReporter> FilesPlaybackSession::createProgress() {
    // The parts below capture these copies and not the session, so the reporter can outlive it
    // without keeping it in memory.
    auto files = files_;
    const ItemRef item = item_;
    const QString fileId = fileId_;
    LocalProgressParts parts;
    // The reference is asked for on each call instead of being fixed now, so progress is stored
    // under whatever the index gives for this file at that moment.
    parts.currentRef = [files, item, fileId] { return files->currentRef(item, fileId); };
    parts.store = files->progressStore();
    parts.peerSync = files->peerSyncStore();
    parts.syncKeyFor = [files](const ItemRef& ref) { return files->syncKeyFor(ref); };
    parts.notifyLocalMutation = [files] { files->notifyLocalMutation(); };
    parts.invalidateWatched = [files](ItemRef ref) { return files->invalidateWatchedFor(ref); };
    return LocalProgressReporter::create(std::move(parts));
}

namespace {

// The canonical form of a local path, or empty when it does not exist.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Decodes by the charset named in the content type and falls back to UTF-8 when there is none or
// Qt does not know it. For text/plain; charset="ISO-8859-1" the pattern captures ISO-8859-1
// without the quotes.
QString decodeText(const QByteArray& body, const QByteArray& contentType) {
    static const QRegularExpression charset(QStringLiteral(";\\s*charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(contentType));
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toUtf8().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

}  // namespace

// Reads a subtitle either from disk or over HTTP, depending on what the backend returns for the
// path. Failures are thrown; subtitleContent turns them into an empty result.
QCoro::Task<QString> FilesPlaybackSession::fetchText(QString path) {
    auto files = files_;
    const QString fileId = fileId_;
    auto backend = files->backend();
    const PlayableFile playable = co_await backend->playable(path);
    const QUrl url(playable.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Anything that is not an http or https address is handled as a local file. A plain path such
    // as /media/a.srt has no scheme, and C:/media/a.srt parses with the scheme "c", so both take
    // this branch.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        const QString local = scheme == u"file" ? url.toLocalFile() : playable.url;
        // Only files under the library root of the file that plays.
        const auto indexed = files->indexedFile(fileId);
        const auto root = indexed ? files->rootFor(*indexed) : std::nullopt;
        const QString rootPath = root ? canonical(root->path) : QString();
        const QString filePath = canonical(local);
        // Both paths are canonical, so symbolic links and ".." are resolved before the comparison.
        // The added slash keeps sibling folders out: with the root /media/tv, the file
        // /media/tv2/a.srt does not match.
        if (rootPath.isEmpty() || filePath.isEmpty() || !filePath.startsWith(rootPath + u'/'))
            throw SourceException(SourceErrorKind::notFound, QStringLiteral("Subtitle file outside the library"));
        // Opens the canonical path that was compared above, not the one the backend returned.
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw SourceException(SourceErrorKind::notFound, QStringLiteral("Subtitle file unreadable"));
        co_return QString::fromUtf8(file.readAll());
    }
    HttpClientRequest request;
    request.url = url;
    // The backend's headers go with the request, since the address may not answer without them.
    for (auto it = playable.headers.cbegin(); it != playable.headers.cend(); ++it)
        request.headers.set(it.key().toUtf8(), it.value().toUtf8());
    // Statuses from 300 to 599 are marked to pass through, so the check after the response handles
    // them in one place. A 404 becomes an HttpFailure with the text "HTTP 404".
    for (int status = 300; status < 600; ++status) request.passThrough.insert(status);
    HttpClient client;
    const HttpClientResponse response = co_await client.send(std::move(request));
    if (response.status != 200)
        throw HttpFailure(HttpFailureKind::httpStatus, QStringLiteral("HTTP %1").arg(response.status), response.status);
    co_return decodeText(response.body, response.headers.valueOr("content-type"));
}

// Takes the subtitles from the sidecar files of the indexed file and not from version.streams,
// which is why it needs the index entry and its root. If either is missing the list is empty.
QCoro::Task<std::vector<CastSubtitleTrack>> FilesPlaybackSession::receiverSubtitles(MediaVersion version) {
    auto files = files_;
    // A version without an id stands for the file this session was opened with.
    const QString key = version.id.isEmpty() ? fileId_ : version.id;
    std::vector<CastSubtitleTrack> tracks;
    const auto indexed = files->indexedFile(key);
    const auto root = indexed ? files->rootFor(*indexed) : std::nullopt;
    if (!indexed || !root) co_return tracks;
    for (const auto& stream : filesSidecarStreams(*root, *indexed)) {
        const QString codec = stream.codec ? stream.codec->toLower() : QStringLiteral("srt");
        // Only srt and vtt are offered, and a sidecar without a codec counts as srt. The address
        // stays empty in the entries made below.
        if ((codec != u"srt" && codec != u"vtt") || !stream.externalPath) continue;
        tracks.push_back(CastSubtitleTrack{stream.id, QString(), receiverLabel(stream),
                                           stream.language.value_or(QStringLiteral("und")), false});
    }
    co_return tracks;
}

}  // namespace tavro
