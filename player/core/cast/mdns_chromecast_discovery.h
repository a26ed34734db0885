#pragma once

// Chromecast receivers on the local network: a browse of the mDNS service
// type "_googlecast._tcp" over the system's mDNS daemon, as a discovery
// provider of the casting package. Each resolved service becomes a receiver
// (name from TXT "fn", id from TXT "id", the TXT attributes as metadata). A
// browse that cannot run is reported as the package's DiscoveryException,
// which the LAN backend tells the user as a refused discovery.
#include "packages/beamlane/src/core/discovery_manager.h"
#include "player/core/sources/files/smb_discovery.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

class MdnsChromecastDiscovery final : public beamlane::DeviceDiscoveryProvider {
    Q_OBJECT
public:
    static constexpr const char* kServiceType = "_googlecast._tcp";
    using OpenSession = std::function<QCoro::Task<std::unique_ptr<MdnsBrowseSession>>()>;

    // Without a function, sessions of the system's mDNS daemon.
    explicit MdnsChromecastDiscovery(OpenSession openSession = {}, QObject* parent = nullptr);
    ~MdnsChromecastDiscovery() override;

    beamlane::CastProtocol protocol() const override { return beamlane::CastProtocol::chromecast; }
    // Stops a running browse and starts a new one in the background.
    void startDiscovery() override;
    void stopDiscovery() override;
    void dispose() override;

    // A receiver from a resolved service; none without an address or a port.
    static std::optional<beamlane::CastDevice> deviceFrom(const MdnsService& service);

Q_SIGNALS:
    // The browse was refused or failed (a beamlane::DiscoveryException).
    void refused(std::exception_ptr error);

private:
    QCoro::Task<void> browse(quint64 run);
    void onResolved(quint64 run, const MdnsService& service);
    void onLost(quint64 run, const QString& name);
    void emitList();
    void fail(const QString& detail);

    OpenSession openSession_;
    std::unique_ptr<MdnsBrowseSession> session_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::map<QString, beamlane::CastDevice> devices_;
    std::map<QString, QString> idByService_;
    quint64 run_ = 0;
    bool browsing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
