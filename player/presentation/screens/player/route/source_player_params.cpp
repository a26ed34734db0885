/*
 * Reads a player location into typed parameters, passes them on as the screen's parameters, and
 * builds the playback session for them. fromLocation rejects a path of the wrong shape but falls
 * back to defaults for what the query lacks. sourcePlayerSession then looks up the media source by
 * the parsed id and returns null where it cannot get one.
 */
#include "player/presentation/screens/player/route/source_player_params.h"

#include "player/core/p2p/media_proxy.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/router/route_location.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"

#include <QDebug>

namespace tavro {

namespace {

// A missing value becomes an empty text, which toInt refuses just like "12.5" or a number too
// large for an int; "12" gives 12.
std::optional<int> wholeNumber(const std::optional<QString>& value) {
    bool ok = false;
    const int number = value.value_or(QString()).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// The holder is a parameter, so its pointer is copied into the coroutine and does not depend on
// the lambda that started it.
QCoro::Task<std::optional<DeviceProfile>> settledProfile(DeviceProfileHolder* holder) {
    co_return co_await holder->settled();
}

}  // namespace

std::optional<SourcePlayerParams> SourcePlayerParams::fromLocation(const QString& location) {
    const RouteLocation uri = RouteLocation::parse(location);
    const QStringList segments = uri.pathSegments();
    // The path "/s/abc/player/42" splits into s, abc, player and 42; the count is tested first so
    // that the indexes are valid.
    if (segments.size() != 4 || segments[0] != u"s" || segments[2] != u"player") return std::nullopt;
    // Decoding comes after the split, so an escaped slash stays within its segment: "i%2F1"
    // becomes the id "i/1".
    const auto source = decodePathSegment(segments[1]);
    const auto item = decodePathSegment(segments[3]);
    if (!source || !item || source->isEmpty() || item->isEmpty()) return std::nullopt;

    SourcePlayerParams params;
    params.sourceId = SourceId{*source};
    params.itemId = *item;
    params.kind = enumFromName<ItemKind>(QStringView(uri.queryValue(QStringLiteral("kind")).value_or(QString())))
                      .value_or(ItemKind::movie);
    params.fileId = uri.queryValue(QStringLiteral("fileId")).value_or(QString());
    params.title = uri.queryValue(QStringLiteral("title"));
    params.showId = uri.queryValue(QStringLiteral("showId"));
    params.seasonNumber = wholeNumber(uri.queryValue(QStringLiteral("seasonNumber")));
    params.resume = wholeNumber(uri.queryValue(QStringLiteral("resume")));
    params.audioTrack = uri.queryValue(QStringLiteral("audioTrack"));
    params.subtitleTrack = uri.queryValue(QStringLiteral("subtitleTrack"));
    // A missing parameter differs from "false" too, so it leaves autoplay on, as would "0" or
    // "False".
    params.autoplay = uri.queryValue(QStringLiteral("autoplay")) != std::optional<QString>(QStringLiteral("false"));
    QMap<QString, QString> query;
    // Inserting into the map replaces an earlier value, so the last of several equal keys counts
    // for the sequence.
    for (const auto& [key, value] : uri.query) query.insert(key, value);
    params.sequence = PlaybackSequence::fromQuery(query);
    return params;
}

PlayerScreenParams SourcePlayerParams::screenParams(std::shared_ptr<PlaybackSession> session) const {
    PlayerScreenParams screen;
    screen.itemId = itemId;
    screen.mediaType = kind == ItemKind::episode ? QStringLiteral("episode") : QStringLiteral("movie");
    screen.fileId = fileId;
    screen.title = title;
    screen.showId = showId;
    screen.seasonNumber = seasonNumber;
    screen.resume = resume;
    screen.audioTrack = audioTrack;
    screen.subtitleTrack = subtitleTrack;
    screen.autoplay = autoplay;
    screen.session = std::move(session);
    return screen;
}

std::shared_ptr<PlaybackSession> sourcePlayerSession(ProviderContainer& container, const SourcePlayerParams& params) {
    if (params.fileId.isEmpty()) return nullptr;
    std::shared_ptr<MediaSource> source;
    try {
        source = container.read(mediaSourceProvider(params.sourceId));
    } catch (const std::exception&) {
        return nullptr;  // not configured, or it cannot be built
    }
    if (!source) return nullptr;
    DeviceProfileHolder* holder = container.read(deviceProfileHolderProvider);
    PlaybackSessionContext context;
    // Sessions made here get a null files bridge.
    context.filesBridge = [] { return std::shared_ptr<FilesCastBridge>(); };
    context.profileSettler = [holder] { return settledProfile(holder); };
    ProviderContainer* scope = &container;
    // The proxy is looked up when the session asks for it, not now. The container is captured by
    // address and must still exist at that time.
    context.proxy = [scope] { return scope->read(mediaProxyProvider); };
    return playbackSessionFor(std::move(source), ItemRef{params.sourceId, params.kind, params.itemId}, params.fileId,
                              std::move(context), params.sequence, params.showId);
}

}  // namespace tavro
