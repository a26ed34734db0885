/*
 * Matches a media source to its playback session by dynamic type, and lets a cast reuse such a
 * session. bindSourceCast checks the source and wraps a fresh session in a binding. Its resolve
 * picks the version, chooses a plan, has a resolver open the stream and builds the route from the
 * result. Resolvers of streams with a session id stay in the binding's map, which endServerSession
 * later uses to close them.
 */
#include "player/presentation/screens/player/session/playback_session_factory.h"

#include "player/core/sources/files/files_account.h"
#include "player/l10n/localizations.h"

namespace tavro {

std::shared_ptr<PlaybackSession> playbackSessionFor(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId,
                                                    PlaybackSessionContext context,
                                                    std::optional<PlaybackSequence> sequence,
                                                    std::optional<QString> showId) {
    // Each branch moves the arguments only after its cast has succeeded, so a failed cast leaves
    // them whole for the next one. The show id is used by this branch alone, and the sequence only
    // by the others.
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
        // The bridge getter may be unset; the session is then created with a null bridge.
        auto bridge = context.filesBridge ? context.filesBridge() : nullptr;
        return FilesPlaybackSession::create(std::move(files), std::move(item), std::move(fileId), std::move(sequence),
                                            std::move(bridge));
    }
    return nullptr;
}

bool playsFromSmb(const PlaybackSession& session) {
    // A session of another class is ruled out before its account is looked at.
    if (!dynamic_cast<const SourcePlaybackSession*>(&session)) return false;
    const Source& source = session.source()->source();
    return source.account.kind == SourceKind::files && isSmbAccountId(source.account.id);
}

SessionSourceCastBinding bindSourceCast(const SourceCastLookup& lookup, const SourceCastContent& content) {
    const auto l10n = currentAppLocalizations();
    // An unset lookup function counts the same as a source that is not found.
    auto source = lookup.mediaSource ? lookup.mediaSource(content.item.sourceId) : nullptr;
    if (!source) throw CastBackendException(l10n->castBindingServerGone(), CastFailureKind::unknown);
    if (source->source().account.needsReauth)
        throw CastBackendException(l10n->castBindingSignInAgain(), CastFailureKind::notAuthorized);
    // Without a gated-ids function this check is skipped and no source counts as locked.
    if (lookup.gatedSourceIds && lookup.gatedSourceIds().contains(content.item.sourceId))
        throw CastBackendException(l10n->castBindingUnlock(), CastFailureKind::unknown);
    // No version id becomes an empty file id. No sequence is passed, so the session knows only the
    // item itself.
    auto session = std::dynamic_pointer_cast<SourcePlaybackSession>(
        playbackSessionFor(source, content.item, content.versionId.value_or(QString()), lookup.context));
    // Null here means either that no session class fits the source, or that the session built is
    // not a SourcePlaybackSession.
    if (!session) throw CastBackendException(l10n->castBindingUnsupported(), CastFailureKind::unknown);
    return SessionSourceCastBinding{std::move(session), {}};
}

namespace {

// Only an unreachable server and a refused sign-in keep their meaning for the cast; other kinds,
// such as notFound, become a failed media load.
CastFailureKind castKindOf(const SourceException& e) {
    if (e.kind() == SourceErrorKind::unreachable) return CastFailureKind::unreachable;
    if (e.kind() == SourceErrorKind::unauthorized) return CastFailureKind::notAuthorized;
    return CastFailureKind::mediaLoadFailed;
}

}  // namespace

