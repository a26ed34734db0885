#pragma once

// Finding receivers: the interface each discovery protocol implements, and the
// manager that runs several at once and merges what they find.
#include "packages/beamlane/src/core/cast_device.h"

#include "player/foundation/async/clock.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace beamlane {

// One discovery protocol. After startDiscovery() it publishes its complete
// current list (never a delta) with devicesFound, may publish errors, and
// publishes discoveryEnded when it stops.
class DeviceDiscoveryProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual CastProtocol protocol() const = 0;
    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    // Releases what the provider holds; called once by the manager's dispose.
    virtual void dispose() = 0;

Q_SIGNALS:
    void devicesFound(const QList<beamlane::CastDevice>& devices);
    void discoveryError(const QString& error);
    void discoveryEnded();
};

// Runs the matching providers for at most ten seconds at a time and publishes
// the merged list after every provider event: each id once, from the provider
// that delivered it first, without this computer itself and without computers
// that receive AirPlay.
class DiscoveryManager : public QObject {
    Q_OBJECT
public:
    using LocalAddressFinder = std::function<std::optional<QString>()>;
    static constexpr std::chrono::seconds kRunLength{10};

    // Takes ownership of the providers (their list is fixed from here on).
    // `localAddress` defaults to NetworkUtils::getLocalIpAddress().
    explicit DiscoveryManager(QList<DeviceDiscoveryProvider*> providers,
                              tavro::TimerFactory& timers = tavro::TimerFactory::system(),
                              LocalAddressFinder localAddress = {}, QObject* parent = nullptr);
    ~DiscoveryManager() override;

    // Ends any running run and starts one over the providers of `protocols`.
    // Ends at once, without any list, when none matches.
    void startDiscovery(const QSet<CastProtocol>& protocols);
    // Ends the current run; harmless when none runs.
    void stopDiscovery();
    // Ends the run and disposes every provider.
    void dispose();

    bool isRunning() const { return running_; }

Q_SIGNALS:
    // The complete merged list of the run so far.
    void devicesChanged(const QList<beamlane::CastDevice>& devices);
    // The run is over (time, stopDiscovery, a newer run, or nothing matched).
    void discoveryEnded();

private:
    void emitCombined();
    bool shouldFilter(const CastDevice& device) const;

    QList<DeviceDiscoveryProvider*> providers_;
    tavro::TimerFactory& timers_;
    LocalAddressFinder localAddressFinder_;
    QList<DeviceDiscoveryProvider*> active_;
    QList<QMetaObject::Connection> subscriptions_;
    // Position in the run's providers -> last list, kept in the order in
    // which the providers first delivered.
    QList<std::pair<int, QList<CastDevice>>> latest_;
    std::unique_ptr<tavro::Timer> runTimer_;
    std::optional<QString> localAddress_;
    bool running_ = false;
    quint64 run_ = 0;
};

}  // namespace beamlane
