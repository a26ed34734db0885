// The media side of the Chromecast session: loading through the proxy, the
// wait for a playable MEDIA_STATUS, status, queue and track tracking, polling
// and commands.
#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"

#include "player/foundation/async/signal_awaiter.h"

#include <QElapsedTimer>
#include <QUrl>

namespace beamlane {

using tavro::Json;

namespace {

// Drives each load from a media URL to a playable receiver, then keeps the session's media state
// in step with the status records. loadMedia admits one caller at a time, loadMediaInternal
// chooses the attempts, and attemptLoad sends LOAD and suspends until loadSettled or the time
// limit. Meanwhile a temporary listener, onLoadWaitMessage, judges whether an incoming record
// belongs to this LOAD. Accepted status reaches handleMediaStatus, which stores the media session
// id that the playback commands need, so a load has to come before them.
const char* modeLabel(bool muxed) {
    return muxed ? "muxed alt-audio + DVB stripper" : "bare (no muxer, no DVB stripper)";
}

QString payloadText(const Json& payload) { return QString::fromUtf8(tavro::dumpJsonBytes(payload)); }

// A record of another namespace and a payload that payloadObject rejects both come out as nullopt,
// so callers need a single test.
std::optional<Json> mediaPayload(const CastMessage& message) {
    if (message.namespace_() != castns::kMedia) return std::nullopt;
    return payloadObject(message.payload_utf8(), message.has_payload_utf8());
}

}  // namespace

// The transport id is tested before queueing, so a caller without a connection fails at once
// instead of waiting behind another load.
QCoro::Task<void> ChromecastSession::loadMedia(CastMedia media) {
    if (!transportId_) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
    // The coroutine can be resumed after the session is destroyed. This weak pointer is a local of
    // the frame, so it can still be asked then, before any member is touched.
    std::weak_ptr<int> alive = alive_;
    // One load at a time; a later one waits for the running one.
    tavro::AsyncSemaphore::Permit permit = co_await loads_.acquire();
    if (alive.expired()) co_return;
    // A disconnect during the wait for the permit clears transportId_, so the earlier test no
    // longer holds here.
    if (!transportId_) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
    // The permit is a local, so it stays held across this whole await and is released on return
    // and on an exception alike.
    co_await loadMediaInternal(std::move(media));
}

// HLS gets up to two attempts, bare and then muxed; other types get one, whose exception goes
// straight to the caller.
QCoro::Task<void> ChromecastSession::loadMediaInternal(CastMedia media) {
    std::weak_ptr<int> alive = alive_;
    stateMachine().transitionTo(SessionState::loading);
    // Ids retired by an earlier load stop being filtered here; the set covers the attempts of one
    // load.
    deprecatedIds_.clear();
    proxy_.start(device().address.toString());

    if (media.type != CastMediaType::hls) {
        // The transformer may hand back a type other than media.type. That type selects the
        // content type sent, while media.type is still the one logged as original.
        const TransformedMedia transformed = transformer_.transform(media, proxy_);
        const QString attempt = QStringLiteral("standard");
        co_await attemptLoad(attempt, transformed.type, media, transformed.url);
        co_return;
    }
    std::exception_ptr last;
    for (LoadMode mode : {LoadMode::bare, LoadMode::muxed}) {
        // The failed first attempt may have moved the state: an IDLE/ERROR status, for example,
        // takes it to idle through updateState. The second attempt has to start from loading
        // again.
        if (state() != SessionState::loading && stateMachine().canTransitionTo(SessionState::loading))
            stateMachine().transitionTo(SessionState::loading);
        try {
            co_await attemptHlsLoad(media, mode);
            co_return;
        } catch (const MediaLoadFailedException& e) {
            // With the session gone, the handler must not reach mediaSessionId_ or the state
            // machine below, so the exception leaves at once.
            if (alive.expired()) throw;
            // Keeps the exception object alive after the handler ends. A second failure replaces
            // the first, so the caller gets the error of the muxed attempt. Other exception types
            // are not caught and end the load without a second try.
            last = std::current_exception();
            const QString label = QString::fromLatin1(modeLabel(mode == LoadMode::muxed));
            BEAMLANE_DEBUG() << "Chromecast: LOAD attempt \"" + label + "\" failed:" << e.toString()
                             << "\u2014 trying next mode";
            if (mediaSessionId_) {
                // handleMessage drops later status records with this id, so a late report about
                // the failed attempt cannot overwrite what the next one sets.
                deprecatedIds_.insert(*mediaSessionId_);
                BEAMLANE_DEBUG() << "Chromecast: deprecating mediaSessionId=" + QString::number(*mediaSessionId_)
                                 << "after failed attempt \"" + label + "\"";
            }
        }
    }
    if (stateMachine().canTransitionTo(SessionState::idle)) stateMachine().transitionTo(SessionState::idle);
    std::rethrow_exception(last);
}

QCoro::Task<void> ChromecastSession::attemptHlsLoad(const CastMedia& media, LoadMode mode) {
    std::weak_ptr<int> alive = alive_;
    // Held in this frame, so the code after the suspension below does not depend on the lifetime
    // of the caller's object.
    const CastMedia copy = media;
    QString proxyUrl;
    if (mode == LoadMode::bare) {
        BEAMLANE_DEBUG() << "Chromecast: LOAD attempt BARE \u2014 no muxer, no DVB stripper, pure pass-through (url=" +
                                MediaProxy::summarizeUrl(copy.url) + ")";
        proxyUrl = proxy_.registerMedia(copy.url, {}, false);
    } else {
        const QString url = copy.url;
        std::optional<QString> muxed = co_await proxy_.registerAltAudioMuxed(url);
        if (alive.expired()) co_return;
        // No value means that the source has no alternate audio. The attempt still differs from
        // the bare one, because registerMedia is then called with its default arguments instead of
        // the explicit false.
        if (muxed) {
            BEAMLANE_DEBUG() << "Chromecast: LOAD attempt MUXED \u2014 alt-audio muxer + DVB stripper enabled (url=" +
                                    MediaProxy::summarizeUrl(url) + ")";
            proxyUrl = *muxed;
        } else {
            BEAMLANE_DEBUG() << "Chromecast: LOAD attempt MUXED \u2014 source has no alt-audio; using standard "
                                "pass-through with DVB stripper (url=" + MediaProxy::summarizeUrl(url) + ")";
            proxyUrl = proxy_.registerMedia(url);
        }
    }
    const QString attempt = QString::fromLatin1(modeLabel(mode == LoadMode::muxed));
    co_await attemptLoad(attempt, CastMediaType::hls, copy, proxyUrl);
}

// Tracks and queue bookkeeping are set up first, then the listener, and LOAD goes out last. A
// normal return means that a playable status was attributed to this request; otherwise an
// exception tells why not.
QCoro::Task<void> ChromecastSession::attemptLoad(QString attempt, CastMediaType effectiveType, CastMedia media,
                                                 QString proxyUrl) {
    std::weak_ptr<int> alive = alive_;
    const QStringList segments = QUrl(proxyUrl).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The key is the second path segment if there is one: /media/abc/index.m3u8 gives abc. A path
    // of one segment gives that segment, and an empty path gives an empty key.
    const QString key = segments.size() >= 2 ? segments[1] : segments.value(0);
    proxy_.cleanupPreviousMedia(key);
    const QString contentType = contentTypeForMedia(effectiveType);

    subtitleTrackIds_.clear();
    QList<CastMediaTrack> tracks;
    for (int i = 0; i < media.subtitles.size(); ++i) {
        const CastSubtitle& subtitle = media.subtitles[i];
        const QString registered = proxy_.registerSubtitle(subtitle.url);
        // Keyed by the subtitle's own URL, not the proxied one, because setSubtitle looks it up
        // with the URL its caller knows. Ids start at 1, so two subtitles become tracks 1 and 2;
        // if a URL occurs twice, the map keeps the later id.
        subtitleTrackIds_.insert(subtitle.url, i + 1);
        tracks << CastMediaTrack{i + 1, registered, subtitle.label, subtitle.language};
    }
    BEAMLANE_DEBUG() << "Chromecast: loading" << tracks.size() << "subtitle track(s)";
    activeTrackIds_.clear();
    // Has to run before the insert below, since it clears trackStates_.
    resetQueue(media.url);
    trackStates_.insert(media.url, TrackState{activeTrackIds_, subtitleTrackIds_});

    const QString load = media_.buildLoad(proxyUrl, contentType, tracks, media.title, media.startPosition);
    // buildLoad puts the request id inside the payload, so it is read back from there. Replies are
    // matched against this number.
    const int requestId = int(tavro::jsonInt(tavro::parseJson(load.toUtf8()), "requestId").value_or(0));
    BEAMLANE_DEBUG() << "Chromecast: LOAD contentId=" + proxyUrl << "contentType=" + contentType
                     << "requestId=" + QString::number(requestId);
    BEAMLANE_DEBUG() << "Chromecast: LOAD details \u2014 attempt=" + attempt + ", subtitleTracks=" +
                            QString::number(tracks.size()) + ", hasMetadata=true, hasImageUrl=false, startPosition=" +
                            QString::number(media.startPosition.count()) + "ms, originalMediaType=" + name(media.type) +
                            ", effectiveType=" + name(effectiveType);
    BEAMLANE_DEBUG() << "Chromecast: LOAD payload =" << load;

    // Taken before LOAD is sent: a status that still carries this id describes the earlier media
    // and cannot settle the new load.
    const std::optional<qint64> prior = mediaSessionId_;
    // Both the awaiter and the listener exist before the command is sent, so a quick reply finds
    // them in place.
    tavro::SignalAwaiter settled(this, &ChromecastSession::loadSettled, kLoadWait, timers_);
    waitForMediaStatus(requestId, prior);
    const qint64 started = clock_.monotonicMs();
    std::exception_ptr failure;
    try {
        if (!transportId_) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
        sendMediaCommand(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        const tavro::SignalWait outcome = co_await settled;
        if (alive.expired()) co_return;
        const qint64 elapsed = clock_.monotonicMs() - started;
        // Failure and success both emit loadSettled, so the stored error has to be looked at
        // before the outcome of the wait. Taking it out with exchange leaves nothing behind for
        // the next load.
        if (loadError_) {
            failure = std::exchange(loadError_, nullptr);
        } else if (outcome != tavro::SignalWait::emitted) {
            BEAMLANE_DEBUG() << "Chromecast: loadMedia timed out after" << QString::number(elapsed) +
                                    "ms (no playable MEDIA_STATUS received from receiver, attempt=" + attempt + ")";
            // Removes the listener, so a status arriving after the limit no longer counts for this
            // attempt. The exception type below lets an HLS load go on to its next mode.
            cancelLoadWait();
            throw MediaLoadFailedException(
                QStringLiteral("Chromecast loadMedia timed out after 15 seconds \u2014 receiver never reported a "
                               "playable state (attempt=") +
                attempt + QLatin1Char(')'));
        } else {
            BEAMLANE_DEBUG() << "Chromecast: LOAD acknowledged + playable in" << QString::number(elapsed) + "ms (attempt=" +
                                    attempt + ")";
            co_return;
        }
    } else {
        cancelLoadWait();
    }
    try {
        // Rethrown just to sort by type. A MediaLoadFailedException passes with the state
        // untouched, because the HLS loop decides between another attempt and idle; anything else,
        // such as a missing connection, goes to idle here.
        std::rethrow_exception(failure);
    } catch (const MediaLoadFailedException&) {
        throw;
    } catch (...) {
        if (stateMachine().canTransitionTo(SessionState::idle)) stateMachine().transitionTo(SessionState::idle);
        throw;
    }
}

// Drops a previous wait first, so there is at most one listener. The ids are captured by value,
// which ties the listener to this one LOAD.
void ChromecastSession::waitForMediaStatus(int requestId, std::optional<qint64> priorId) {
    cancelLoadWait();
    attributedId_.reset();
    loadOpen_ = true;
    loadError_ = nullptr;
    loadWait_ = QObject::connect(channel_.get(), &ChannelAdapter::messageReceived, this,
                                 [this, requestId, priorId](const CastMessage& m) {
                                     onLoadWaitMessage(m, requestId, priorId);
                                 });
}

// Settles the wait once; a null error means success. Later calls find loadOpen_ false and emit
// nothing.
void ChromecastSession::endLoadWait(std::exception_ptr error) {
    QObject::disconnect(loadWait_);
    loadWait_ = {};
    if (!loadOpen_) return;
    loadOpen_ = false;
    // Must be stored before the signal, because attemptLoad reads it when it resumes.
    loadError_ = error;
    Q_EMIT loadSettled();
}

// Closes the wait without a result: nothing is emitted and loadError_ stays as it was.
void ChromecastSession::cancelLoadWait() {
    QObject::disconnect(loadWait_);
    loadWait_ = {};
    loadOpen_ = false;
}

// Returning without endLoadWait means that the wait goes on. A record ends it in one of three
// ways: an error reply, an IDLE/ERROR status of our own, or a status of our own in another state
// than IDLE.
void ChromecastSession::onLoadWaitMessage(const CastMessage& message, int requestId, std::optional<qint64> priorId) {
    const std::optional<Json> payload = mediaPayload(message);
    if (!payload) return;
    const QString type = tavro::jsonText(*payload, "type").value_or(QString());
    // Points into the local payload and keeps a missing requestId apart from one with a different
    // value, which the error branch below treats differently.
    const Json* replyValue = payload->contains("requestId") ? &payload->at("requestId") : nullptr;
    const std::optional<qint64> replyId = replyValue ? tavro::jsonInt(*replyValue) : std::nullopt;
    const QString replyText = replyValue ? QString::fromUtf8(tavro::dumpJsonBytes(*replyValue)) : QStringLiteral("null");
    const bool answersUs = replyId && *replyId == requestId;

    static const QStringList errors = {"LOAD_FAILED", "LOAD_CANCELLED", "INVALID_PLAYER_STATE", "INVALID_REQUEST",
                                       "ERROR"};
    if (errors.contains(type)) {
        // An error without a requestId is taken as ours. If 12 is expected, LOAD_CANCELLED with
        // requestId 11 is skipped, while the same record without an id fails the load.
        if (replyValue && !answersUs) {
            BEAMLANE_DEBUG() << "Chromecast: ignoring stale" << type << "(requestId=" + replyText +
                                    ", expected=" + QString::number(requestId) + ")";
            return;
        }
        BEAMLANE_DEBUG() << "Chromecast: receiver returned" << type << "during LOAD \u2014 payload:" << payloadText(*payload);
        endLoadWait(std::make_exception_ptr(
            MediaLoadFailedException(QStringLiteral("Receiver returned ") + type + formatErrorDetail(*payload))));
        return;
    }
    if (type != QLatin1String("MEDIA_STATUS")) return;
    const auto info = CastMediaChannel::parseMediaStatus(*payload);
    if (!info) {
        BEAMLANE_DEBUG() << "Chromecast: MEDIA_STATUS with no status entries \u2014 payload:" << payloadText(*payload);
    } else {
        BEAMLANE_DEBUG() << "Chromecast: MEDIA_STATUS playerState=" + info->playerState
                         << "idleReason=" + info->idleReason.value_or(QStringLiteral("-"))
                         << "currentTime=" + QString::number(info->currentTime, 'f', 2) + "s duration=" +
                                (info->duration ? QString::number(*info->duration, 'f', 2) : QStringLiteral("-")) + "s"
                         << "volume=" + QString::number(info->volumeLevel, 'f', 2)
                         << "muted=" + QString::fromLatin1(info->muted ? "true" : "false");
        if (priorId && info->mediaSessionId == *priorId) {
            BEAMLANE_DEBUG() << "Chromecast: ignoring stale MEDIA_STATUS (mediaSessionId=" +
                                    QString::number(info->mediaSessionId) +
                                    " matches priorMediaSessionId \u2014 leftover from previous attempt)";
            return;
        }
        // The first status that answers our request ties its media session to this load. Say
        // request 12 is answered by session 5 in IDLE without an error: a later PLAYING from
        // session 5 is then ours even if its requestId is 0.
        if (answersUs && !attributedId_) attributedId_ = info->mediaSessionId;
        const bool ours = attributedId_ && *attributedId_ == info->mediaSessionId;
        const bool idleError = info->playerState == QLatin1String("IDLE") && info->idleReason == QStringLiteral("ERROR");
        // An error that neither answers our request nor comes from our session says nothing about
        // this LOAD. Its session is also retired, so the dispatch drops what it reports next.
        if (idleError && !answersUs && !ours) {
            deprecatedIds_.insert(info->mediaSessionId);
            BEAMLANE_DEBUG() << "Chromecast: ignoring unattributed IDLE/ERROR from mediaSessionId=" +
                                    QString::number(info->mediaSessionId) + " (requestId=" + replyText +
                                    ", expected=" + QString::number(requestId) + ", ours=" +
                                    (attributedId_ ? QString::number(*attributedId_) : QStringLiteral("unknown")) +
                                    ") \u2014 stale corpse of a previous attempt, continuing to wait";
            return;
        }
    }
    handleMediaStatus(*payload);
    if (!info) return;
    if (info->playerState == QLatin1String("IDLE")) {
        // An error that gets this far is ours, since the unattributed ones returned above. IDLE
        // for another reason may still be followed by playback, so it does not end the wait.
        if (info->idleReason == QStringLiteral("ERROR")) {
            BEAMLANE_DEBUG() << "Chromecast: receiver entered IDLE with idleReason=ERROR \u2014 full payload:"
                             << payloadText(*payload);
            endLoadWait(std::make_exception_ptr(MediaLoadFailedException(
                QStringLiteral("Receiver rejected media (IDLE/ERROR)") + formatErrorDetail(*payload))));
        } else {
            BEAMLANE_DEBUG() << "Chromecast: MEDIA_STATUS IDLE without error reason (idleReason=" +
                                    info->idleReason.value_or(QStringLiteral("-")) + ") \u2014 continuing to wait";
        }
        return;
    }
    const bool ours = attributedId_ && *attributedId_ == info->mediaSessionId;
    if (!answersUs && !ours) {
        BEAMLANE_DEBUG() << "Chromecast: ignoring" << info->playerState
                         << "from mediaSessionId=" + QString::number(info->mediaSessionId) + " (requestId=" + replyText +
                                ", expected=" + QString::number(requestId) +
                                ") \u2014 not attributable to our LOAD, continuing to wait";
        return;
    }
    // No list of good states is consulted: an attributed status in any state but IDLE counts as
    // playable.
    endLoadWait(nullptr);
}

// The order matters. updateState comes last because a resume re-sends the active tracks, and for
// that it needs the media session id stored here and the tracks that updateQueue may have
// restored.
void ChromecastSession::handleMediaStatus(const Json& payload) {
    const auto info = CastMediaChannel::parseMediaStatus(payload);
    if (!info) return;
    mediaSessionId_ = info->mediaSessionId;
    updateQueue(*info);
    updatePosition(castMilliseconds(info->currentTime));
    // A status without a duration leaves the last known one in place.
    if (info->duration) updateDuration(castMilliseconds(*info->duration));
    updateState(info->playerState);
}

void ChromecastSession::updateState(const QString& playerState) {
    static const QMap<QString, SessionState> states = {{"PLAYING", SessionState::playing},
                                                       {"PAUSED", SessionState::paused},
                                                       {"BUFFERING", SessionState::buffering},
                                                       {"IDLE", SessionState::idle},
                                                       {"LOADING", SessionState::loading}};
    auto it = states.constFind(playerState);
    // Worked out before the transition, which changes what state() returns.
    const bool resumed = it != states.cend() && state() == SessionState::paused && *it == SessionState::playing;
    // An unknown player state or a transition that the machine refuses leaves the session state
    // alone, but the polling below still follows the text received.
    if (it != states.cend() && stateMachine().canTransitionTo(*it)) stateMachine().transitionTo(*it);
    if (resumed) reassertActiveTracks();
    if (playerState == QLatin1String("PLAYING") || playerState == QLatin1String("BUFFERING")) {
        // Polls are themselves answered with PLAYING statuses, so a running timer is kept;
        // restarting it would push the next tick back each time. PAUSED neither starts nor stops
        // the polling.
        if (!pollTimer_) startPositionPolling();
    } else if (playerState == QLatin1String("IDLE")) {
        stopPositionPolling();
    }
}

void ChromecastSession::reassertActiveTracks() {
    if (!mediaSessionId_ || activeTrackIds_.isEmpty()) return;
    BEAMLANE_DEBUG() << "Chromecast: re-asserting active tracks" << activeTrackIds_ << "after resume";
    // An empty track list goes out first, then the real one. With track 2 active the receiver gets
    // an empty list and then 2, so the second command is a change for it and not a repeat.
    sendMediaCommand(media_.buildEditTracksInfo(*mediaSessionId_, {}));
    sendMediaCommand(media_.buildEditTracksInfo(*mediaSessionId_, activeTrackIds_));
}

void ChromecastSession::resetQueue(const QString& key) {
    itemKeys_.clear();
    trackStates_.clear();
    lastCurrentItemId_.reset();
    // The receiver has not yet given the new media an item id, so its key waits here until
    // updateQueue learns the id.
    pendingKey_ = key;
}

// Maps the receiver's item ids to keys and notices when the current item changes. After a load of
// URL u, a status with item 1 as current and no castItemKey stores 1 as u and uses up the pending
// key.
void ChromecastSession::updateQueue(const MediaStatusInfo& info) {
    if (info.items) {
        for (const CastQueueItemInfo& item : *info.items) {
            // The first key stored for an id stays, even an empty one; later statuses do not
            // replace it.
            if (itemKeys_.contains(item.itemId)) continue;
            std::optional<QString> key;
            if (item.customData) key = tavro::jsonText(*item.customData, "castItemKey");
            if (!key && pendingKey_ && info.currentItemId == item.itemId) key = std::exchange(pendingKey_, std::nullopt);
            itemKeys_.insert(item.itemId, key);
        }
    }
    if (!info.currentItemId || info.currentItemId == lastCurrentItemId_) return;
    const qint64 current = *info.currentItemId;
    // Covers a status that names the current item but does not list it.
    if (pendingKey_ && !itemKeys_.contains(current)) itemKeys_.insert(current, std::exchange(pendingKey_, std::nullopt));
    const std::optional<qint64> previous = std::exchange(lastCurrentItemId_, current);
    const std::optional<QString> key = itemKeys_.value(current);
    // The first item after a load has no previous one, so the track choice that attemptLoad has
    // just set up is left alone.
    if (previous && key && trackStates_.contains(*key)) {
        const TrackState& saved = trackStates_[*key];
        subtitleTrackIds_ = saved.subtitles;
        activeTrackIds_ = saved.active;
    }
    BEAMLANE_DEBUG() << "Chromecast: queue item" << current << "(\"" + key.value_or(QString()) + "\") is current";
    if (currentItemStreamOpen_) {
        // Queued, so listeners run after the rest of this status has been applied. With this as
        // the context object, Qt drops the call if the session is destroyed first.
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT currentItemChanged(key); }, Qt::QueuedConnection);
    }
}

