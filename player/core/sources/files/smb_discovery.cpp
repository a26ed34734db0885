/*
 * Turns mDNS events into complete lists of SMB servers. browse() makes an MdnsSmbBrowse, whose
 * constructor spawns a coroutine that opens a session, connects its signals and starts it. A found
 * name is resolved, the answer goes through _serverFrom() into a table keyed by name, and a change
 * of the table emits the whole list again. The browse and the coroutine share one BrowseState,
 * because either may end first: the destructor sets `cancelled`, and the coroutine checks it after
 * its waits.
 */
#include "player/core/sources/files/smb_discovery.h"

#include "player/core/sources/files/smb_addresses.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace tavro {

namespace {

// The link-local block fe80::/10 fixes the first ten bits, so it runs from fe80 to febf and the
// third digit is 8, 9, a or b. An address with a zone, such as "fe80::1%en0", counts as link-local
// whatever its prefix. "fd00::20" does not.
bool isLinkLocalIpv6(const QString& address) {
    const QString lower = address.toLower();
    return lower.startsWith(QStringLiteral("fe8")) || lower.startsWith(QStringLiteral("fe9")) ||
           lower.startsWith(QStringLiteral("fea")) || lower.startsWith(QStringLiteral("feb")) || lower.contains(u'%');
}

bool isDottedQuad(const QString& address) {
    static const QRegularExpression quad(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
    return quad.match(address).hasMatch();
}

// At most one dot goes: "nas.local." becomes "nas.local", while "nas.." keeps a dot.
QString withoutTrailingDot(QString name) {
    if (name.endsWith(u'.')) name.chop(1);
    return name;
}

// (sorted addresses joined by one blank, port): one server advertised under
// two names at the same place is listed once.
QString endpointOf(const MdnsService& service, const DiscoveredSmbServer& server) {
    QStringList addresses;
    for (const QString& raw : service.addresses) {
        const QString address = raw.trimmed();
        if (!address.isEmpty() && !addresses.contains(address)) addresses << address;
    }
    // A service that was listed by its host name alone has no addresses here, so the host name
    // takes their place in the key.
    if (addresses.isEmpty()) addresses = server.addresses();
    addresses.sort();
    return addresses.join(u' ') + u'|' + QString::number(server.port);
}

// The state of one browse, shared with the coroutine that opens its session.
struct BrowseState {
    bool cancelled = false;
    std::unique_ptr<MdnsBrowseSession> session;
    // Kept so that the destructor can cut the signals before it stops the session.
    QMetaObject::Connection found, resolved, lost, failed;
    std::map<QString, std::pair<QString, DiscoveredSmbServer>> table;  // name -> (endpoint, server)
};

class MdnsSmbBrowse : public SmbBrowse {
public:
    explicit MdnsSmbBrowse(MdnsSmbDiscovery::OpenSession open) : state_(std::make_shared<BrowseState>()) {
        spawnGuarded(QStringLiteral("mDNS browse"), [open = std::move(open), state = state_,
                                                     self = QPointer<MdnsSmbBrowse>(this)]() -> QCoro::Task<void> {
            // run() is static and takes its arguments by value, so its frame holds its own share
            // of the state and never relies on a living browse.
            co_await run(open, state, self);
        });
    }

    ~MdnsSmbBrowse() override {
        // The flag comes first, so a coroutine still waiting in run() sees it when it resumes. The
        // signals are cut next, so nothing the session reports while stopping reaches this object.
        // The session is null if it is still being opened, and run() then stops it.
        state_->cancelled = true;
        disconnectSession(*state_);
        stopSession(std::move(state_->session));
    }

private:
    static void disconnectSession(BrowseState& state) {
        QObject::disconnect(state.found);
        QObject::disconnect(state.resolved);
        QObject::disconnect(state.lost);
        QObject::disconnect(state.failed);
    }

    // Stopping is asynchronous and a destructor cannot wait for it, so a spawned task takes over
    // the session. Errors are only logged, since the browse that could report them is going away.
    static void stopSession(std::unique_ptr<MdnsBrowseSession> session) {
        if (!session) return;
        std::shared_ptr<MdnsBrowseSession> owned(std::move(session));
        spawnGuarded(QStringLiteral("mDNS stop"), [owned]() -> QCoro::Task<void> {
            try {
                co_await owned->stop();
            } catch (...) {
                qInfo().noquote() << QStringLiteral("[MdnsSmbDiscovery] Ignoring stop error: ") +
                                         describeException(std::current_exception());
            }
        });
    }

    static QCoro::Task<void> run(MdnsSmbDiscovery::OpenSession open, std::shared_ptr<BrowseState> state,
                                 QPointer<MdnsSmbBrowse> self) {
        // Browsing starts once the caller holds the browse and listens to it.
        NextTurn listened;
        co_await listened;
        // The browse may have been destroyed during that turn, and then no session is opened at
        // all.
        if (state->cancelled || !self) co_return;
        try {
            std::unique_ptr<MdnsBrowseSession> session = co_await open();
            // Destroyed while opening: the destructor found no session to stop, so it is stopped
            // here, before any signal is connected.
            if (state->cancelled || !self) {
                stopSession(std::move(session));
                co_return;
            }
            state->session = std::move(session);
            MdnsBrowseSession* raw = state->session.get();
            MdnsSmbBrowse* browse = self.data();
            // The signals are connected before start(), so that events reported during the start
            // are not lost.
            state->found = QObject::connect(raw, &MdnsBrowseSession::found, browse, [raw](const QString& name) {
                // resolve() may throw. Caught here, the error costs only this one name and does
                // not travel back through the signal into the session that emitted it.
                try {
                    raw->resolve(name);
                } catch (...) {
                    qInfo().noquote() << QStringLiteral("[MdnsSmbDiscovery] Could not resolve ") + name +
                                             QStringLiteral(": ") + describeException(std::current_exception());
                }
            });
            state->resolved = QObject::connect(raw, &MdnsBrowseSession::resolved, browse,
                                               [browse](const MdnsService& service) { browse->onResolved(service); });
            state->lost = QObject::connect(raw, &MdnsBrowseSession::lost, browse,
                                           [browse](const QString& name) { browse->onLost(name); });
            state->failed = QObject::connect(raw, &MdnsBrowseSession::failed, browse,
                                             [browse](const QString& error) { browse->onFailure(error); });
            co_await raw->start();
            if (state->cancelled) co_return;  // the destructor stopped the session
        } catch (...) {
            // Errors of open() and start() both end here and give an empty list, unless the browse
            // is already gone.
            if (!state->cancelled && self) self->onFailure(describeException(std::current_exception()));
        }
    }

    void onResolved(const MdnsService& service) {
        const auto server = MdnsSmbDiscovery::_serverFrom(service);
        if (!server) return;  // no usable host: an earlier entry stays
        // A later answer for the same name replaces the whole entry, so a service whose addresses
        // arrive one by one is listed with more of them each time.
        state_->table[service.name] = {endpointOf(service, *server), *server};
        emitSnapshot();
    }

    void onLost(const QString& name) {
        // A name that was found but never got a usable answer is not in the table, so losing it
        // sends no list.
        if (state_->table.erase(name) > 0) emitSnapshot();
    }

    // Only the table is emptied. The session and its connections stay, so a service resolved later
    // is listed again.
    void onFailure(const QString& error) {
        qInfo().noquote() << QStringLiteral("[MdnsSmbDiscovery] Discovery failed: ") + error;
        state_->table.clear();
        emitSnapshot();
    }

    void emitSnapshot() {
        if (state_->cancelled) return;
        // The table is keyed by name, so it is already sorted by name.
        QList<DiscoveredSmbServer> servers;
        QStringList endpoints;
        for (const auto& [name, entry] : state_->table) {
            // The first name in sort order stands for the endpoint. The others stay in the table,
            // and one of them takes over when that name is lost.
            if (endpoints.contains(entry.first)) continue;
            endpoints << entry.first;
            servers << entry.second;
        }
        Q_EMIT serversChanged(servers);
    }

    std::shared_ptr<BrowseState> state_;
};

}  // namespace

QString DiscoveredSmbServer::toString() const {
    return QStringLiteral("DiscoveredSmbServer(") + name + QStringLiteral(", ") + host + u':' + QString::number(port) +
           u')';
}

MdnsSmbDiscovery::MdnsSmbDiscovery(OpenSession openSession)
    : openSession_(openSession ? std::move(openSession) : OpenSession([] { return openAvahiSession(QStringLiteral("_smb._tcp")); })) {}

std::unique_ptr<SmbBrowse> MdnsSmbDiscovery::browse() {
    return std::make_unique<MdnsSmbBrowse>(openSession_);
}

QStringList MdnsSmbDiscovery::_connectHosts(const MdnsService& service) {
    QStringList hosts;
    auto add = [&hosts](const QString& host) {
        if (!hosts.contains(host) && isUsableSmbHost(host)) hosts << host;
    };
    for (const QString& raw : service.addresses)
        if (isDottedQuad(raw.trimmed())) add(raw.trimmed());
    for (const QString& raw : service.addresses) {
        const QString address = raw.trimmed();
        if (address.contains(u':') && !isLinkLocalIpv6(address)) add(address);
    }
    // The host name is used only when no address qualified. It keeps its case here, unlike the
    // `hostname` that _serverFrom() fills in.
    if (hosts.isEmpty() && !service.hostname.isEmpty()) {
        const QString name = withoutTrailingDot(service.hostname);
        if (isUsableSmbHost(name)) hosts << name;
    }
    return hosts;
}

std::optional<DiscoveredSmbServer> MdnsSmbDiscovery::_serverFrom(const MdnsService& service) {
    QStringList hosts = _connectHosts(service);
    if (hosts.isEmpty()) return std::nullopt;
    DiscoveredSmbServer server;
    server.name = service.name;
    server.host = hosts.takeFirst();
    server.otherHosts = hosts;
    server.port = service.port;
    const QString hostname = withoutTrailingDot(service.hostname.trimmed().toLower());
    if (!hostname.isEmpty()) server.hostname = hostname;
    return server;
}

const Provider<std::shared_ptr<SmbDiscovery>> smbDiscoveryProvider{
    "smbDiscoveryProvider", [](Ref) { return std::static_pointer_cast<SmbDiscovery>(std::make_shared<MdnsSmbDiscovery>()); }};

}  // namespace tavro
