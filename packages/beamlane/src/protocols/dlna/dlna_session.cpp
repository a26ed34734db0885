#include "packages/beamlane/src/protocols/dlna/dlna_session.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/http10_file_server.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include "player/foundation/async/spawn.h"

#include <QUrl>

#include <algorithm>

namespace beamlane {

namespace {

qint64 wholeSeconds(std::chrono::milliseconds d) { return d.count() / 1000; }

// What the renderer is told the media is. Progressive media comes as MP4
// when its caller did not type it; the container its URL names is then what
// the proxy serves it as, and a renderer that checks the announced type
// against what it receives refuses a Matroska file announced as MP4.
CastMediaType announcedType(CastMediaType effective, const QString& mediaUrl) {
    if (effective != CastMediaType::mp4) return effective;
    const QByteArray served = MediaProxy::contentTypeForPath(QUrl(mediaUrl).path());
    if (served == "video/x-matroska") return CastMediaType::mkv;
    if (served == "video/mp2t") return CastMediaType::mpegTs;
    return effective;
}

bool isPolling(const QString& action) {
    return action == QLatin1String("GetPositionInfo") || action == QLatin1String("GetTransportInfo") ||
           action == QLatin1String("GetVolume");
}

}  // namespace

// One guarded reload: polls skip while it runs, and a poll whose requests
// straddle its start or end drops its answers.
class ReloadGuard {
public:
    explicit ReloadGuard(DlnaSession& session) : session_(&session), alive_(session.alive_) {
        ++session.reloadsInProgress_;
        ++session.reloadGeneration_;
    }
    ~ReloadGuard() {
        if (alive_.expired()) return;
        --session_->reloadsInProgress_;
        ++session_->reloadGeneration_;
    }
    ReloadGuard(const ReloadGuard&) = delete;
    ReloadGuard& operator=(const ReloadGuard&) = delete;

private:
    DlnaSession* session_;
    std::weak_ptr<int> alive_;
};

DlnaSession::DlnaSession(CastDevice device, DlnaDeviceDescription description, DlnaSessionOptions options)
    : CastSession(std::move(device)),
      description_(std::move(description)),
      timers_(options.timerFactory()),
      clock_(options.clockOrSystem()),
      http_(timers_),
      proxy_(std::move(options.proxyAddress)) {}

DlnaSession::~DlnaSession() = default;

std::shared_ptr<DlnaSession> DlnaSession::fromDevice(const CastDevice& device, DlnaSessionOptions options) {
    const QString avTransport = device.metadata.value(QStringLiteral("avTransportControlUrl"));
    if (avTransport.isEmpty()) {
        throw std::invalid_argument(
            ("CastDevice \"" + device.name +
             "\" is missing the DLNA AVTransport control URL in its metadata. This usually means the device was not "
             "discovered by DlnaDiscoveryProvider, or the device description XML did not contain an AVTransport "
             "service. Expected metadata key: \"avTransportControlUrl\". Available metadata keys: [" +
             device.metadata.keys().join(QStringLiteral(", ")) + "]")
                .toStdString());
    }
    auto optional = [&](const char* key) -> std::optional<QString> {
        const auto it = device.metadata.constFind(QString::fromLatin1(key));
        return it == device.metadata.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    DlnaDeviceDescription description;
    description.friendlyName = device.name;
    description.udn = device.id;
    description.avTransportControlUrl = avTransport;
    description.renderingControlUrl = optional("renderingControlUrl");
    description.connectionManagerControlUrl = optional("connectionManagerControlUrl");
    description.renderingControlScpdUrl = optional("renderingControlScpdUrl");
    description.manufacturer = optional("manufacturer");
    description.modelName = optional("modelName");
    QUrl location;
    location.setScheme(QStringLiteral("http"));
    location.setHost(device.address.toString());
    location.setPort(device.port);
    description.location = location.toString();
    return std::shared_ptr<DlnaSession>(new DlnaSession(device, std::move(description), std::move(options)),
                                        [](DlnaSession* s) { s->deleteLater(); });
}

QCoro::Task<QString> DlnaSession::sendAvTransport(QString action, QString body) {
    if (!description_.avTransportControlUrl) {
        throw CastStateError(QStringLiteral("No AVTransport control URL available for \"") + device().name +
                             QStringLiteral("\". Use DlnaSession.fromDevice() to auto-extract URLs from discovery "
                                            "metadata, or ensure DlnaDeviceDescription has avTransportControlUrl set."));
    }
    const QUrl url(*description_.avTransportControlUrl);
    const bool quiet = isPolling(action);
    if (!quiet) BEAMLANE_DEBUG() << "DLNA:" << action << "\u2192" << MediaProxy::summarizeUrl(url.toString());
    std::weak_ptr<int> alive = alive_;
    QString answer;
    try {
        answer = co_await http_.sendAction(url, QString::fromLatin1(upnp::kAvTransport), action, body);
    } catch (...) {
        if (!alive.expired()) noteFailure(std::current_exception());
        throw;
    }
    if (alive.expired()) co_return answer;
    noteAnswer();
    if (!quiet) {
        BEAMLANE_DEBUG() << "DLNA:" << action << "response (" + QString::number(answer.size()) + " chars)";
        BEAMLANE_DEBUG() << "DLNA:" << action << "response body:" << answer;
    }
    co_return answer;
}

void DlnaSession::noteAnswer() {
    unansweredInARow_ = 0;
    timedOutInARow_ = 0;
}

// A renderer keeps no connection to lose, so its going away shows only as
// exchanges that nobody answers. Answers with an error status, however many,
// still come from a renderer that is there.
void DlnaSession::noteFailure(const std::exception_ptr& failure) {
    if (!DlnaHttpClient::unanswered(failure)) {
        noteAnswer();
        return;
    }
    ++unansweredInARow_;
    timedOutInARow_ = DlnaHttpClient::timedOut(failure) ? timedOutInARow_ + 1 : 0;
    if (unansweredInARow_ < kUnansweredLimit && timedOutInARow_ < kTimedOutLimit) return;
    if (state() == SessionState::disconnected) return;
    BEAMLANE_DEBUG() << "DLNA:" << device().name << "stopped answering (" + QString::number(unansweredInARow_) +
                            " exchanges in a row); the session is over";
    stopPolling();
    stateMachine().transitionTo(SessionState::disconnected);
}

QCoro::Task<void> DlnaSession::connect() {
    BEAMLANE_DEBUG() << "DLNA: connecting to" << device().name << "at" << device().address.toString() + ":" +
                                                                             QString::number(device().port);
    stateMachine().transitionTo(SessionState::connecting);
    stateMachine().transitionTo(SessionState::connected);
    BEAMLANE_DEBUG() << "DLNA: connected to" << device().name;
    co_return;
}

QCoro::Task<void> DlnaSession::loadMedia(CastMedia media) {
    std::weak_ptr<int> alive = alive_;
    // One load at a time; a later one waits for the running one, then loads.
    tavro::AsyncSemaphore::Permit permit = co_await loads_.acquire();
    if (alive.expired()) co_return;
    std::exception_ptr failure;
    try {
        co_await loadMediaInternal(std::move(media));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!alive.expired() && stateMachine().canTransitionTo(SessionState::idle))
            stateMachine().transitionTo(SessionState::idle);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> DlnaSession::loadMediaInternal(CastMedia media) {
    std::weak_ptr<int> alive = alive_;
    BEAMLANE_DEBUG() << "DLNA: loadMedia called, state=" + toString(state());
    stateMachine().transitionTo(SessionState::loading);
    // What the renderer reports from here on is about the new media: the
    // polling of the previous one ends (a poll under way drops its answers),
    // a start the previous one still waited for is dropped, and until the
    // new media plays a STOPPED is not its end.
    stopPolling();
    deferredSeekTarget_.reset();
    playedSinceLoad_ = false;
    stoppedBeforePlay_ = 0;
    currentMedia_ = media;
    proxy_.start(device().address.toString());
    const TransformedMedia transformed = transformer_.transform(media, proxy_);
    CastMediaType effective = transformed.type;

    QString url;
    QString mime;
    QByteArray features;
    bool piped = false;
    std::optional<std::chrono::milliseconds> probed;
    if (media.type == CastMediaType::hls) {
        const QString source = media.url;
        probed = co_await proxy_.probeHlsDuration(source);
        if (alive.expired()) co_return;
        url = proxy_.registerHlsAsStream(source);
        mime = QStringLiteral("video/mp2t");
        features = DlnaContentFeatures::kPipedTransportStream;
        piped = true;
    } else {
        effective = announcedType(transformed.type, media.url);
        mime = effective == CastMediaType::mpegTs ? QStringLiteral("video/mp2t")
               : effective == CastMediaType::mkv  ? QStringLiteral("video/x-matroska")
                                                  : QStringLiteral("video/mp4");
        url = transformed.url;
        features = DlnaContentFeatures::forByteSeekableMime(mime).value_or(DlnaContentFeatures::kByteSeekable);
    }
    const QString protocolInfo = QStringLiteral("http-get:*:") + mime + QLatin1Char(':') + QString::fromLatin1(features);
    const QString served = MediaProxy::withDisplayName(url, media.title.value_or(QString()));
    BEAMLANE_DEBUG() << "DLNA: loading media, effectiveType=" + name(effective);
    BEAMLANE_DEBUG() << "DLNA: proxy URL =" << served;
    BEAMLANE_DEBUG() << "DLNA: protocolInfo=" + protocolInfo;

    QList<SubtitleVariant> variants;
    const std::optional<CastSubtitle> announced =
        !media.subtitles.isEmpty() ? std::optional<CastSubtitle>(media.subtitles.first()) : selectedSubtitle_;
    if (announced) variants = proxy_.registerSubtitleVariants(announced->url);
    const std::optional<QString> durationText =
        probed ? std::optional<QString>(NetworkUtils::formatDuration(*probed)) : std::nullopt;
    if (piped)
        BEAMLANE_DEBUG() << "DLNA: piped TS route, seek mode=time, duration=" + durationText.value_or(QStringLiteral("unknown"));

    const QString setUri =
        DlnaSoapBuilder::buildSetAVTransportURI(served, durationText, protocolInfo, variants, media.title);
    co_await sendAvTransport(QStringLiteral("SetAVTransportURI"), setUri);
    if (alive.expired()) co_return;
    servedUrl_ = served;
    protocolInfo_ = protocolInfo;
    subtitleVariants_ = variants;
    durationText_ = durationText;
    probedDuration_ = probed;
    piped_ = piped;
    title_ = media.title;
    positionOffset_ = std::chrono::milliseconds(0);
    if (probed) updateDuration(*probed);

    co_await playOnceReady();
    if (alive.expired()) co_return;
    stateMachine().transitionTo(SessionState::playing);
    if (media.startPosition.count() > 0) {
        deferredSeekTarget_ = media.startPosition;
        deferredSeekAttempts_ = 0;
        BEAMLANE_DEBUG() << "DLNA: deferred seek to" << QString::number(wholeSeconds(media.startPosition)) + "s (waiting for TV to load)";
    }
    startPolling();
}

void DlnaSession::startPolling() {
    stopPolling();
    pollTimer_ = timers_.periodic(kPollInterval, [this] {
        tavro::spawnGuarded(QStringLiteral("DLNA poll"), poll());
    });
}

void DlnaSession::stopPolling() {
    pollTimer_.reset();
    ++pollRun_;
}

QCoro::Task<void> DlnaSession::poll() {
    if (pollInFlight_ || reloadsInProgress_ > 0) co_return;
    std::weak_ptr<int> alive = alive_;
    pollInFlight_ = true;
    try {
        co_await pollOnce();
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        BEAMLANE_DEBUG() << "DLNA: polling failed:" << e.what();
    }
    if (alive.expired()) co_return;
    pollInFlight_ = false;
}

QCoro::Task<void> DlnaSession::pollOnce() {
    std::weak_ptr<int> alive = alive_;
    const quint64 generation = reloadGeneration_;
    const quint64 run = pollRun_;
    // A poll is part of the polling that started it. Once that has stopped
    // (the renderer stopped, stop(), a new load, the end of the session) the
    // poll sends nothing more and drops what it hears: no volume read reaches
    // the renderer after the session went idle, and a PLAYING answered before
    // a Stop does not take the stopped session back to playing.
    const auto polling = [&] { return !alive.expired() && run == pollRun_; };
    // The positions and states of a poll whose requests straddle a reload's
    // start or end belong to neither stream.
    const auto unreloaded = [&] { return generation == reloadGeneration_; };

    const QString positionAnswer =
        co_await sendAvTransport(QStringLiteral("GetPositionInfo"), DlnaSoapBuilder::buildGetPositionInfo());
    if (!polling() || !unreloaded()) co_return;
    const PositionInfo info = DlnaSoapParser::parsePositionInfo(positionAnswer);
    BEAMLANE_DEBUG() << "DLNA: poll position=" + QString::number(wholeSeconds(info.position)) +
                            "s, duration=" + QString::number(wholeSeconds(info.duration)) + "s";
    positionValid_ = info.position.count() > 0 || info.duration.count() > 0;
    // A renderer that stopped at the media's end may answer zero for where
    // it is: once the media played, a zero waits for the transport state,
    // and the end keeps the last position heard.
    const bool zeroHeldBack = info.position.count() == 0 && playedSinceLoad_;
    if (!zeroHeldBack) updatePosition(positionOffset_ + info.position);
    if (info.duration.count() > 0 && !(probedDuration_ && info.duration <= std::chrono::seconds(2)))
        updateDuration(info.duration);

    const QString transportAnswer =
        co_await sendAvTransport(QStringLiteral("GetTransportInfo"), DlnaSoapBuilder::buildGetTransportInfo());
    if (!polling()) co_return;
    BEAMLANE_DEBUG() << "DLNA: GetTransportInfo response:" << transportAnswer;
    if (!unreloaded()) co_return;
    const QString transport = DlnaSoapParser::parseTransportInfo(transportAnswer);
    if (zeroHeldBack && transport != QLatin1String("STOPPED")) updatePosition(positionOffset_ + info.position);
    handleTransportState(transport);
    if (!polling() || !description_.renderingControlUrl) co_return;

    try {
        const QUrl rc(*description_.renderingControlUrl);
        const QString volumeAnswer = co_await http_.sendAction(rc, QString::fromLatin1(upnp::kRenderingControl),
                                                               QStringLiteral("GetVolume"), DlnaSoapBuilder::buildGetVolume());
        if (!polling()) co_return;
        const int volume = DlnaSoapParser::parseVolume(volumeAnswer);
        const VolumeRange range = co_await volumeRange();
        if (!polling()) co_return;
        updateVolume(std::clamp(double(volume - range.min) / double(range.max - range.min), 0.0, 1.0));
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        BEAMLANE_DEBUG() << "DLNA: volume polling failed:" << e.what();
    }
}

void DlnaSession::handleTransportState(const QString& renderer) {
    BEAMLANE_DEBUG() << "DLNA: transport state:" << renderer << "(current: " + toString(state()) + ")";
    if (renderer == QLatin1String("PLAYING") || renderer == QLatin1String("PAUSED_PLAYBACK")) playedSinceLoad_ = true;
    if (renderer == QLatin1String("PLAYING")) {
        if (state() != SessionState::playing && stateMachine().canTransitionTo(SessionState::playing))
            stateMachine().transitionTo(SessionState::playing);
        if (deferredSeekTarget_) {
            ++deferredSeekAttempts_;
            if (positionValid_ || deferredSeekAttempts_ > 5) {
                const std::chrono::milliseconds target = *std::exchange(deferredSeekTarget_, std::nullopt);
                deferredSeekAttempts_ = 0;
                BEAMLANE_DEBUG() << "DLNA: executing deferred seek to" << QString::number(wholeSeconds(target)) + "s";
                tavro::spawnGuarded(QStringLiteral("DLNA deferred seek"), deferredSeek(target));
            }
        }
    } else if (renderer == QLatin1String("PAUSED_PLAYBACK")) {
        if (state() != SessionState::paused && stateMachine().canTransitionTo(SessionState::paused))
            stateMachine().transitionTo(SessionState::paused);
    } else if (renderer == QLatin1String("STOPPED")) {
        // Between a new URI and its Play a renderer reports STOPPED for a
        // moment (longer when it was busy with the media before): that is
        // not the end of a media it has not played yet.
        if (!playedSinceLoad_ && ++stoppedBeforePlay_ <= kStoppedBeforePlayLimit) {
            BEAMLANE_DEBUG() << "DLNA: STOPPED before the media played; waiting for it to start";
            return;
        }
        if (state() != SessionState::idle && stateMachine().canTransitionTo(SessionState::idle)) {
            stateMachine().transitionTo(SessionState::idle);
            stopPolling();
        }
    }
}

QCoro::Task<void> DlnaSession::deferredSeek(std::chrono::milliseconds target) {
    std::weak_ptr<int> alive = alive_;
    try {
        co_await seek(target);
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        BEAMLANE_DEBUG() << "DLNA: deferred seek to" << QString::number(wholeSeconds(target)) + "s failed:" << e.what();
    }
}

// A renderer that stopped (its media ran out, or Stop) is not sent a Seek:
// it has nothing to seek in (gmediarender drops the URI at the end), and
// one that still holds its ended stream runs it from the target to a second
// end, which it then takes for the end of the media a Play right after
// hands it over again. Play starts the media over instead.
QCoro::Task<void> DlnaSession::seek(std::chrono::milliseconds position) {
    std::weak_ptr<int> alive = alive_;
    if (state() == SessionState::idle && servedUrl_) {
        BEAMLANE_DEBUG() << "DLNA: no Seek to" << QString::number(wholeSeconds(position)) + "s: the renderer stopped";
        throw NotPlayingException(QStringLiteral("The renderer stopped; Play starts the media again"));
    }
    BEAMLANE_DEBUG() << "DLNA: Seek to" << QString::number(wholeSeconds(position)) + "s";
    if (piped_) {
        co_await reloadPipedStreamAt(position);
    } else {
        co_await sendAvTransport(QStringLiteral("Seek"), DlnaSoapBuilder::buildSeek(position));
    }
    if (alive.expired()) co_return;
    updatePosition(position);
}

QCoro::Task<void> DlnaSession::reloadPipedStreamAt(std::chrono::milliseconds position) {
    if (!servedUrl_ || !protocolInfo_) co_return;
    std::weak_ptr<int> alive = alive_;
    const QString restart = *servedUrl_ + (servedUrl_->contains(QLatin1Char('?')) ? "&" : "?") + "t=" +
                            QString::number(double(position.count()) / 1000.0, 'f', 3);
    BEAMLANE_DEBUG() << "DLNA: restarting piped stream at" << QString::number(wholeSeconds(position)) + "s";
    ReloadGuard guard(*this);
    co_await stopForReload();
    if (alive.expired()) co_return;
    const QString setUri = buildSetUri(restart);
    co_await sendAvTransport(QStringLiteral("SetAVTransportURI"), setUri);
    if (alive.expired()) co_return;
    co_await sendAvTransport(QStringLiteral("Play"), DlnaSoapBuilder::buildPlay());
    if (alive.expired()) co_return;
    positionOffset_ = position;
}

QCoro::Task<void> DlnaSession::stopForReload() {
    std::weak_ptr<int> alive = alive_;
    co_await sendAvTransport(QStringLiteral("Stop"), DlnaSoapBuilder::buildStop());
    if (alive.expired()) co_return;
    const qint64 until = clock_.monotonicMs() + std::chrono::milliseconds(kStopWait).count();
    while (clock_.monotonicMs() < until) {
        QString transport;
        try {
            transport = DlnaSoapParser::parseTransportInfo(
                co_await sendAvTransport(QStringLiteral("GetTransportInfo"), DlnaSoapBuilder::buildGetTransportInfo()));
        } catch (const std::exception&) {
            break;
        }
        if (alive.expired()) co_return;
        if (transport == QLatin1String("STOPPED") || transport == QLatin1String("NO_MEDIA_PRESENT")) break;
        co_await timers_.sleep(kStopPoll);
        if (alive.expired()) co_return;
    }
    co_await timers_.sleep(reloadSettle);
}

QString DlnaSession::buildSetUri(const QString& url) const {
    return DlnaSoapBuilder::buildSetAVTransportURI(url, durationText_,
                                                   protocolInfo_.value_or(QStringLiteral("http-get:*:video/mp4:*")),
                                                   subtitleVariants_, title_);
}

QCoro::Task<void> DlnaSession::setSubtitle(std::optional<CastSubtitle> subtitle) {
    std::weak_ptr<int> alive = alive_;
    selectedSubtitle_ = subtitle;
    if (!currentMedia_ || !servedUrl_) co_return;
    subtitleVariants_ = subtitle ? proxy_.registerSubtitleVariants(subtitle->url) : QList<SubtitleVariant>();
    const std::chrono::milliseconds at = lastReportedPosition();
    if (piped_) {
        co_await reloadPipedStreamAt(at);
        if (alive.expired()) co_return;
        updatePosition(at);
        co_return;
    }
    {
        ReloadGuard guard(*this);
        co_await stopForReload();
        if (alive.expired()) co_return;
        const QString setUri = buildSetUri(*servedUrl_);
        co_await sendAvTransport(QStringLiteral("SetAVTransportURI"), setUri);
        if (alive.expired()) co_return;
        co_await sendAvTransport(QStringLiteral("Play"), DlnaSoapBuilder::buildPlay());
        if (alive.expired()) co_return;
    }
    if (at.count() > 0) {
        deferredSeekTarget_ = at;
        deferredSeekAttempts_ = 0;
    }
}

QCoro::Task<VolumeRange> DlnaSession::volumeRange() {
    if (volumeRange_) co_return VolumeRange(*volumeRange_);
    std::weak_ptr<int> alive = alive_;
    VolumeRange range{100, 0};
    if (description_.renderingControlScpdUrl) {
        try {
            const QUrl url(*description_.renderingControlScpdUrl);
            const QString scpd = co_await http_.fetchText(url);
            if (alive.expired()) co_return range;
            if (auto read = DlnaScpdParser::volumeRange(scpd)) {
                BEAMLANE_DEBUG() << "DLNA: renderer volume range" << QString::number(read->min) + ".." + QString::number(read->max);
                range = *read;
            }
        } catch (const std::exception& e) {
            if (alive.expired()) co_return range;
            BEAMLANE_DEBUG() << "DLNA: could not read SCPD (" + QString::fromUtf8(e.what()) + ") \u2014 using 0..100";
        }
    }
    volumeRange_ = range;
    co_return range;
}

QCoro::Task<void> DlnaSession::play() {
    std::weak_ptr<int> alive = alive_;
    if (state() == SessionState::idle && servedUrl_) {
        co_await playAgain();
        co_return;
    }
    co_await sendAvTransport(QStringLiteral("Play"), DlnaSoapBuilder::buildPlay());
    if (!alive.expired() && stateMachine().canTransitionTo(SessionState::playing))
        stateMachine().transitionTo(SessionState::playing);
}

// Play after a new URI. A renderer that was playing when the URI came
// plays the new media at once, as a new URI set while playing asks of it,
// and some refuse the Play that follows as a transition not available: the
// renderer already does what the Play asked for.
QCoro::Task<void> DlnaSession::playOnceReady() {
    std::weak_ptr<int> alive = alive_;
    std::exception_ptr refused;
    try {
        co_await sendAvTransport(QStringLiteral("Play"), DlnaSoapBuilder::buildPlay());
        co_return;
    } catch (const DlnaSoapFault& fault) {
        if (!fault.upnpError() || fault.upnpError()->errorCode != 701) throw;
        refused = std::current_exception();
    }
    if (alive.expired()) co_return;
    const QString transport = DlnaSoapParser::parseTransportInfo(
        co_await sendAvTransport(QStringLiteral("GetTransportInfo"), DlnaSoapBuilder::buildGetTransportInfo()));
    if (alive.expired()) co_return;
    if (transport != QLatin1String("PLAYING")) std::rethrow_exception(refused);
    BEAMLANE_DEBUG() << "DLNA: Play refused as the renderer already plays the new media";
}

// The renderer stopped (its media ran out, or it was told to stop) and the
// session went idle with polling off. Some renderers play nothing on a bare
// Play then, others start over unseen: the media is handed over again from
// its start, and polling follows it again.
QCoro::Task<void> DlnaSession::playAgain() {
    std::weak_ptr<int> alive = alive_;
    BEAMLANE_DEBUG() << "DLNA: playing the media again from its start";
    co_await sendAvTransport(QStringLiteral("SetAVTransportURI"), buildSetUri(*servedUrl_));
    if (alive.expired()) co_return;
    positionOffset_ = std::chrono::milliseconds(0);
    deferredSeekTarget_.reset();
    playedSinceLoad_ = false;
    stoppedBeforePlay_ = 0;
    co_await sendAvTransport(QStringLiteral("Play"), DlnaSoapBuilder::buildPlay());
    if (alive.expired()) co_return;
    if (stateMachine().canTransitionTo(SessionState::playing)) stateMachine().transitionTo(SessionState::playing);
    updatePosition(std::chrono::milliseconds(0));
    startPolling();
}

QCoro::Task<void> DlnaSession::pause() {
    std::weak_ptr<int> alive = alive_;
    co_await sendAvTransport(QStringLiteral("Pause"), DlnaSoapBuilder::buildPause());
    if (!alive.expired() && stateMachine().canTransitionTo(SessionState::paused))
        stateMachine().transitionTo(SessionState::paused);
}

QCoro::Task<void> DlnaSession::stop() {
    std::weak_ptr<int> alive = alive_;
    stopPolling();
    co_await sendAvTransport(QStringLiteral("Stop"), DlnaSoapBuilder::buildStop());
    if (!alive.expired() && stateMachine().canTransitionTo(SessionState::idle))
        stateMachine().transitionTo(SessionState::idle);
}

QCoro::Task<void> DlnaSession::disconnect() {
    std::weak_ptr<int> alive = alive_;
    BEAMLANE_DEBUG() << "DLNA: disconnecting from" << device().name;
    stopPolling();
    try {
        co_await sendAvTransport(QStringLiteral("Stop"), DlnaSoapBuilder::buildStop());
    } catch (const std::exception& e) {
        if (!alive.expired()) BEAMLANE_DEBUG() << "DLNA: error sending Stop during disconnect:" << e.what();
    }
    if (alive.expired()) co_return;
    proxy_.stop();
    stateMachine().transitionTo(SessionState::disconnected);
    BEAMLANE_DEBUG() << "DLNA: disconnected from" << device().name;
}

void DlnaSession::dispose() {
    stopPolling();
    http_.close();
    proxy_.stop();
    CastSession::dispose();
}

}  // namespace beamlane
