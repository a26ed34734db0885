/*
 * Casts to receivers on the local network by driving a beamlane CastService and translating its
 * devices, states and exceptions into the player's own types. Discovery fills seen_, connect looks
 * the chosen device up there and stores the resulting session, and listen forwards that session's
 * signals. Media and playback calls then go through requireSession and fail when no session is
 * held. connecting_ tracks a session still being set up, so disconnect can end it early.
 * Coroutines that touch members after an await first check alive_, because the backend may be gone
 * by then.
 */
#include "player/core/cast/lan_cast_backend.h"

#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"
#include "packages/beamlane/src/protocols/dlna/dlna_session.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace tavro {

using std::chrono::microseconds;

namespace {

const char* const kNoSession = "No active cast session.";

// The operating system's "no route to host" (EHOSTUNREACH), as the socket
// layers word it.
bool isNoRouteToHost(const QString& text) {
    // Goes by wording alone, so text phrased differently or in another language returns false and
    // connectFailure sorts the error by its type instead.
    return text.contains(QStringLiteral("No route to host"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("Host unreachable"), Qt::CaseInsensitive);
}

// Default session factory, used when the constructor is given none. The failures it raises itself
// are already CastBackendExceptions, which connectFailure returns unchanged, so the wording and
// kind chosen here are kept.
std::shared_ptr<beamlane::CastSession> packageSession(const beamlane::CastDevice& device) {
    switch (device.protocol) {
    case beamlane::CastProtocol::dlna:
        try {
            return beamlane::DlnaSession::fromDevice(device);
        } catch (const std::invalid_argument& e) {
            // A renderer whose control addresses were all dropped (they named
            // another host) or never given: nothing here can steer it.
            logLine(QStringLiteral("[LanCastBackend] The renderer cannot be controlled: ") + QString::fromUtf8(e.what()));
            throw CastBackendException(currentAppLocalizations()->castErrorReceiverUncontrollable(),
                                       CastFailureKind::unknown);
        }
    case beamlane::CastProtocol::airplay:
        throw CastBackendException(QStringLiteral("AirPlay is not supported by this backend."),
                                   CastFailureKind::airplayUnsupported);
    case beamlane::CastProtocol::chromecast:
        break;
    }
    return beamlane::CastService::makeSession<beamlane::ChromecastSession>(device);
}

}  // namespace

bool isPrivateOrLinkLocal(const QHostAddress& address) {
    for (const char* subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fe80::/10", "fc00::/7"}) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)))) return true;
    }
    return false;
}

LanCastBackend::LanCastBackend(QList<beamlane::DeviceDiscoveryProvider*> providers, SessionFactory sessions,
                               QObject* parent)
    : CastBackend(parent),
      service_(new beamlane::CastService(
          new beamlane::DiscoveryManager(std::move(providers)),
          [this, make = sessions ? std::move(sessions) : SessionFactory(&packageSession)](const beamlane::CastDevice& device) {
              std::shared_ptr<beamlane::CastSession> session = make(device);
              // Noted before the service receives the session, so disconnect can reach it while
              // connect is still waiting. connecting_ holds it weakly and does not keep it alive.
              connecting_ = session;
              return session;
          },
          this)) {}

// The handlers made in listen use this object, so they are cut off before its members are
// destroyed.
LanCastBackend::~LanCastBackend() { cancelSessionSubscriptions(); }

// Everything but DLNA becomes Chromecast, and startDiscovery asks for just those two protocols.
// Host and port are copied so that connect can rebuild the target later without a discovery entry.
CastDevice LanCastBackend::toAppDevice(const beamlane::CastDevice& device) {
    CastDevice out{device.id, device.name,
                   device.protocol == beamlane::CastProtocol::dlna ? CastProtocolKind::dlna : CastProtocolKind::chromecast};
    if (device.metadata.contains(QStringLiteral("md"))) out.model = device.metadata.value(QStringLiteral("md"));
    out.host = device.address.toString();
    out.port = device.port;
    out.metadata = device.metadata;
    return out;
}

// Folds the session's states into fewer playback states. Connected with nothing loaded and
// disconnected both read as idle, so listen reports a dropped connection separately through
// failed.
CastPlaybackState LanCastBackend::toPlaybackState(beamlane::SessionState state) {
    switch (state) {
    case beamlane::SessionState::connecting:
    case beamlane::SessionState::loading:
    case beamlane::SessionState::buffering:
        return CastPlaybackState::buffering;
    case beamlane::SessionState::playing:
        return CastPlaybackState::playing;
    case beamlane::SessionState::paused:
        return CastPlaybackState::paused;
    case beamlane::SessionState::connected:
    case beamlane::SessionState::idle:
    case beamlane::SessionState::disconnected:
        break;
    }
    return CastPlaybackState::idle;
}

// Rethrows the error to sort it by type. The pointer must hold an exception, since rethrowing a
// null one is undefined behaviour.
CastFailureKind LanCastBackend::failureKindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& e) {
        return e.kind();
    } catch (const beamlane::ProtocolException&) {
        return CastFailureKind::mediaLoadFailed;
    } catch (const beamlane::MediaLoadFailedException&) {
        return CastFailureKind::mediaLoadFailed;
    } catch (const beamlane::DiscoveryException&) {
        return CastFailureKind::discoveryDenied;
    } catch (const beamlane::DeviceUnreachableException&) {
        return CastFailureKind::unreachable;
    } catch (...) {
    }
    return CastFailureKind::unknown;
}