void ChromecastSession::startPositionPolling() {
    stopPositionPolling();
    pollTimer_ = timers_.periodic(kPollInterval, [this] {
        // Without a media session or transport the tick does nothing but the timer runs on. The
        // flag keeps a tick from starting inside another one that is still sending.
        if (pollInProgress_ || !mediaSessionId_ || !transportId_) return;
        pollInProgress_ = true;
        try {
            sendMediaCommand(media_.buildGetStatus());
        } catch (const std::exception& e) {
            BEAMLANE_DEBUG() << "Chromecast: GET_STATUS failed:" << e.what();
        }
        pollInProgress_ = false;
    });
}

void ChromecastSession::stopPositionPolling() {
    pollTimer_.reset();
    pollInProgress_ = false;
}

void ChromecastSession::sendMediaCommand(const QString& payload) {
    if (!transportId_) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
    send(*transportId_, castns::kMedia, payload);
}

qint64 ChromecastSession::requireMediaSession() const {
    if (!mediaSessionId_) throw CastStateError(QStringLiteral("No active media session. Call loadMedia() first."));
    return *mediaSessionId_;
}

// Finishes once the command is handed to the channel. The session state changes later, when the
// receiver reports it in MEDIA_STATUS.
QCoro::Task<void> ChromecastSession::play() {
    sendMediaCommand(media_.buildPlay(requireMediaSession()));
    co_return;
}

