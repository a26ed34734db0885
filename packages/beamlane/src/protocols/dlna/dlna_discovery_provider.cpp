/*
 * Searches the local network for renderers for a limited time and reports them as a growing list.
 * An answer travels from a socket's readyRead through handleResponse, which filters it, to
 * fetchDevice, which loads the description and queues devicesFound with the whole list. Every
 * start takes a new run number, and a coroutine compares its own with run_ after a wait to see
 * whether it was stopped or superseded. The weak pointer to alive_ tells it whether the provider
 * still exists, and has to be checked before any member is touched.
 */
#include "packages/beamlane/src/protocols/dlna/dlna_discovery_provider.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/protocols/dlna/ssdp_discovery.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <netinet/in.h>
#include <sys/socket.h>

namespace beamlane {

namespace {

QString reasonOf(std::exception_ptr error) { return tavro::describeException(error); }

}  // namespace

DlnaDiscoveryProvider::DlnaDiscoveryProvider(Hooks hooks, tavro::TimerFactory& timers, QObject* parent)
    : DeviceDiscoveryProvider(parent), hooks_(std::move(hooks)), timers_(timers) {
    // Each hook left empty gets its default, so the rest of the class calls hooks without checking
    // them, and a caller may replace just one.
    if (!hooks_.bind) hooks_.bind = &DlnaDiscoveryProvider::defaultBind;
    if (!hooks_.fetch) hooks_.fetch = &DlnaDiscoveryProvider::defaultHttpFetch;
    if (!hooks_.addresses) hooks_.addresses = &DlnaDiscoveryProvider::ipv4InterfaceAddresses;
}

DlnaDiscoveryProvider::~DlnaDiscoveryProvider() { closeSockets(); }

QList<QHostAddress> DlnaDiscoveryProvider::ipv4InterfaceAddresses() {
    QList<QHostAddress> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
            out << ip;
        }
    }
    // The list is never empty: with the wildcard address the system picks the interface, and
    // configure skips the pinning.
    if (out.isEmpty()) out << QHostAddress(QHostAddress::AnyIPv4);
    return out;
}