// A connect's failure for the cast controls. What the receiver did goes to
// the user in the cast's words; the socket's or the parser's own text only to
// the log.
CastBackendException LanCastBackend::connectFailure(std::exception_ptr error, const QHostAddress& address) {
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& e) {
        return e;
    } catch (...) {
    }
    const QString text = castErrorText(error);
    if (isNoRouteToHost(text)) {
        // Where the system guards the local network, a private address it
        // will not route to is its permission; here it is a receiver that
        // cannot be reached.
        if (kLocalNetworkPermission && isPrivateOrLinkLocal(address))
            return CastBackendException(text, CastFailureKind::localNetworkDenied);
        if (!kLocalNetworkPermission) return CastBackendException(text, CastFailureKind::unreachable);
    }
    try {
        std::rethrow_exception(error);
    } catch (const beamlane::ReceiverConnectionException& e) {
        logLine(QStringLiteral("[LanCastBackend] Could not connect to the receiver: ") + text);
        const auto l10n = currentAppLocalizations();
        using Reason = beamlane::ReceiverConnectionException::Reason;
        switch (e.reason()) {
        case Reason::refused:
            return CastBackendException(l10n->castErrorReceiverRefusedConnection(), CastFailureKind::unknown);
        case Reason::silent:
            return CastBackendException(l10n->castErrorReceiverSilent(), CastFailureKind::unknown);
        case Reason::garbled:
            return CastBackendException(l10n->castErrorReceiverGarbled(), CastFailureKind::unknown);
        case Reason::lost:
            break;
        }
        return CastBackendException(l10n->castErrorConnectionLost(), CastFailureKind::connectionLost);
    } catch (...) {
    }
    return CastBackendException(text, failureKindOf(error));
}

// Turns a failed playback command into what the controls show. A SOAP fault without a UPnP error
// enters its handler but does not return there, so it gets the general result at the end:
// connectionLost if the request went unanswered, otherwise unknown.
CastBackendException LanCastBackend::commandFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& e) {
        return e;
    } catch (const beamlane::DlnaSoapFault& fault) {
        if (fault.upnpError()) return rendererRefusal(fault);
    } catch (const beamlane::NotPlayingException&) {
        return nothingPlays();
    } catch (...) {
    }
    return CastBackendException(castErrorText(error), beamlane::DlnaHttpClient::unanswered(error)
                                                          ? CastFailureKind::connectionLost
                                                          : CastFailureKind::unknown);
}

// Shared by the session's own NotPlayingException and the renderer codes that amount to the same
// thing, so both reach the user alike.
CastBackendException LanCastBackend::nothingPlays() {
    return CastBackendException(QStringLiteral("The receiver is not playing anything."), CastFailureKind::notPlaying);
}

