// Connection, heartbeat and the dispatch of incoming records. The media side
// is in chromecast_media.cpp.
#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QPointer>

namespace beamlane {

using tavro::Json;

// Opens the channel, launches the receiver app, and from then on reacts to records, timer ticks
// and stream signals. connect suspends first for the TLS handshake and then for launchSettled,
// which finishLaunch emits when the app is running or the launch has failed. handleMessage sorts
// records by namespace and type, and the heartbeat uses their arrival times to notice a silent
// device. A lost stream ends in onSocketLost and a closed app in disconnect; both clear the ids
// and leave the session disconnected.
ChromecastSession::ChromecastSession(CastDevice device, ChromecastSessionOptions options)
    : CastSession(std::move(device)),
      channel_(options.channel ? std::move(options.channel) : std::make_unique<CastV2Channel>(nullptr, options.timerFactory())),
      timers_(options.timerFactory()),
      clock_(options.clockOrSystem()),
      proxy_(std::move(options.proxyAddress)) {}

// The handlers use members of this class, and QObject's own destructor would cut the connections
// only after those members are gone. They are therefore cut here.
ChromecastSession::~ChromecastSession() {
    for (const auto& c : mainSubscription_) QObject::disconnect(c);
    QObject::disconnect(loadWait_);
}

void ChromecastSession::send(const QString& destination, const char* ns, const QString& payload) {
    channel_->sendMessage(destination, QString::fromLatin1(ns), payload);
}

QCoro::Task<void> ChromecastSession::connect() {
    // A local copy, so the name and port can still be used after the suspensions below.
    const CastDevice target = device();
    BEAMLANE_DEBUG() << "Chromecast: connecting to" << target.name << "at" << target.address.toString() + ":" +
                                                                                 QString::number(target.port);
    stateMachine().transitionTo(SessionState::connecting);
    std::weak_ptr<int> alive = alive_;
    const QString host = target.address.toString();
    std::exception_ptr refused;
    try {
        co_await channel_->connect(host, quint16(target.port));
    } catch (...) {
        refused = std::current_exception();
    }
    // Tested before the error is looked at, because both paths below touch members.
    if (alive.expired()) co_return;
    if (refused) {
        stateMachine().transitionTo(SessionState::disconnected);
        std::rethrow_exception(refused);
    }

    // Opened before the subscription, so a RECEIVER_STATUS arriving from here on is read as an
    // answer to the launch.
    launchOpen_ = true;
    launchError_ = nullptr;
    // The main subscription comes before any load wait, so the dispatch sees
    // every record first.
    mainSubscription_ = {
        QObject::connect(channel_.get(), &ChannelAdapter::messageReceived, this,
                         [this](const CastMessage& m) { handleMessage(m); }),
        QObject::connect(channel_.get(), &ChannelAdapter::messageStreamError, this,
                         [this](const QString& e) { onStreamError(e); }),
        QObject::connect(channel_.get(), &ChannelAdapter::messageStreamEnded, this, [this] { onSocketLost(); }),
    };
    // Created before LAUNCH is sent, so a quick answer cannot come ahead of it.
    tavro::SignalAwaiter launched(this, &ChromecastSession::launchSettled, kLaunchWait, timers_);
    std::exception_ptr failure;
    try {
        // A Cast receiver expects CONNECT on a virtual connection before other traffic on it, so
        // this goes out ahead of the heartbeat and LAUNCH.
        send(QString::fromLatin1(castns::kReceiver), castns::kConnection, receiver_.buildConnect());
        startHeartbeat();
        send(QString::fromLatin1(castns::kReceiver), castns::kReceiverNs, receiver_.buildLaunchWithId());
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a handler, and the cleanup in
        // abortConnect has to be awaited.
        failure = std::current_exception();
    }
    if (!failure) {
        const tavro::SignalWait outcome = co_await launched;
        if (alive.expired()) co_return;
        // launchSettled is emitted for failures too, so a stored error takes precedence over the
        // outcome of the wait.
        if (launchError_) {
            failure = launchError_;
        } else if (outcome != tavro::SignalWait::emitted) {
            failure = std::make_exception_ptr(ReceiverConnectionException(
                ReceiverConnectionException::Reason::silent, QStringLiteral("Chromecast connect timed out after 15 seconds")));
        }
    }
    // After a timeout the launch is still open; closing it keeps a late RECEIVER_STATUS from being
    // taken as its answer.
    launchOpen_ = false;
    if (failure) {
        co_await abortConnect();
        std::rethrow_exception(failure);
    }
    // The launch may have succeeded and the app or the connection gone again before this point,
    // which clears the id.
    if (!transportId_) throw CastStateError(QStringLiteral("Chromecast connection was lost while connecting"));
    // The app has a transport of its own and needs its own CONNECT, besides the one sent to the
    // receiver.
    send(*transportId_, castns::kConnection, receiver_.buildConnect());
    BEAMLANE_DEBUG() << "Chromecast: connected to" << target.name << ", transportId=" + *transportId_;
    stateMachine().transitionTo(SessionState::connected);
}

// The first result wins. After a stream error, for instance, the garbled reason is stored, and the
// lost reason that onSocketLost offers next is ignored. The error is set before the signal because
// connect reads it on resuming.
void ChromecastSession::finishLaunch(std::exception_ptr error) {
    if (!launchOpen_) return;
    launchOpen_ = false;
    launchError_ = error;
    Q_EMIT launchSettled();
}

namespace {

std::optional<Json> payloadOf(const CastMessage& message) {
    return payloadObject(message.payload_utf8(), message.has_payload_utf8());
}

// A missing type or one that is not a string gives an empty string, which matches none of the
// types compared in handleMessage.
QString typeOf(const Json& payload) {
    auto it = payload.find("type");
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

void ChromecastSession::handleMessage(const CastMessage& message) {
    // Comes before the payload is examined, so even a record that cannot be read counts as a sign
    // of life.
    lastReceivedMs_ = clock_.monotonicMs();
    const QString ns = QString::fromStdString(message.namespace_());
    QString source = QString::fromStdString(message.source_id());
    const std::optional<Json> payload = payloadOf(message);
    if (!payload) return;
    const QString type = typeOf(*payload);

    if (ns == QLatin1String(castns::kMedia) && type == QLatin1String("MEDIA_STATUS")) {
        const auto info = CastMediaChannel::parseMediaStatus(*payload);
        // Leaves out the current time, so polls that differ in nothing else are logged in short
        // form. Session 5 playing media of 60 seconds gives 5/PLAYING//60.
        const QString summary = info ? QStringLiteral("%1/%2/%3/%4")
                                           .arg(info->mediaSessionId)
                                           .arg(info->playerState, info->idleReason.value_or(QString()),
                                                info->duration ? QString::number(*info->duration) : QString())
                                     : QString();
        if (info && summary == lastMediaSummary_) {
            BEAMLANE_DEBUG() << "Chromecast: RX MEDIA_STATUS" << info->playerState
                             << "t=" + QString::number(info->currentTime, 'f', 1) + "s (unchanged, payload elided)";
        } else {
            lastMediaSummary_ = summary;
            BEAMLANE_DEBUG() << "Chromecast: RX ns=" + ns << "type=" + type << "\u2014" << tavro::dumpJson(*payload).c_str();
        }
        // Retired ids belong to failed load attempts; letting them through would set
        // mediaSessionId_ back to a dead session.
        if (info && deprecatedIds_.contains(info->mediaSessionId)) {
            BEAMLANE_DEBUG() << "Chromecast: dropping stale MEDIA_STATUS from deprecated mediaSessionId=" +
                                    QString::number(info->mediaSessionId)
                             << "(playerState=" + info->playerState +
                                    ", idleReason=" + info->idleReason.value_or(QStringLiteral("-")) + ")";
            return;
        }
        handleMediaStatus(*payload);
        return;
    }
    const bool heartbeat = ns == QLatin1String(castns::kHeartbeat);
    if (!(heartbeat && (type == QLatin1String("PING") || type == QLatin1String("PONG"))))
        BEAMLANE_DEBUG() << "Chromecast: RX ns=" + ns << "type=" + type << "\u2014" << tavro::dumpJson(*payload).c_str();

    if (heartbeat && type == QLatin1String("PING")) {
        // The answer goes to whoever sent the PING, or to the receiver itself if the record names
        // no sender.
        if (source.isEmpty()) source = QString::fromLatin1(castns::kReceiver);
        try {
            send(source, castns::kHeartbeat, receiver_.buildPong());
        } catch (const std::exception& e) {
            BEAMLANE_DEBUG() << "Chromecast: PONG failed:" << e.what();
        }
        return;
    }
    if (ns == QLatin1String(castns::kConnection) && type == QLatin1String("CLOSE")) {
        // Only a CLOSE from our app's transport or from the receiver itself ends the session; one
        // from any other sender is ignored.
        if (transportId_ && source == *transportId_) {
            onAppClosed(QStringLiteral("CLOSE from ") + source);
        } else if (source == QLatin1String(castns::kReceiver)) {
            onAppClosed(QStringLiteral("CLOSE from receiver-0"));
        }
        return;
    }
    if (ns != QLatin1String(castns::kReceiverNs)) return;
    if (type == QLatin1String("LAUNCH_ERROR")) {
        if (launchOpen_) {
            finishLaunch(std::make_exception_ptr(DeviceUnreachableException(
                QStringLiteral("Chromecast could not launch the Default Media Receiver") + formatErrorDetail(*payload))));
        }
        return;
    }
    if (type != QLatin1String("RECEIVER_STATUS")) return;
    // Volume is taken from the status in either phase, during the launch and after it.
    if (auto level = CastReceiverChannel::parseVolumeLevel(*payload)) updateVolume(*level);
    if (launchOpen_) {
        // A status that does not yet describe a usable app leaves the launch open for the next
        // one.
        if (auto status = CastReceiverChannel::parseReceiverStatus(*payload)) {
            // Both ids are stored before finishLaunch, because connect needs the transport id as
            // soon as it resumes.
            transportId_ = status->transportId;
            receiverSessionId_ = status->sessionId;
            finishLaunch(nullptr);
        }
        return;
    }
    if (receiverSessionId_) {
        auto running = CastReceiverChannel::runningSessionIds(*payload);
        // No list at all is not taken as proof that the app has gone; the list has to be there and
        // lack our session id.
        if (running && !running->contains(*receiverSessionId_))
            onAppClosed(QStringLiteral("session ") + *receiverSessionId_ + QStringLiteral(" no longer running"));
    }
}

void ChromecastSession::startHeartbeat() {
    stopHeartbeat();
    // Silence is counted from now, not from the last record of an earlier connection.
    lastReceivedMs_ = clock_.monotonicMs();
    heartbeat_ = timers_.periodic(kHeartbeat, [this] { heartbeatTick(); });
}

void ChromecastSession::stopHeartbeat() { heartbeat_.reset(); }

void ChromecastSession::heartbeatTick() {
    const qint64 silence = clock_.monotonicMs() - lastReceivedMs_;
    // Silence of exactly the limit still gets another PING; one millisecond more counts as a lost
    // device.
    if (silence <= std::chrono::milliseconds(kSilenceLimit).count()) {
        try {
            send(QString::fromLatin1(castns::kReceiver), castns::kHeartbeat, receiver_.buildPing());
        } catch (const std::exception& e) {
            BEAMLANE_DEBUG() << "Chromecast: PING failed:" << e.what();
        }
        return;
    }
    BEAMLANE_DEBUG() << "Chromecast: no message from the device for" << QString::number(silence / 1000) + "s, treating it as gone";
    // While connecting, the launch wait has its own limit and reports the failure, so only the
    // heartbeat ends here.
    if (state() == SessionState::connecting) {
        stopHeartbeat();
        return;
    }
    onSocketLost();
    // Cut before the channel is closed, so the end of stream that closing brings does not come
    // back as another loss. Closing is spawned because a timer callback cannot await it.
    for (const auto& c : std::exchange(mainSubscription_, {})) QObject::disconnect(c);
    tavro::spawnGuarded(QStringLiteral("Chromecast channel close"), closeChannelWithin("Chromecast: closing a silent channel failed:"));
}

void ChromecastSession::onStreamError(const QString& error) {
    BEAMLANE_DEBUG() << "Chromecast: message stream error:" << error;
    // While connecting, what the receiver sent is the cause, not the network.
    finishLaunch(std::make_exception_ptr(ReceiverConnectionException(ReceiverConnectionException::Reason::garbled, error)));
    onSocketLost();
}

// Once the ids are gone, media commands throw and poll ticks do nothing.
void ChromecastSession::forgetIds() {
    transportId_.reset();
    receiverSessionId_.reset();
    mediaSessionId_.reset();
}

void ChromecastSession::onSocketLost() {
    // A launch still waiting fails now: no status can come on this channel any
    // more, and waiting out its limit would report a timeout instead.
    finishLaunch(std::make_exception_ptr(ReceiverConnectionException(
        ReceiverConnectionException::Reason::lost, QStringLiteral("Chromecast connection was lost while connecting"))));
    // A stream error is followed by an end-of-stream signal, so this can run twice for one loss;
    // the second call stops here.
    if (state() == SessionState::disconnected) return;
    stopHeartbeat();
    stopPositionPolling();
    cancelLoadWait();
    forgetIds();
    stateMachine().transitionTo(SessionState::disconnected);
}

void ChromecastSession::onAppClosed(const QString& reason) {
    if (state() == SessionState::disconnected) return;
    BEAMLANE_DEBUG() << "Chromecast: receiver app closed (" + reason + ")";
    // Cleared before disconnect runs, so no CLOSE is sent to an app that is already gone. The
    // receiver itself still gets one.
    transportId_.reset();
    receiverSessionId_.reset();
    tavro::spawnGuarded(QStringLiteral("Chromecast disconnect"), disconnect());
}

// Waits a limited time for the channel to close. A timeout passes silently and other standard
// exceptions are just logged, so cleanup does not hide the caller's own error. The text is held as
// a bare pointer across the suspension, so it has to outlive the call, as a string literal does.
QCoro::Task<void> ChromecastSession::closeChannelWithin(const char* onFailure) {
    std::weak_ptr<int> alive = alive_;
    ChannelAdapter* channel = channel_.get();
    try {
        co_await tavro::withTimeout(channel->close(), kCleanupWait, timers_);
    } catch (const tavro::TimeoutError&) {
    } catch (const std::exception& e) {
        if (!alive.expired()) BEAMLANE_DEBUG() << onFailure << e.what();
    }
}

// Unlike disconnect, this sends no CLOSE records and leaves the proxy alone.
QCoro::Task<void> ChromecastSession::abortConnect() {
    stopHeartbeat();
    transportId_.reset();
    receiverSessionId_.reset();
    stateMachine().transitionTo(SessionState::disconnected);
    for (const auto& c : std::exchange(mainSubscription_, {})) QObject::disconnect(c);
    co_await closeChannelWithin("Chromecast: cleanup error after failed connect:");
}

QCoro::Task<void> ChromecastSession::disconnect() {
    std::weak_ptr<int> alive = alive_;
    BEAMLANE_DEBUG() << "Chromecast: disconnecting from" << device().name;
    // A connect still waiting for the launch gives up now rather than at its limit.
    finishLaunch(std::make_exception_ptr(ReceiverConnectionException(
        ReceiverConnectionException::Reason::lost, QStringLiteral("Chromecast disconnected while connecting"))));
    stopHeartbeat();
    stopPositionPolling();
    cancelLoadWait();
    try {
        // The app's CLOSE needs transportId_, so both records go out before forgetIds. A failure
        // here is logged and the teardown continues.
        if (transportId_) send(*transportId_, castns::kConnection, receiver_.buildClose());
        send(QString::fromLatin1(castns::kReceiver), castns::kConnection, receiver_.buildClose());
    } catch (const std::exception& e) {
        BEAMLANE_DEBUG() << "Chromecast: error sending CLOSE messages:" << e.what();
    }
    forgetIds();
    // Set before the channel is awaited, so a slow close does not delay the visible state.
    stateMachine().transitionTo(SessionState::disconnected);
    for (const auto& c : std::exchange(mainSubscription_, {})) QObject::disconnect(c);
    proxy_.stop();
    co_await closeChannelWithin("Chromecast: cleanup error during disconnect:");
    if (alive.expired()) co_return;
    BEAMLANE_DEBUG() << "Chromecast: disconnected from" << device().name;
}

void ChromecastSession::dispose() {
    // From here on updateQueue no longer queues currentItemChanged.
    currentItemStreamOpen_ = false;
    stopHeartbeat();
    stopPositionPolling();
    cancelLoadWait();
    proxy_.stop();
    CastSession::dispose();
}

}  // namespace beamlane
