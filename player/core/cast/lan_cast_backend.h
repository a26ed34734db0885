#pragma once

// Chromecasts and DLNA renderers on the local network as a CastBackend: the
// casting package's CastService, its sessions and devices, mapped to the
// application's records, playback states and failure kinds.
#include "player/core/cast/cast_routes.h"

#include "packages/beamlane/src/core/cast_service.h"
#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"

#include <QHash>

#include <memory>
#include <optional>

namespace tavro {

// IPv4 10/8, 172.16/12, 192.168/16, 169.254/16; IPv6 fe80::/10, fc00::/7.
bool isPrivateOrLinkLocal(const QHostAddress& address);

class LanCastBackend final : public CastBackend {
    Q_OBJECT
public:
    using SessionFactory = beamlane::CastService::SessionFactory;

    // The discovery providers in order (Chromecast, then DLNA); `sessions`
    // defaults to the package's sessions by protocol (AirPlay refused).
    explicit LanCastBackend(QList<beamlane::DeviceDiscoveryProvider*> providers, SessionFactory sessions = {},
                            QObject* parent = nullptr);
    ~LanCastBackend() override;

    std::shared_ptr<CastDiscoveryRun> startDiscovery(CastCapabilities capabilities) override;
    void stopDiscovery() override;
    QCoro::Task<void> connect(CastDevice device) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> loadMedia(CastMediaRequest request) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(std::chrono::microseconds position) override;
    QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack> track) override;
    // This backend cannot tell what a receiver plays: always none.
    QCoro::Task<std::optional<QString>> probeReceiverContentUrl(CastDevice device) override;
    std::optional<CastDevice> connectedDevice() const override { return device_; }
    void dispose() override;

    // Reports a failure of a discovery provider (mDNS browsing) as a failure kind.
    void reportDiscoveryFailure(std::exception_ptr error);

    static CastDevice toAppDevice(const beamlane::CastDevice& device);
    static CastPlaybackState toPlaybackState(beamlane::SessionState state);
    static CastFailureKind failureKindOf(std::exception_ptr error);
    // A playback command's failure for the cast controls: a receiver that did
    // not answer at all (refused, reset, timed out) is a lost connection; a
    // renderer's UPnP error is told by what its code means (the code itself
    // only logged); a command the session kept from a receiver that plays
    // nothing is `notPlaying`; any other failure keeps its text as `unknown`.
    static CastBackendException commandFailure(std::exception_ptr error);
    // A connect's failure for the cast controls: a receiver that refused,
    // stayed silent, sent what is not its protocol or went away is told in
    // the cast's words (the socket's own text only logged); no route to a
    // host stays the operating system's.
    static CastBackendException connectFailure(std::exception_ptr error, const QHostAddress& address);
    static CastBackendException rendererRefusal(const beamlane::DlnaSoapFault& fault);
    // The receiver has nothing loaded (its media ran out, it was stopped).
    static CastBackendException nothingPlays();

private:
    std::shared_ptr<beamlane::CastSession> requireSession() const;
    void listen();
    void cancelSessionSubscriptions();

    beamlane::CastService* service_;
    std::shared_ptr<beamlane::CastSession> session_;
    // The session of a connect under way, which `disconnect` ends.
    std::weak_ptr<beamlane::CastSession> connecting_;
    std::optional<CastDevice> device_;
    QHash<QString, beamlane::CastDevice> seen_;
    std::vector<QMetaObject::Connection> sessionSubscriptions_;
    std::weak_ptr<CastDiscoveryRun> run_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavro
