/*
 * Turns a playback plan into something a player can open: a URL, request headers and, where there
 * is something to shut down later, a session id. Jellyfin, Plex and Stash choose between a direct
 * file and an HLS playlist according to the plan, while the files resolver ignores the plan. With
 * the receiver flag set, the three server resolvers put credentials in the query and return no
 * headers, and the files resolver serves through a cast bridge. A returned session id is the value
 * to hand to the same resolver's end, which stops the transcode or closes the bridge session.
 */
#include "player/presentation/screens/player/session/stream_resolvers.h"

#include "player/core/p2p/media_routes.h"

#include <QUrlQuery>

#include <cmath>

namespace tavro {

const DeviceProfile& receiverDeviceProfile() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference.
    static const DeviceProfile profile{{QStringLiteral("mp4"), QStringLiteral("ts")},
                                       {QStringLiteral("h264")},
                                       {QStringLiteral("aac"), QStringLiteral("mp3")},
                                       {}};
    return profile;
}

QString serverRelativePath(const QString& path) {
    const QUrl url(path);
    // The prefix tests back up the parse: "///x" yields neither scheme nor host, yet still starts
    // with two slashes and is refused.
    if (!url.scheme().isEmpty() || !url.host().isEmpty() || path.startsWith(QLatin1String("//")) ||
        path.startsWith(QLatin1String("\\\\")))
        throw SourceException(SourceErrorKind::server, QStringLiteral("The server answered a path outside itself"));
    return path;
}

QMap<QString, QString> toHeaderMap(const QueryItems& items) {
    QMap<QString, QString> map;
    // Insert overwrites, so when a name occurs twice the last value wins.
    for (const auto& [name, value] : items) map.insert(name, value);
    return map;
}

