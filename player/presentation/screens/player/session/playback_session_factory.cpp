#include "player/presentation/screens/player/session/playback_session_factory.h"

#include "player/core/sources/files/files_account.h"
#include "player/l10n/localizations.h"

namespace tavro {

std::shared_ptr<PlaybackSession> playbackSessionFor(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId,
                                                    PlaybackSessionContext context,
                                                    std::optional<PlaybackSequence> sequence,
                                                    std::optional<QString> showId) {
    if (auto tavro = std::dynamic_pointer_cast<TavroSource>(source))
        return std::make_shared<TavroPlaybackSession>(std::move(tavro), std::move(item), std::move(fileId),
                                                      std::move(showId), std::move(context.proxy));
    if (auto jellyfin = std::dynamic_pointer_cast<JellyfinMediaSource>(source))
        return JellyfinPlaybackSession::create(std::move(jellyfin), std::move(item), std::move(fileId),
                                               std::move(sequence), std::move(context.profileSettler));
    if (auto plex = std::dynamic_pointer_cast<PlexMediaSource>(source))
        return PlexPlaybackSession::create(std::move(plex), std::move(item), std::move(fileId), std::move(sequence),
                                           std::move(context.profileSettler));
    if (auto stash = std::dynamic_pointer_cast<StashMediaSource>(source))
        return StashPlaybackSession::create(std::move(stash), std::move(item), std::move(fileId), std::move(sequence));
    if (auto files = std::dynamic_pointer_cast<FilesMediaSource>(source)) {
        auto bridge = context.filesBridge ? context.filesBridge() : nullptr;
        return FilesPlaybackSession::create(std::move(files), std::move(item), std::move(fileId), std::move(sequence),
                                            std::move(bridge));
    }
    return nullptr;
}

bool playsFromSmb(const PlaybackSession& session) {
    if (!dynamic_cast<const SourcePlaybackSession*>(&session)) return false;
    const Source& source = session.source()->source();
    return source.account.kind == SourceKind::files && isSmbAccountId(source.account.id);
}

SessionSourceCastBinding bindSourceCast(const SourceCastLookup& lookup, const SourceCastContent& content) {
    const auto l10n = currentAppLocalizations();
    auto source = lookup.mediaSource ? lookup.mediaSource(content.item.sourceId) : nullptr;
    if (!source) throw CastBackendException(l10n->castBindingServerGone(), CastFailureKind::unknown);
    if (source->source().account.needsReauth)
        throw CastBackendException(l10n->castBindingSignInAgain(), CastFailureKind::notAuthorized);
    if (lookup.gatedSourceIds && lookup.gatedSourceIds().contains(content.item.sourceId))
        throw CastBackendException(l10n->castBindingUnlock(), CastFailureKind::unknown);
    auto session = std::dynamic_pointer_cast<SourcePlaybackSession>(
        playbackSessionFor(source, content.item, content.versionId.value_or(QString()), lookup.context));
    if (!session) throw CastBackendException(l10n->castBindingUnsupported(), CastFailureKind::unknown);
    return SessionSourceCastBinding{std::move(session), {}};
}

}  // namespace tavro