// A renderer that refused a command names why with a UPnP error code; the
// user is told what that means in the cast's words (a code without a meaning
// of its own only that the device refused), the code and the renderer's own
// wording go to the log.
CastBackendException LanCastBackend::rendererRefusal(const beamlane::DlnaSoapFault& fault) {
    // The fault must carry a UPnP error, as it is dereferenced without a check; commandFailure
    // tests for it before calling.
    const beamlane::UpnpError& error = *fault.upnpError();
    logLine(QStringLiteral("[LanCastBackend] The receiver refused a command: ") + fault.toString());
    // For example, 711 ends as notPlaying, 716 as mediaLoadFailed, and an unlisted code such as
    // 501 as commandRefused.
    switch (error.errorCode) {
    case 701:  // transition not available
    case 702:  // no contents
    case 711:  // illegal seek target
    case 718:  // invalid instance
        // In practice the renderer has nothing loaded any more (its media ran
        // out, or another controller took it), or the target lies past the end.
        return nothingPlays();
    case 703:  // read error
    case 704:  // format not supported for playback
    case 714:  // illegal MIME type
    case 716:  // resource not found
        return CastBackendException(QStringLiteral("The receiver could not play the media."),
                                    CastFailureKind::mediaLoadFailed);
    default:
        break;
    }
    return CastBackendException(currentAppLocalizations()->castErrorReceiverRefused(), CastFailureKind::commandRefused);
}

// The caller owns the returned run; run_ and guard only observe it. The forwarding connections use
// the run as their context, so releasing it also ends them.
std::shared_ptr<CastDiscoveryRun> LanCastBackend::startDiscovery(CastCapabilities capabilities) {
    // Devices from an earlier search no longer resolve by id after this; connect then needs their
    // host and port.
    seen_.clear();
    QSet<beamlane::CastProtocol> protocols;
    if (capabilities.discoverChromecast) protocols.insert(beamlane::CastProtocol::chromecast);
    if (capabilities.discoverDlna) protocols.insert(beamlane::CastProtocol::dlna);
    auto run = std::make_shared<CastDiscoveryRun>();
    QPointer<CastDiscoveryRun> guard(run.get());
    if (protocols.isEmpty()) {
        // Queued, so the caller receives the run and can connect to its signals before they fire.
        // The guard is tested again for the second signal because a devicesChanged handler may
        // release the run.
        QMetaObject::invokeMethod(
            run.get(),
            [guard] {
                if (guard) Q_EMIT guard->devicesChanged({});
                if (guard) Q_EMIT guard->finished();
            },
            Qt::QueuedConnection);
        return run;
    }
    if (auto previous = run_.lock()) previous->disconnect(this);
    run_ = run;
    QObject::connect(&service_->discovery(), &beamlane::DiscoveryManager::devicesChanged, run.get(),
                     [this, guard](const QList<beamlane::CastDevice>& devices) {
                         QList<CastDevice> mapped;
                         for (const beamlane::CastDevice& device : devices) {
                             // Keeps the package's own device for connect. One that vanishes from
                             // a later list stays here until the next startDiscovery.
                             seen_.insert(device.id, device);
                             mapped << toAppDevice(device);
                         }
                         if (guard) Q_EMIT guard->devicesChanged(mapped);
                     });
    QObject::connect(&service_->discovery(), &beamlane::DiscoveryManager::discoveryEnded, run.get(), [guard] {
        if (guard) Q_EMIT guard->finished();
    });
    service_->startDiscovery(protocols);
    return run;
}

void LanCastBackend::stopDiscovery() { service_->stopDiscovery(); }

// Only the kind travels with the signal; the error's text is not passed on.
void LanCastBackend::reportDiscoveryFailure(std::exception_ptr error) { Q_EMIT failed(failureKindOf(error)); }

