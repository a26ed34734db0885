/*
 * Turns the events of an mDNS browse into lists of cast receivers, sent out by signal. A start
 * ends what was running, takes a new run number and spawns a coroutine that opens a session,
 * connects its signals and starts it. Resolved and lost services change two maps, and a change
 * sends the whole list again. Since opening and stopping take time, late work is told apart by the
 * run number, the browsing flag and a shared alive flag that outlives the object.
 */
#include "player/core/cast/mdns_chromecast_discovery.h"

#include "player/core/cast/cast_session_manager_support.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

MdnsChromecastDiscovery::MdnsChromecastDiscovery(OpenSession openSession, QObject* parent)
    : DeviceDiscoveryProvider(parent),
      openSession_(openSession ? std::move(openSession)
                               : OpenSession([] { return openAvahiSession(QString::fromLatin1(kServiceType)); })) {}

// The alive flag falls first, so a browse still waiting for its session sees it before touching a
// member. The stop that follows emits discoveryEnded if a browse was on, so whatever its listeners
// write to must still exist here.
MdnsChromecastDiscovery::~MdnsChromecastDiscovery() {
    *alive_ = false;
    stopDiscovery();
}

std::optional<beamlane::CastDevice> MdnsChromecastDiscovery::deviceFrom(const MdnsService& service) {
    // This check also guards the calls to first() below, which need a non-empty list.
    if (service.addresses.isEmpty() || service.port <= 0) return std::nullopt;
    const QMap<QString, QString>& txt = service.txt;
    beamlane::CastDevice device;
    const QString friendly = txt.value(QStringLiteral("fn"));
    device.name = !friendly.isEmpty()       ? friendly
                  : !service.name.isEmpty() ? service.name
                                            : QStringLiteral("Chromecast");
    const QString id = txt.value(QStringLiteral("id"));
    device.id = !id.isEmpty() ? id : service.addresses.first() + u':' + QString::number(service.port);
    device.address = QHostAddress(service.addresses.first());
    device.port = service.port;
    device.protocol = beamlane::CastProtocol::chromecast;
    device.metadata = txt;
    return device;
}

void MdnsChromecastDiscovery::startDiscovery() {
    stopDiscovery();
    const quint64 run = ++run_;
    // Set before browse is called, because a QCoro task runs at once up to its first wait and may
    // already test this flag.
    browsing_ = true;
    spawnGuarded(QStringLiteral("Chromecast discovery"), browse(run));
}

QCoro::Task<void> MdnsChromecastDiscovery::browse(quint64 run) {
    // The coroutine holds its own share of the flag, so it can be read after the discovery is
    // deleted.
    const std::shared_ptr<bool> alive = alive_;
    std::unique_ptr<MdnsBrowseSession> session;
    // A session that a newer start replaced while it opened is stopped here.
    auto stopOrphan = [](std::unique_ptr<MdnsBrowseSession> orphan) -> QCoro::Task<void> {
        try {
            co_await orphan->stop();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[MdnsChromecastDiscovery] Ignoring stop error for orphaned discovery: ") +
                    QString::fromUtf8(e.what()));
        }
    };
    try {
        session = co_await openSession_();
        // The alive flag is tested first, as the other two are members. A restart changes run_,
        // while a plain stop leaves it and only clears browsing_, so both tests are needed.
        if (!*alive || run != run_ || !browsing_) {
            co_await stopOrphan(std::move(session));
            co_return;
        }
        MdnsBrowseSession* browser = session.get();
        session_ = std::move(session);
        // The signals are connected before start() so that nothing the session emits while
        // starting is missed.
        subscriptions_.push_back(QObject::connect(browser, &MdnsBrowseSession::found, this,
                                                  [this, run, browser](const QString& name) {
                                                      if (run == run_ && session_.get() == browser) browser->resolve(name);
                                                  }));
        subscriptions_.push_back(QObject::connect(browser, &MdnsBrowseSession::resolved, this,
                                                  [this, run](const MdnsService& s) { onResolved(run, s); }));
        subscriptions_.push_back(QObject::connect(browser, &MdnsBrowseSession::lost, this,
                                                  [this, run](const QString& name) { onLost(run, name); }));
        subscriptions_.push_back(QObject::connect(browser, &MdnsBrowseSession::failed, this,
                                                  [this, run](const QString& error) {
                                                      if (run == run_) fail(error);
                                                  }));
        co_await browser->start();
    } catch (const std::exception& e) {
        // An error from a replaced run is dropped, so it can't be taken for a failure of the newer
        // one.
        if (*alive && run == run_) fail(QString::fromUtf8(e.what()));
    }
}

void MdnsChromecastDiscovery::fail(const QString& detail) {
    logLine(QStringLiteral("[MdnsChromecastDiscovery] Discovery failed: ") + detail);
    const auto error = std::make_exception_ptr(beamlane::DiscoveryException(QStringLiteral("Chromecast discovery was refused"), detail));
    if (browsing_) Q_EMIT discoveryError(QStringLiteral("Chromecast discovery was refused: ") + detail);
    Q_EMIT refused(error);
}

void MdnsChromecastDiscovery::onResolved(quint64 run, const MdnsService& service) {
    if (run != run_ || !browsing_) return;
    const std::optional<beamlane::CastDevice> device = deviceFrom(service);
    if (!device) return;
    // A lost event carries only the service name, so this map leads from the name back to the id
    // under which the device is kept.
    idByService_[service.name] = device->id;
    devices_[device->id] = *device;
    emitList();
}

void MdnsChromecastDiscovery::onLost(quint64 run, const QString& name) {
    if (run != run_ || !browsing_) return;
    const auto it = idByService_.find(name);
    // A service that never resolved has no entry, and losing it sends no list.
    if (it == idByService_.end()) return;
    const bool removed = devices_.erase(it->second) > 0;
    idByService_.erase(it);
    if (removed) emitList();
}

void MdnsChromecastDiscovery::emitList() {
    QList<beamlane::CastDevice> list;
    for (const auto& [id, device] : devices_) list << device;
    Q_EMIT devicesFound(list);
}

void MdnsChromecastDiscovery::stopDiscovery() {
    for (const QMetaObject::Connection& c : subscriptions_) QObject::disconnect(c);
    subscriptions_.clear();
    // Moving the session out leaves session_ null, so a second stop finds nothing to end. The
    // session then lives in the stop coroutine's parameter until its stop() is done, even if this
    // object is gone by then.
    if (std::unique_ptr<MdnsBrowseSession> session = std::move(session_)) {
        auto stop = [](std::unique_ptr<MdnsBrowseSession> s) -> QCoro::Task<void> {
            try {
                co_await s->stop();
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[MdnsChromecastDiscovery] Ignoring stop error: ") + QString::fromUtf8(e.what()));
            }
        };
        spawnGuarded(QStringLiteral("Chromecast discovery stop"), stop(std::move(session)));
    }
    devices_.clear();
    idByService_.clear();
    const bool wasBrowsing = browsing_;
    // Cleared before the signal, so a slot that calls stopDiscovery again doesn't cause a second
    // discoveryEnded.
    browsing_ = false;
    if (wasBrowsing) Q_EMIT discoveryEnded();
}

void MdnsChromecastDiscovery::dispose() { stopDiscovery(); }

}  // namespace tavro