QCoro::Task<CastRoute> SessionSourceCastBinding::resolve(bool forceTranscode, CastProtocolKind protocol,
                                                         std::optional<QString> selectedSubtitleTrackId) {
    // The local copy keeps the session alive across the waits. The binding must live until the
    // task ends too, because its resolver map is written after them.
    auto s = session;
    try {
        // The answer itself is dropped; what gets cast comes from pickedVersion.
        co_await s->candidates(CandidateScope::file);
        const PickedVersion picked = co_await s->pickedVersion();
        if (!picked.version)
            throw CastBackendException(currentAppLocalizations()->playbackIssueNoPlayableFile(),
                                       CastFailureKind::mediaLoadFailed);
        const MediaVersion version = *picked.version;
        const bool dlna = protocol == CastProtocolKind::dlna;
        const bool files = dynamic_cast<FilesPlaybackSession*>(s.get()) != nullptr;
        std::vector<CastSubtitleTrack> tracks;
        // For DLNA the list stays empty, so no burn-in track can be found below and no subtitle id
        // reaches the resolver.
        if (!dlna) tracks = co_await s->receiverSubtitles(version);

        std::optional<QString> burnIn;
        bool anyBurnIn = false;
        for (const CastSubtitleTrack& track : tracks) {
            if (!track.burnIn) continue;
            anyBurnIn = true;
            // With no track selected, this comparison matches none of them.
            if (track.id == selectedSubtitleTrackId) burnIn = track.id;
        }
        // Drawing subtitles into the picture means encoding it again, so a chosen burn-in track
        // forces a transcode even when the receiver could take the video as it is.
        const bool transcode = forceTranscode || burnIn || !receiverCanCopyVideo(version.videoCodec);
        const bool unchanged = files || dlna;
        PlaybackPlan plan = DirectPlayPlan{PlanReason::directPlayAccepted};
        // Only HLS plans use the transcode choice. For example, a forced transcode of a copyable
        // video gives fallbackFromFailure with the transcode strategy at original quality.
        if (!unchanged)
            plan = HlsPlan{forceTranscode ? PlanReason::fallbackFromFailure : PlanReason::copyAccepted,
                           transcode ? HlsStrategy::transcode : HlsStrategy::copy, QualityRung::original(), false};
        // "0" turns subtitles off in the stream when only burn-in tracks could be in it.
        const std::optional<QString> subtitleId = burnIn ? burnIn : (anyBurnIn ? std::optional(QStringLiteral("0")) : std::nullopt);

        std::shared_ptr<StreamResolver> resolver = s->createReceiverResolver(picked.detail, version, subtitleId);
        const ResolvedStream stream = co_await resolver->resolve(plan, version.id);
        // Kept so that endServerSession can end the session through the resolver that opened it. A
        // stream without an id leaves no entry.
        if (stream.sessionId) resolvers[*stream.sessionId] = resolver;
        // Burn-in tracks keep their place without an address, since they are part of the picture.
        // A text track whose address comes back empty is dropped: of one burn-in and two text
        // tracks, one of them without an address, two remain.
        if (stream.subtitleUrl && !tracks.empty()) {
            std::vector<CastSubtitleTrack> withUrls;
            for (const CastSubtitleTrack& track : tracks) {
                if (track.burnIn) {
                    withUrls.push_back(track);
                    continue;
                }
                const QString url = stream.subtitleUrl(track.id);
                if (!url.isEmpty()) withUrls.push_back(track.copyWith(url));
            }
            tracks = std::move(withUrls);
        }
        CastRoute route;
        route.url = stream.url;
        route.kind = files ? CastRouteKind::localBridge : CastRouteKind::directServer;
        route.mediaKind = unchanged ? CastMediaKind::progressive : CastMediaKind::hls;
        route.sessionId = stream.sessionId;
        route.subtitles = std::move(tracks);
        // A file sent unchanged is reported as not transcoded, even when a transcode was forced.
        route.transcode = !unchanged && transcode;
        co_return route;
    } catch (const SourceException& e) {
        throw CastBackendException(e.logText(), castKindOf(e));
    }
}

QCoro::Task<void> SessionSourceCastBinding::endServerSession(QString sessionId) {
    auto it = resolvers.find(sessionId);
    if (it == resolvers.end()) co_return;
    std::shared_ptr<StreamResolver> resolver = it->second;
    // Erased before the wait, so a second call for the same id finds nothing and the session is
    // ended once. The local pointer keeps the resolver alive meanwhile.
    resolvers.erase(it);
    try {
        // Any failure to end the session is swallowed, and the entry is gone by then, so there is
        // no second try.
        co_await resolver->end(sessionId);
    } catch (...) {
    }
}

QCoro::Task<std::shared_ptr<CastProgressSink>> SessionSourceCastBinding::openProgress() {
    auto s = session;
    std::shared_ptr<ProgressReporter> reporter = co_await s->openProgress();
    auto periodic = std::dynamic_pointer_cast<PeriodicProgressReporter>(reporter);
    // A missing reporter or one of another class gives a null sink, which the caller has to
    // expect.
    if (!periodic) co_return std::shared_ptr<CastProgressSink>();
    co_return std::shared_ptr<CastProgressSink>(std::make_shared<ReporterCastProgressSink>(periodic));
}

}  // namespace tavro
