#pragma once

// Finding UPnP media renderers: an SSDP M-SEARCH from every usable IPv4
// address, and the device description of each renderer that answers.
#include "packages/beamlane/src/core/discovery_manager.h"
#include "packages/beamlane/src/protocols/dlna/dlna_device.h"

#include "player/foundation/async/clock.h"

#include <QHostAddress>
#include <QMap>
#include <QUdpSocket>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace beamlane {

class DlnaDiscoveryProvider : public DeviceDiscoveryProvider {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResendAfter{500};
    static constexpr std::chrono::seconds kWindow{10};
    // Description fetches are held to the answering host and bounded.
    static constexpr std::chrono::seconds kFetchLimit{5};
    static constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
    static constexpr int kMaxFetchesPerRun = 32;

    struct Hooks {
        // A socket bound to the address and port 0; throws with the reason.
        std::function<QCoro::Task<std::unique_ptr<QUdpSocket>>(QHostAddress)> bind;
        // The body of a description URL as text.
        std::function<QCoro::Task<QString>(QUrl)> fetch;
        // The addresses to search from.
        std::function<QList<QHostAddress>()> addresses;
    };

    explicit DlnaDiscoveryProvider(Hooks hooks = {}, tavro::TimerFactory& timers = tavro::TimerFactory::system(),
                                   QObject* parent = nullptr);
    ~DlnaDiscoveryProvider() override;

    CastProtocol protocol() const override { return CastProtocol::dlna; }
    void startDiscovery() override;
    void stopDiscovery() override;
    void dispose() override { stopDiscovery(); }

    // Every IPv4 address that is neither loopback nor link-local; 0.0.0.0
    // when none is left.
    static QList<QHostAddress> ipv4InterfaceAddresses();
    static QCoro::Task<std::unique_ptr<QUdpSocket>> defaultBind(QHostAddress address);
    static QCoro::Task<QString> defaultHttpFetch(QUrl url);

    // The datagram of one renderer's answer, as received from `sender`.
    void handleResponse(const QString& datagram, const QHostAddress& sender);

private:
    QCoro::Task<void> doDiscovery(quint64 run);
    void configure(QUdpSocket& socket, const QHostAddress& address);
    void sendSearch();
    void closeSockets();
    QCoro::Task<void> fetchDevice(quint64 run, QString key, QString location);

    Hooks hooks_;
    tavro::TimerFactory& timers_;
    std::vector<std::unique_ptr<QUdpSocket>> sockets_;
    QList<std::pair<QString, CastDevice>> devices_;
    bool streamOpen_ = false;
    quint64 run_ = 0;
    int fetchesThisRun_ = 0;
    std::unique_ptr<tavro::Timer> resendTimer_;
    std::unique_ptr<tavro::Timer> windowTimer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace beamlane