QCoro::Task<void> LanCastBackend::connect(CastDevice device) {
    // Observes alive_ without extending its life. Once it has expired after an await, the backend
    // is gone and no member may be touched.
    std::weak_ptr<int> alive = alive_;
    std::optional<beamlane::CastDevice> target;
    // A discovered device is used as the package reported it. Otherwise the target is rebuilt from
    // the stored host and port, if both are present.
    if (seen_.contains(device.id)) {
        target = seen_.value(device.id);
    } else if (device.host && device.port) {
        const QHostAddress address(*device.host);
        if (!address.isNull()) {
            target = beamlane::CastDevice{device.id, device.name,
                                          device.protocol == CastProtocolKind::dlna ? beamlane::CastProtocol::dlna
                                                                                    : beamlane::CastProtocol::chromecast,
                                          address, *device.port, device.metadata};
        }
    }
    if (!target)
        throw CastBackendException(QStringLiteral("That device is no longer on the network."), CastFailureKind::unreachable);
    // Switching to another receiver ends the old session first. Connecting to the same id skips
    // this, and session_ keeps its old value until the new session replaces it, or for good if the
    // connect fails.
    if (session_ && device_ && device_->id != device.id) {
        co_await disconnect();
        if (alive.expired()) co_return;
    }
    std::shared_ptr<beamlane::CastSession> session;
    std::exception_ptr failure;
    try {
        session = co_await service_->connect(*target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    // A newer connect may have made its own session meanwhile; that one stays.
    if (connecting_.expired() || connecting_.lock() == session) connecting_.reset();
    if (failure) throw connectFailure(failure, target->address);
    // Reached only on success. session_ must be set before listen, which takes the session to
    // subscribe to from it.
    session_ = session;
    device_ = device;
    listen();
}

void LanCastBackend::cancelSessionSubscriptions() {
    // The list is emptied as it is taken, so a second call finds nothing to do.
    for (const auto& c : std::exchange(sessionSubscriptions_, {})) QObject::disconnect(c);
}

// Needs session_ to be set. Earlier connections are dropped first, so a replaced session can no
// longer report and the same one does not report twice.
void LanCastBackend::listen() {
    cancelSessionSubscriptions();
    beamlane::CastSession* session = session_.get();
    sessionSubscriptions_.push_back(
        QObject::connect(session, &beamlane::CastSession::stateChanged, this, [this](beamlane::SessionState state) {
            Q_EMIT stateChanged(toPlaybackState(state));
            // disconnect and dispose cancel these subscriptions before they close the session, so
            // an ending they asked for is not reported as a lost connection. session_ is tested
            // after stateChanged is emitted, when a handler may already have cleared it.
            if (state == beamlane::SessionState::disconnected && session_) Q_EMIT failed(CastFailureKind::connectionLost);
        }));
    sessionSubscriptions_.push_back(QObject::connect(session, &beamlane::CastSession::positionChanged, this,
                                                     [this](std::chrono::milliseconds position) {
                                                         Q_EMIT positionChanged(microseconds(position));
                                                     }));
    sessionSubscriptions_.push_back(QObject::connect(session, &beamlane::CastSession::durationChanged, this,
                                                     [this](std::chrono::milliseconds duration) {
                                                         // A zero or negative duration is dropped, so
                                                         // listeners keep the last one they were given.
                                                         if (duration.count() > 0) Q_EMIT durationChanged(microseconds(duration));
                                                     }));
}

// Hands out a shared pointer, so a running command keeps its session alive even if disconnect
// clears session_ meanwhile.
std::shared_ptr<beamlane::CastSession> LanCastBackend::requireSession() const {
    if (!session_) throw CastBackendException(QString::fromLatin1(kNoSession), CastFailureKind::connectionLost);
    return session_;
}

QCoro::Task<void> LanCastBackend::disconnect() {
    std::weak_ptr<int> alive = alive_;
    // Must come before the session closes, or its disconnected state would reach the handler in
    // listen as a lost connection.
    cancelSessionSubscriptions();
    // A connect under way ends now: its session closes its connection, and
    // the connect fails as given up.
    if (std::shared_ptr<beamlane::CastSession> pending = std::exchange(connecting_, {}).lock()) {
        try {
            co_await pending->disconnect();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[LanCastBackend] Ignoring disconnect error while connecting: ") +
                                        castErrorText(std::current_exception());
        }
        if (alive.expired()) co_return;
    }
    // Taken out of the member before waiting, so another disconnect or a new command meanwhile
    // finds no session. After the await below only the local pointer is used, which is why no
    // further alive check follows.
    std::shared_ptr<beamlane::CastSession> session = std::exchange(session_, nullptr);
    device_.reset();
    if (!session) co_return;
    try {
        co_await session->disconnect();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[LanCastBackend] Ignoring disconnect error: ") +
                                    castErrorText(std::current_exception());
    }
    // Runs even when the disconnect above failed, since that error is logged and not thrown.
    session->dispose();
}

// Does its own error handling instead of going through command: failureKindOf turns protocol and
// load errors into mediaLoadFailed, a kind commandFailure gives only for certain renderer codes.
QCoro::Task<void> LanCastBackend::loadMedia(CastMediaRequest request) {
    std::shared_ptr<beamlane::CastSession> session = requireSession();
    beamlane::CastMedia media;
    media.url = request.url;
    // Any kind other than hls is sent as mp4.
    media.type = request.kind == CastMediaKind::hls ? beamlane::CastMediaType::hls : beamlane::CastMediaType::mp4;
    media.title = request.title;
    media.startPosition = std::chrono::duration_cast<std::chrono::milliseconds>(request.startPosition);
    for (const CastSubtitleTrack& track : request.subtitles)
        media.subtitles << beamlane::CastSubtitle{track.url, track.label, track.language};
    std::exception_ptr failure;
    try {
        co_await session->loadMedia(media);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const CastBackendException&) {
        throw;
    } catch (...) {
    }
    throw CastBackendException(castErrorText(failure), failureKindOf(failure));
}

namespace {

// Runs a playback command of the session, its failure told as the cast
// controls show it.
QCoro::Task<void> command(std::shared_ptr<beamlane::CastSession> session,
                          std::function<QCoro::Task<void>(beamlane::CastSession&)> send) {
    std::exception_ptr failure;
    try {
        // The session and the callable are by-value parameters kept in the coroutine frame, so
        // both last until the command has finished.
        co_await send(*session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) throw LanCastBackend::commandFailure(failure);
}

}  // namespace

// Without a session, requireSession throws before anything is sent, and the caller sees
// connectionLost when it awaits the task. The other playback commands work the same way.
QCoro::Task<void> LanCastBackend::play() {
    auto session = requireSession();
    co_await command(session, [](beamlane::CastSession& s) { return s.play(); });
}

QCoro::Task<void> LanCastBackend::pause() {
    auto session = requireSession();
    co_await command(session, [](beamlane::CastSession& s) { return s.pause(); });
}

QCoro::Task<void> LanCastBackend::stop() {
    auto session = requireSession();
    co_await command(session, [](beamlane::CastSession& s) { return s.stop(); });
}

QCoro::Task<void> LanCastBackend::seek(microseconds position) {
    // The cast drops the fraction of a millisecond: 1500900 microseconds become 1500 ms.
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(position);
    auto session = requireSession();
    auto seekTo = [at](beamlane::CastSession& s) { return s.seek(at); };
    co_await command(session, seekTo);
}

QCoro::Task<void> LanCastBackend::selectSubtitle(std::optional<CastSubtitleTrack> track) {
    std::optional<beamlane::CastSubtitle> subtitle;
    // Without a track, the empty optional is still passed to setSubtitle, so the session hears
    // about the choice either way.
    if (track) subtitle = beamlane::CastSubtitle{track->url, track->label, track->language};
    auto session = requireSession();
    auto choose = [subtitle](beamlane::CastSession& s) { return s.setSubtitle(subtitle); };
    co_await command(session, choose);
}

// Asks no receiver; the answer is empty for any device.
QCoro::Task<std::optional<QString>> LanCastBackend::probeReceiverContentUrl(CastDevice) { co_return std::nullopt; }

// Subscriptions go first, as in disconnect, so closing the session is not reported as a failure.
// Unlike disconnect, this does not wait: the service's asynchronous dispose is handed to
// spawnGuarded and may still be running on return.
void LanCastBackend::dispose() {
    cancelSessionSubscriptions();
    if (auto session = std::exchange(session_, nullptr)) session->dispose();
    device_.reset();
    spawnGuarded(QStringLiteral("LAN cast service dispose"), service_->dispose());
}

}  // namespace tavro