// Appends to whatever query the URL already has; an existing item of the same name stays beside
// the new one.
QUrl withQuery(QUrl url, const QueryItems& items) {
    QUrlQuery query(url);
    // QUrlQuery takes its input as possibly encoded already, so names and values are escaped
    // first. A value "a&b+c" goes in as "a%26b%2Bc" and cannot split into two items.
    for (const auto& [name, value] : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// ---- Jellyfin -----------------------------------------------------------------

JellyfinStreamResolver::JellyfinStreamResolver(std::shared_ptr<JellyfinClient> client, QString itemId,
                                               MediaVersion version, QString playSessionId, TranscodeCodecs codecs,
                                               PlayMethodSink playMethod, bool receiver)
    : client_(std::move(client)),
      itemId_(std::move(itemId)),
      version_(std::move(version)),
      playSessionId_(std::move(playSessionId)),
      codecs_(std::move(codecs)),
      playMethod_(std::move(playMethod)),
      receiver_(receiver) {}

// The order is: settle everything that depends on members, fetch credentials, then build either
// the static file address or the HLS playlist address. The second argument is not used.
QCoro::Task<ResolvedStream> JellyfinStreamResolver::resolve(PlaybackPlan plan, QString) {
    // Everything the request needs is copied before the first wait.
    auto client = client_;
    // Points into the plan held by value in the coroutine frame, so it stays valid across the
    // waits below.
    const auto* hls = std::get_if<HlsPlan>(&plan);
    const bool copy = hls && hls->strategy == HlsStrategy::copy;
    // Each stream takes its own number, with no wait in between.
    const QString sessionId = hls ? playSessionId_ + u'-' + QString::number(counter_++) : QString();
    const QString base = QStringLiteral("/Videos/") + encodePathSegment(itemId_);
    const QString versionId = version_.id;
    const QString playSessionId = playSessionId_;
    const bool receiver = receiver_;
    if (playMethod_)
        playMethod_(!hls ? QStringLiteral("DirectPlay") : copy ? QStringLiteral("DirectStream") : QStringLiteral("Transcode"));
    // A transcode asks for h264 alone; the wider list is only for copying the video stream.
    QString videoCodecs = QStringLiteral("h264");
    if (copy) {
        QStringList codecs;
        // The source's own codec goes first if the device accepts it. With accepted codecs h264
        // and hevc and an hevc source, the result is "hevc,h264"; an unaccepted source codec is
        // left out and the list keeps its order.
        if (version_.videoCodec && codecs_.video.contains(*version_.videoCodec)) codecs << *version_.videoCodec;
        for (const auto& codec : codecs_.video)
            if (!codecs.contains(codec)) codecs << codec;
        videoCodecs = codecs.join(u',');
    }
    const QString audioCodecs = codecs_.audio.join(u',');

    QMap<QString, QString> headers;
    QueryItems extra;
    // A receiver gets its credentials as query items appended to the URL, and the header map stays
    // empty.
    if (receiver)
        extra = co_await client->receiverQuery();
    else
        headers = co_await client->headers();

    // Direct play uses the plain play session id and returns no stream session, as there is no
    // encoding to end.
    if (!hls) {
        QueryItems query{{QStringLiteral("static"), QStringLiteral("true")},
                         {QStringLiteral("mediaSourceId"), versionId},
                         {QStringLiteral("playSessionId"), playSessionId}};
        query.insert(query.end(), extra.begin(), extra.end());
        const QUrl url = co_await client->url(base + QStringLiteral("/stream"), query);
        co_return ResolvedStream{url.toString(QUrl::FullyEncoded), headers, std::nullopt, {}};
    }
    // The device id and the numbered session id are the same pair that end sends to identify the
    // encoding.
    const QString deviceId = co_await client->deviceId();
    QueryItems query{{QStringLiteral("mediaSourceId"), versionId},
                     {QStringLiteral("playSessionId"), sessionId},
                     {QStringLiteral("deviceId"), deviceId},
                     {QStringLiteral("SegmentContainer"), QStringLiteral("ts")},
                     {QStringLiteral("VideoCodec"), videoCodecs},
                     {QStringLiteral("AudioCodec"), audioCodecs},
                     {QStringLiteral("AllowVideoStreamCopy"), copy ? QStringLiteral("true") : QStringLiteral("false")},
                     {QStringLiteral("AllowAudioStreamCopy"), QStringLiteral("true")},
                     {QStringLiteral("SubtitleMethod"), QStringLiteral("External")}};
    // The video bitrate cap of the master playlist, in bits per second.
    if (hls->rung.maxBitrate)
        query.emplace_back(QStringLiteral("VideoBitRate"), QString::number(*hls->rung.maxBitrate * 1000));
    // A limit the rung does not set is left out of the request.
    if (hls->rung.maxHeight) query.emplace_back(QStringLiteral("MaxHeight"), QString::number(*hls->rung.maxHeight));
    query.insert(query.end(), extra.begin(), extra.end());
    const QUrl url = co_await client->url(base + QStringLiteral("/master.m3u8"), query);
    co_return ResolvedStream{url.toString(QUrl::FullyEncoded), headers, sessionId, {}};
}

// Expects the numbered session id that resolve returned, not the plain play session id.
QCoro::Task<void> JellyfinStreamResolver::end(QString sessionId) {
    auto client = client_;
    const QString deviceId = co_await client->deviceId();
    QueryItems query;
    query.emplace_back(QStringLiteral("deviceId"), deviceId);
    query.emplace_back(QStringLiteral("playSessionId"), sessionId);
    co_await client->send(QByteArrayLiteral("DELETE"), QStringLiteral("/Videos/ActiveEncodings"), std::nullopt, query);
}

// ---- Plex -----------------------------------------------------------------------

QString plexProfileExtra(const std::optional<DeviceProfile>& profile) {
    // The result is one parameter value in spite of its inner "&" signs. For h264 with aac and mp3
    // it ends in "videoCodec=h264&audioCodec=aac,mp3)".
    const TranscodeCodecs codecs = transcodeCodecs(profile);
    return QStringLiteral("add-transcode-target(type=videoProfile&context=streaming&protocol=hls&container=mpegts&"
                          "videoCodec=") +
           codecs.video.join(u',') + QStringLiteral("&audioCodec=") + codecs.audio.join(u',') + u')';
}

// The subtitle choice is kept only for a receiver. Its initializer reads receiver_, so that member
// has to be declared before subtitleStreamId_.
PlexStreamResolver::PlexStreamResolver(std::shared_ptr<PlexServerClient> client, QString itemId, MediaVersion version,
                                       int mediaIndex, QString sessionIdentifier, std::optional<DeviceProfile> profile,
                                       bool receiver, std::optional<QString> subtitleStreamId)
    : client_(std::move(client)),
      itemId_(std::move(itemId)),
      version_(std::move(version)),
      mediaIndex_(mediaIndex),
      sessionIdentifier_(std::move(sessionIdentifier)),
      profile_(std::move(profile)),
      receiver_(receiver),
      subtitleStreamId_(receiver_ ? std::move(subtitleStreamId) : std::nullopt) {}

// Narrows the client's headers to the three a player needs and adds the session identifier. Both
// branches of resolve use the result, as headers or as query items.
QCoro::Task<QueryItems> PlexStreamResolver::playerHeaders() {
    auto client = client_;
    const QString sessionIdentifier = sessionIdentifier_;
    const QueryItems all = co_await client->headers();
    QueryItems kept;
    for (const char* name : {"X-Plex-Token", "X-Plex-Client-Identifier", "X-Plex-Product"}) {
        // Names match case-sensitively and the first match is taken; a header the client does not
        // supply is skipped.
        for (const auto& [key, value] : all) {
            if (key == QLatin1String(name)) {
                kept.emplace_back(key, value);
                break;
            }
        }
    }
    kept.emplace_back(QStringLiteral("X-Plex-Session-Identifier"), sessionIdentifier);
    co_return kept;
}

// A direct plan needs only the file path. An HLS plan first selects the subtitle, then asks for a
// decision, then builds the start address from the same query, so the decision applies to the
// stream that is opened.
QCoro::Task<ResolvedStream> PlexStreamResolver::resolve(PlaybackPlan plan, QString) {
    auto client = client_;
    const bool receiver = receiver_;
    const auto* hls = std::get_if<HlsPlan>(&plan);
    if (!hls) {
        if (!version_.streamPath) throw SourceException::ofFault(SourceFault::plexNoDirectFile);
        const QString path = serverRelativePath(*version_.streamPath);
        const QueryItems player = co_await playerHeaders();
        if (receiver) {
            const QUrl url = co_await client->url(path, player);
            co_return ResolvedStream{url.toString(QUrl::FullyEncoded), {}, std::nullopt, {}};
        }
        const QUrl url = co_await client->url(path);
        co_return ResolvedStream{url.toString(QUrl::FullyEncoded), toHeaderMap(player), std::nullopt, {}};
    }

    // Only the transcode session gets the number; the X-Plex-Session-Identifier value stays the
    // same for every stream of this resolver.
    const QString sessionId = sessionIdentifier_ + u'-' + QString::number(counter_++);
    const std::optional<QString> subtitle = subtitleStreamId_;
    // The later query says only "burn" and not which stream, so the selection must be stored on
    // the server before the decision is requested. A value of "0" is stored too, but leads to
    // "none" below.
    if (subtitle) {
        QueryItems put;
        put.emplace_back(QStringLiteral("subtitleStreamID"), *subtitle);
        put.emplace_back(QStringLiteral("allParts"), QStringLiteral("1"));
        co_await client->put(QStringLiteral("/library/parts/") + encodePathSegment(version_.id), put);
    }
    QueryItems query{{QStringLiteral("path"), QStringLiteral("/library/metadata/") + itemId_},
                     {QStringLiteral("mediaIndex"), QString::number(mediaIndex_)},
                     {QStringLiteral("partIndex"), QStringLiteral("0")},
                     {QStringLiteral("protocol"), QStringLiteral("hls")},
                     {QStringLiteral("fastSeek"), QStringLiteral("1")},
                     {QStringLiteral("directPlay"), QStringLiteral("0")},
                     {QStringLiteral("directStream"), hls->strategy == HlsStrategy::copy ? QStringLiteral("1")
                                                                                        : QStringLiteral("0")},
                     {QStringLiteral("directStreamAudio"), QStringLiteral("1")},
                     {QStringLiteral("subtitles"),
                      !subtitle || *subtitle == u"0" ? QStringLiteral("none") : QStringLiteral("burn")},
                     {QStringLiteral("offset"), QStringLiteral("0")},
                     {QStringLiteral("copyts"), QStringLiteral("1")},
                     {QStringLiteral("session"), sessionId}};
    // Sent as it stands, whereas the Jellyfin resolver multiplies the same field by 1000: a rung
    // of 4000 is 4000 here and 4000000 there.
    if (hls->rung.maxBitrate) query.emplace_back(QStringLiteral("maxVideoBitrate"), QString::number(*hls->rung.maxBitrate));
    // The width is derived from the height at 16:9 and rounded: 720 gives 1280x720, and 480 gives
    // 853x480.
    if (const auto h = hls->rung.maxHeight)
        query.emplace_back(QStringLiteral("videoResolution"),
                           QStringLiteral("%1x%2").arg(std::lround(*h * 16.0 / 9.0)).arg(*h));
    query.emplace_back(QStringLiteral("X-Plex-Client-Profile-Name"), QStringLiteral("Generic"));
    query.emplace_back(QStringLiteral("X-Plex-Client-Profile-Extra"), plexProfileExtra(profile_));

    const Json decision = co_await client->container(QStringLiteral("/video/:/transcode/universal/decision"), query);
    // Codes 2000 to 2999 count as a refusal, with the server's own text preferred as the message.
    // A missing code or one outside that range lets the stream go ahead.
    if (const auto code = jsonInt(decision, "generalDecisionCode"); code && *code >= 2000 && *code <= 2999) {
        if (const auto text = jsonText(decision, "generalDecisionText"))
            throw SourceException(SourceErrorKind::server, *text);
        throw SourceException::ofFault(SourceFault::plexRefusedConvert);
    }
    const QueryItems player = co_await playerHeaders();
    const QString start = QStringLiteral("/video/:/transcode/universal/start.m3u8");
    if (receiver) {
        QueryItems all = query;
        all.insert(all.end(), player.begin(), player.end());
        const QUrl url = co_await client->url(start, all);
        co_return ResolvedStream{url.toString(QUrl::FullyEncoded), {}, sessionId, {}};
    }
    const QUrl url = co_await client->url(start, query);
    co_return ResolvedStream{url.toString(QUrl::FullyEncoded), toHeaderMap(player), sessionId, {}};
}

// Takes the numbered id that resolve sent as "session".
QCoro::Task<void> PlexStreamResolver::end(QString sessionId) {
    auto client = client_;
    QueryItems query;
    query.emplace_back(QStringLiteral("session"), sessionId);
    co_await client->ping(QStringLiteral("/video/:/transcode/universal/stop"), query);
}

// ---- Stash ------------------------------------------------------------------------

QString stashResolutionName(const QualityRung& rung) {
    // Heights round up to the next named size: 360 becomes STANDARD and 1440 becomes FOUR_K.
    // Without a height limit the original size is requested.
    if (!rung.maxHeight) return QStringLiteral("ORIGINAL");
    const int h = *rung.maxHeight;
    if (h <= 240) return QStringLiteral("LOW");
    if (h <= 480) return QStringLiteral("STANDARD");
    if (h <= 720) return QStringLiteral("STANDARD_HD");
    if (h <= 1080) return QStringLiteral("FULL_HD");
    return QStringLiteral("FOUR_K");
}

StashStreamResolver::StashStreamResolver(std::shared_ptr<StashClient> client, QString sceneId, bool receiver)
    : client_(std::move(client)), sceneId_(std::move(sceneId)), receiver_(receiver) {}

QCoro::Task<ResolvedStream> StashStreamResolver::resolve(PlaybackPlan plan, QString) {
    auto client = client_;
    const bool receiver = receiver_;
    QString path = QStringLiteral("/scene/") + encodePathSegment(sceneId_);
    // Only the rung's height matters here; the copy or transcode strategy and the bitrate cap do
    // not change the address.
    if (const auto* hls = std::get_if<HlsPlan>(&plan))
        path += QStringLiteral("/stream.m3u8?resolution=") + stashResolutionName(hls->rung);
    else
        path += QStringLiteral("/stream");
    const QUrl uri = co_await client->url(path);
    // The HLS path already carries a resolution item, so the credentials are appended with
    // withQuery, which keeps it.
    if (receiver) {
        const QueryItems query = co_await client->receiverQuery();
        co_return ResolvedStream{withQuery(uri, query).toString(QUrl::FullyEncoded), {}, std::nullopt, {}};
    }
    const auto headers = co_await client->headers();
    co_return ResolvedStream{uri.toString(QUrl::FullyEncoded), headers, std::nullopt, {}};
}

}  // namespace tavro

#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_queries.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

FilesStreamResolver::FilesStreamResolver(std::shared_ptr<FilesMediaSource> files, std::shared_ptr<FilesCastBridge> bridge,
                                         bool receiver)
    : files_(std::move(files)), bridge_(std::move(bridge)), receiver_(receiver) {}

// A local player gets the file's own URL and headers. For a receiver, the file and its sidecar
// subtitles are registered with the bridge, and the bridge's addresses are returned instead.
QCoro::Task<ResolvedStream> FilesStreamResolver::resolve(PlaybackPlan, QString fileId) {
    auto files = files_;
    auto bridge = bridge_;
    const PlayableFile playable = co_await files->playableForFileKey(fileId);
    if (!receiver_) co_return ResolvedStream{playable.url, playable.headers, std::nullopt, {}};

    std::map<QString, FilesCastSubtitle> subtitles;
    // Stays in force when the file is not in the index; such a file is also cast without subtitles
    // or a listed size.
    QString mime = QStringLiteral("video/mp4");
    const auto indexed = files->indexedFile(fileId);
    const auto root = indexed ? files->rootFor(*indexed) : std::nullopt;
    if (indexed) mime = filesMimeOf(indexed->path);
    if (indexed && root) {
        const auto streams = filesSidecarStreams(*root, *indexed);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const auto& stream = streams[i];
            const QString codec = stream.codec ? stream.codec->toLower() : QStringLiteral("srt");
            // A stream without a codec counts as srt. Other formats, and streams with no external
            // path, are not offered to the receiver.
            if ((codec != u"srt" && codec != u"vtt") || !stream.externalPath) continue;
            std::exception_ptr failure;
            try {
                auto backend = files->backend();
                const PlayableFile sidecar = co_await backend->playable(*stream.externalPath);
                subtitles[stream.id] = FilesCastSubtitle{sidecar, codec};
            } catch (...) {
                failure = std::current_exception();
            }
            // A sidecar that cannot be resolved costs only its own track: the failure is logged
            // and the loop goes on.
            if (failure)
                qWarning().noquote() << QStringLiteral("[FilesPlaybackSession] Could not resolve sidecar subtitle %1: ")
                                                .arg(i) +
                                            describeException(failure);
        }
    }
    const std::optional<qint64> listedSize = indexed ? std::optional<qint64>(indexed->size) : std::nullopt;
    const FilesCastSession session = co_await bridge->openSession(playable, mime, std::move(subtitles), listedSize);
    // The callback holds its own copy of the session, because it can be called after this
    // coroutine has finished.
    co_return ResolvedStream{session.mediaUrl(), {}, session.id,
                             [session](const QString& id) { return session.subtitleUrl(id); }};
}

QCoro::Task<void> FilesStreamResolver::end(QString sessionId) {
    // Closes the session under the id that openSession gave; local playback returns no id, so it
    // has none to close.
    bridge_->closeSession(sessionId);
    co_return;
}

}  // namespace tavro