QCoro::Task<void> ChromecastSession::pause() {
    sendMediaCommand(media_.buildPause(requireMediaSession()));
    co_return;
}

QCoro::Task<void> ChromecastSession::stop() {
    // Fetched first, so that without a media session the call throws before the polling is
    // stopped.
    const qint64 id = requireMediaSession();
    stopPositionPolling();
    sendMediaCommand(media_.buildStop(id));
    co_return;
}

QCoro::Task<void> ChromecastSession::seek(std::chrono::milliseconds position) {
    const qint64 id = requireMediaSession();
    const double seconds = castSeconds(position);
    // Whole seconds for the log text alone: 125000 ms gives 125, shown as 2:05. The command itself
    // gets the position in milliseconds.
    const qint64 whole = position.count() / 1000;
    BEAMLANE_DEBUG() << "Chromecast: SEEK to" << QString::number(seconds, 'f', 1) + "s (" + QString::number(whole / 60) +
                                                     ":" + QString::number(whole % 60).rightJustified(2, QLatin1Char('0')) + ")";
    sendMediaCommand(media_.buildSeek(id, position));
    co_return;
}

QCoro::Task<void> ChromecastSession::setSubtitle(std::optional<CastSubtitle> subtitle) {
    const qint64 id = requireMediaSession();
    if (!subtitle) {
        activeTrackIds_.clear();
    } else if (subtitleTrackIds_.contains(subtitle->url)) {
        const int track = subtitleTrackIds_.value(subtitle->url);
        BEAMLANE_DEBUG() << "Chromecast: EDIT_TRACKS_INFO activate trackId=" + QString::number(track)
                         << "(label=\"" + subtitle->label.value_or(QString()) +
                                "\", lang=" + subtitle->language.value_or(QString()) + ")";
        activeTrackIds_ = {track};
    } else {
        // At most four known URLs are logged; from five on, an ellipsis marks the rest.
        QStringList known = subtitleTrackIds_.keys().mid(0, 4);
        BEAMLANE_DEBUG() << "Chromecast: setSubtitle called with subtitle whose URL is not in the loaded track list "
                            "\u2014 falling back to trackId=1. url=" +
                                MediaProxy::summarizeUrl(subtitle->url) + ", known=" + known.join(", ") +
                                (subtitleTrackIds_.size() >= 5 ? QStringLiteral(", \u2026") : QString());
        // 1 is the id that attemptLoad gives to the first subtitle.
        activeTrackIds_ = {1};
    }
    // Sends the whole set of active tracks, so an empty one turns subtitles off. The set is also
    // kept, for reassertActiveTracks to send again after a pause.
    sendMediaCommand(media_.buildEditTracksInfo(id, activeTrackIds_));
    co_return;
}

}  // namespace beamlane