QCoro::Task<std::unique_ptr<QUdpSocket>> DlnaDiscoveryProvider::defaultBind(QHostAddress address) {
    auto socket = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose a free port. Renderers answer an M-SEARCH to the port it came
    // from, so no fixed port is needed.
    if (!socket->bind(address, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        throw std::runtime_error(socket->errorString().toStdString());
    // This limits unicast datagrams; the multicast limit is a separate option, set in configure.
    const int ttl = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    co_return socket;
}

QCoro::Task<QString> DlnaDiscoveryProvider::defaultHttpFetch(QUrl url) {
    tavro::HttpClient client;
    tavro::HttpClientRequest request;
    request.url = url;
    request.timeout = kFetchLimit;
    request.maxBodyBytes = kMaxDescriptionBytes;
    // A redirect could lead anywhere; the description comes from the renderer.
    request.maxRedirects = 0;
    const tavro::HttpClientResponse response = co_await client.send(std::move(request));
    co_return QString::fromUtf8(response.body);
}

void DlnaDiscoveryProvider::startDiscovery() {
    // Ends a run still open, which also queues its discoveryEnded, before the state is reset for
    // the new one.
    stopDiscovery();
    devices_.clear();
    streamOpen_ = true;
    fetchesThisRun_ = 0;
    // stopDiscovery raises the number only when a run was open, so it is raised here too.
    // Restarting open run 1 makes it 2 in the stop and 3 here.
    const quint64 run = ++run_;
    tavro::spawnGuarded(QStringLiteral("DLNA discovery"), doDiscovery(run));
}

void DlnaDiscoveryProvider::closeSockets() {
    for (auto& socket : sockets_) {
        // Disconnected first, so that closing or destroying the socket cannot call back into this
        // object.
        socket->disconnect(this);
        socket->close();
    }
    sockets_.clear();
}

void DlnaDiscoveryProvider::stopDiscovery() {
    resendTimer_.reset();
    windowTimer_.reset();
    closeSockets();
    // Only the first stop of a run gets in here, so repeated stops, or a stop after the window ran
    // out, queue no second discoveryEnded.
    if (streamOpen_) {
        streamOpen_ = false;
        // Makes binds and fetches still under way see that their run is over.
        ++run_;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT discoveryEnded(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<void> DlnaDiscoveryProvider::doDiscovery(quint64 run) {
    std::weak_ptr<int> alive = alive_;
    try {
        const QList<QHostAddress> addresses = hooks_.addresses();
        BEAMLANE_DEBUG() << "DLNA: binding" << addresses.size() << "UDP socket(s) for SSDP discovery";
        for (const QHostAddress& address : addresses) {
            std::unique_ptr<QUdpSocket> socket;
            try {
                socket = co_await hooks_.bind(address);
            } catch (...) {
                // One address that cannot be bound is skipped and the others are still tried; the
                // run fails only when no socket is left at the end.
                if (alive.expired()) co_return;
                BEAMLANE_DEBUG() << "DLNA: cannot bind" << address.toString() + ":" << reasonOf(std::current_exception());
                continue;
            }
            // Stopped or superseded while binding: this socket is not ours to keep.
            if (alive.expired() || run != run_) {
                if (socket) socket->close();
                co_return;
            }
            if (!socket) continue;
            configure(*socket, address);
            // The readyRead handler holds the raw pointer, which stays valid because moving the
            // unique_ptr does not move the socket.
            sockets_.push_back(std::move(socket));
        }
        if (sockets_.empty()) throw std::runtime_error("DLNA: no socket could be bound");
        sendSearch();
        // UDP may lose the query or an answer, so it is sent a second time 500 ms later. The 10
        // second window starts only here, after binding, so slow binds do not shorten it.
        resendTimer_ = timers_.singleShot(kResendAfter, [this] { sendSearch(); });
        windowTimer_ = timers_.singleShot(kWindow, [this] { stopDiscovery(); });
    } catch (...) {
        if (alive.expired() || run != run_) co_return;
        const QString error = reasonOf(std::current_exception());
        BEAMLANE_DEBUG() << "DLNA: discovery failed:" << error;
        // Queued before stopDiscovery queues discoveryEnded, so listeners hear the error first and
        // the end after it.
        QMetaObject::invokeMethod(this, [this, error] { Q_EMIT discoveryError(error); }, Qt::QueuedConnection);
        stopDiscovery();
    }
}

void DlnaDiscoveryProvider::configure(QUdpSocket& socket, const QHostAddress& address) {
    const int fd = int(socket.socketDescriptor());
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
    // Binding to an address does not choose the interface multicast leaves by; without the pin,
    // every socket could send through the same default one. The option wants network byte order,
    // hence htonl. A failure is only logged and the socket is still used.
    if (address != QHostAddress(QHostAddress::AnyIPv4)) {
        in_addr pinned{};
        pinned.s_addr = htonl(address.toIPv4Address());
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &pinned, sizeof pinned) != 0)
            BEAMLANE_DEBUG() << "DLNA: cannot pin multicast to" << address.toString() + ":" << qt_error_string(errno);
    }
    QUdpSocket* raw = &socket;
    QObject::connect(raw, &QUdpSocket::readyRead, this, [this, raw] {
        // One readyRead may stand for several datagrams, and Qt does not signal again while one is
        // left unread, so the queue is emptied here.
        while (raw->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = raw->receiveDatagram();
            if (!datagram.isValid()) break;
            handleResponse(QString::fromLatin1(datagram.data()), datagram.senderAddress());
        }
    });
}

void DlnaDiscoveryProvider::sendSearch() {
    const QByteArray request = SsdpMessage::mSearch(QString::fromLatin1(SsdpMessage::kMediaRenderer)).toLatin1();
    const QHostAddress group(QString::fromLatin1(SsdpMessage::kMulticastAddress));
    for (auto& socket : sockets_) {
        // A failed send is logged and the remaining sockets still send.
        if (socket->writeDatagram(request, group, SsdpMessage::kPort) < 0)
            BEAMLANE_DEBUG() << "DLNA: M-SEARCH send failed:" << socket->errorString();
    }
}

void DlnaDiscoveryProvider::handleResponse(const QString& datagram, const QHostAddress& sender) {
    const SsdpResponse response = SsdpMessage::parseResponse(datagram);
    // The UUID identifies the renderer, so answers to both searches, or through several sockets,
    // count as one device.
    const std::optional<QString> key = SsdpMessage::extractUuid(response.usn);
    if (!response.location || !key) return;
    // Only devices whose description was read are listed here. A second answer during the first
    // fetch starts another fetch, and fetchDevice then replaces the entry instead of adding one.
    for (const auto& entry : devices_) {
        if (entry.first == *key) return;
    }
    // The description is fetched only from the host that answered, and only
    // a bounded number of times a run: a LAN host cannot steer the app to any
    // URL or hold it with endless fetches.
    QHostAddress locationHost;
    const QUrl location(*response.location);
    // The LOCATION host must be an IP literal. The tolerant comparison also matches an IPv4 sender
    // that is reported in its IPv6-mapped form.
    if (!locationHost.setAddress(location.host()) || !locationHost.isEqual(sender, QHostAddress::TolerantConversion) ||
        (location.scheme() != QLatin1String("http") && location.scheme() != QLatin1String("https"))) {
        BEAMLANE_DEBUG() << "DLNA: ignoring" << *key << "whose LOCATION is not on the answering host" << sender.toString();
        return;
    }
    if (fetchesThisRun_ >= kMaxFetchesPerRun) {
        BEAMLANE_DEBUG() << "DLNA: ignoring" << *key << "(" + QString::number(kMaxFetchesPerRun) + " descriptions fetched in this run)";
        return;
    }
    // Counted before the outcome is known, so failed fetches use up the limit too: with 32
    // allowed, the 33rd is refused.
    ++fetchesThisRun_;
    BEAMLANE_DEBUG() << "DLNA: SSDP response from" << *key << ", fetching description at" << *response.location;
    tavro::spawnGuarded(QStringLiteral("DLNA description"), fetchDevice(run_, *key, *response.location));
}

// The strings are taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> DlnaDiscoveryProvider::fetchDevice(quint64 run, QString key, QString location) {
    std::weak_ptr<int> alive = alive_;
    try {
        const QUrl url(location);
        const QString xml = co_await hooks_.fetch(url);
        if (alive.expired()) co_return;
        DlnaDeviceDescription description = DlnaDeviceDescription::parse(xml, location);
        // Has to precede the check below, so that a renderer whose only AVTransport URL is on
        // another host is ignored as well.
        description.dropUrlsOffHost();
        if (!description.avTransportControlUrl) {
            // Nothing could start or stop a film on it: it is not offered.
            BEAMLANE_DEBUG() << "DLNA: ignoring" << key << "(no AVTransport control URL on its host)";
            co_return;
        }
        const CastDevice device = description.toCastDevice();
        BEAMLANE_DEBUG() << "DLNA: found device \"" + device.name + "\" at" << device.address.toString() + ":" +
                                                                                   QString::number(device.port);
        // Looked up after the wait, since another fetch for the same key may have finished
        // meanwhile.
        auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& e) { return e.first == key; });
        if (it != devices_.end()) {
            it->second = device;
        } else {
            devices_.append({key, device});
        }
        if (streamOpen_ && run == run_) {
            // Each signal carries all devices found so far, copied into the queued call so that
            // later changes to devices_ do not affect it.
            QList<CastDevice> list;
            for (const auto& entry : devices_) list << entry.second;
            QMetaObject::invokeMethod(this, [this, list] { Q_EMIT devicesFound(list); }, Qt::QueuedConnection);
        }
    } catch (...) {
        // A failed fetch or an unusable description costs only this device; the search goes on,
        // and a later answer from it can try again.
        if (alive.expired()) co_return;
        BEAMLANE_DEBUG() << "DLNA: failed to fetch description for" << key << "at" << location + ":"
                         << reasonOf(std::current_exception());
    }
}

}  // namespace beamlane
