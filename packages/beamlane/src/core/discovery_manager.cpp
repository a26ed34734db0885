/*
 * Runs several discovery providers for a limited time and publishes one merged device list. Each
 * provider delivers its complete list, which replaces its previous one in latest_; emitCombined()
 * then merges the lists, drops repeated ids and filtered devices, and posts the result. A run ends
 * through stopDiscovery(), whether called by the timer, by the owner or by the start of a newer
 * run.
 */
#include "packages/beamlane/src/core/discovery_manager.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include <QMetaObject>

namespace beamlane {

DiscoveryManager::DiscoveryManager(QList<DeviceDiscoveryProvider*> providers, tavro::TimerFactory& timers,
                                   LocalAddressFinder localAddress, QObject* parent)
    : QObject(parent),
      providers_(std::move(providers)),
      timers_(timers),
      localAddressFinder_(localAddress ? std::move(localAddress) : LocalAddressFinder([] {
          return NetworkUtils::getLocalIpAddress();
      })) {
    // Makes the manager the parent, so the providers are deleted with it.
    for (DeviceDiscoveryProvider* provider : providers_) provider->setParent(this);
}

DiscoveryManager::~DiscoveryManager() {
    // The handlers use members that are destroyed before the QObject base, so the connections are
    // cut while those members still exist.
    for (const auto& connection : subscriptions_) QObject::disconnect(connection);
}

void DiscoveryManager::startDiscovery(const QSet<CastProtocol>& protocols) {
    // If a run was active, its discoveryEnded is only posted here, so receivers can get it when
    // the new run has already begun.
    stopDiscovery();
    latest_.clear();
    running_ = true;
    const quint64 run = ++run_;

    // Found beside the run; devices delivered before it are not compared.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An empty result or an exception leaves the address from an earlier run in place.
            try {
                if (auto address = localAddressFinder_()) localAddress_ = *address;
            } catch (...) {
            }
        },
        Qt::QueuedConnection);

    QList<DeviceDiscoveryProvider*> matching;
    for (DeviceDiscoveryProvider* provider : providers_) {
        if (protocols.contains(provider->protocol())) matching.append(provider);
    }
    BEAMLANE_DEBUG() << "Discovery: starting with" << matching.size() << "provider(s), timeout=" << kRunLength.count()
                     << "s";

    for (int i = 0; i < matching.size(); ++i) {
        DeviceDiscoveryProvider* provider = matching[i];
        active_.append(provider);
        subscriptions_.append(QObject::connect(provider, &DeviceDiscoveryProvider::devicesFound, this,
                                               [this, i, run](const QList<CastDevice>& devices) {
                                                   // The captured number ties the handler to its run,
                                                   // so a list meant for an earlier run is ignored.
                                                   if (run != run_ || !running_) return;
                                                   auto it = std::find_if(latest_.begin(), latest_.end(),
                                                                          [i](const auto& e) { return e.first == i; });
                                                   // A later list replaces the old one in place, which
                                                   // keeps the order of first delivery. If provider 1
                                                   // delivers before provider 0, an id both report is
                                                   // taken from provider 1, even after provider 0
                                                   // updates its list.
                                                   if (it == latest_.end()) {
                                                       latest_.append({i, devices});
                                                   } else {
                                                       it->second = devices;
                                                   }
                                                   emitCombined();
                                               }));
        subscriptions_.append(
            QObject::connect(provider, &DeviceDiscoveryProvider::discoveryError, this, [provider](const QString& e) {
                BEAMLANE_DEBUG() << "Discovery: provider" << toString(provider->protocol()) << "error:" << e;
            }));
        // Called after the connections are made, so a provider that publishes inside this call is
        // already heard.
        provider->startDiscovery();
    }

    runTimer_ = timers_.singleShot(kRunLength, [this] { stopDiscovery(); });
    // running_ is already true here, so discoveryEnded is posted even though no provider was
    // started.
    if (matching.isEmpty()) stopDiscovery();
}

void DiscoveryManager::emitCombined() {
    QList<CastDevice> merged;
    QSet<QString> seen;
    for (const auto& [position, devices] : latest_) {
        for (const CastDevice& device : devices) {
            if (seen.contains(device.id)) continue;
            // Marked before the filter runs, so a filtered device also hides later entries with
            // the same id.
            seen.insert(device.id);
            if (shouldFilter(device)) continue;
            merged.append(device);
        }
    }
    if (!running_) return;
    QMetaObject::invokeMethod(this, [this, merged] { Q_EMIT devicesChanged(merged); }, Qt::QueuedConnection);
}

bool DiscoveryManager::shouldFilter(const CastDevice& device) const {
    if (localAddress_ && *localAddress_ == device.address.toString()) {
        BEAMLANE_DEBUG() << "Filtering self-device:" << device.name << "(" + device.address.toString() + ")";
        return true;
    }
    if (device.protocol == CastProtocol::airplay) {
        // Compared in lower case by substring, so "MacBookPro" matches "macbook". A device without
        // a model matches nothing and is kept.
        const QString model = device.metadata.value(QStringLiteral("model")).toLower();
        for (const char* computer : {"macbook", "imac", "macpro", "macmini", "mac"}) {
            if (model.contains(QLatin1String(computer))) {
                BEAMLANE_DEBUG() << "Filtering computer AirPlay receiver:" << device.name << "(" + model + ")";
                return true;
            }
        }
    }
    return false;
}

void DiscoveryManager::stopDiscovery() {
    runTimer_.reset();
    // Disconnected before the providers are stopped, so nothing they publish while stopping
    // reaches the manager.
    for (const auto& connection : subscriptions_) QObject::disconnect(connection);
    subscriptions_.clear();
    // Emptied before the loop, so a nested call finds no provider to stop a second time.
    const QList<DeviceDiscoveryProvider*> active = std::exchange(active_, {});
    for (DeviceDiscoveryProvider* provider : active) provider->stopDiscovery();
    if (running_) {
        running_ = false;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT discoveryEnded(); }, Qt::QueuedConnection);
    }
}

void DiscoveryManager::dispose() {
    stopDiscovery();
    for (DeviceDiscoveryProvider* provider : providers_) provider->dispose();
}

}  // namespace beamlane
