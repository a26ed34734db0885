#pragma once

// Finding SMB servers on the local network: MdnsSmbDiscovery browses the
// mDNS service type "_smb._tcp" and turns each resolved service into a
// DiscoveredSmbServer with its usable addresses, IPv4 first. The mDNS session
// it opens is replaceable, so tests script its events.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

struct DiscoveredSmbServer {
    QString name;                     // the advertised service name
    std::optional<QString> hostname;  // trimmed, lower case, one trailing "." removed
    QString host;                     // the first usable host
    int port = 445;
    QStringList otherHosts;

    // `host`, then `otherHosts`.
    QStringList addresses() const { return QStringList{host} + otherHosts; }
    QString toString() const;

    friend bool operator==(const DiscoveredSmbServer&, const DiscoveredSmbServer&) = default;
};

// One running browse. It starts when made and stops when destroyed. Each
// list is the complete current set, sorted by name; a failure shows as an
// empty list, never as an error.
class SmbBrowse : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void serversChanged(const QList<tavro::DiscoveredSmbServer>& servers);
    // The browse ended on its own (no more lists will come).
    void finished();
};

class SmbDiscovery {
public:
    virtual ~SmbDiscovery() = default;
    virtual std::unique_ptr<SmbBrowse> browse() = 0;
};

// One resolved mDNS service.
struct MdnsService {
    QString name;
    int port = 0;
    QString hostname;
    QStringList addresses;  // as advertised
    // The TXT attributes, text to text (an attribute without a value maps to "").
    QMap<QString, QString> txt;
};

// One opened mDNS browser for one service type.
class MdnsBrowseSession : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    // Asks for the addresses of a found service; resolved() answers.
    virtual void resolve(const QString& name) = 0;

Q_SIGNALS:
    void found(const QString& name);
    void resolved(const tavro::MdnsService& service);
    void lost(const QString& name);
    void failed(const QString& error);
};

class MdnsSmbDiscovery : public SmbDiscovery {
public:
    using OpenSession = std::function<QCoro::Task<std::unique_ptr<MdnsBrowseSession>>()>;

    // Without a function, sessions of the system's mDNS daemon.
    explicit MdnsSmbDiscovery(OpenSession openSession = {});

    std::unique_ptr<SmbBrowse> browse() override;

    // The usable hosts of a resolved service: dotted IPv4 addresses, then
    // IPv6 addresses that are not link-local, in the advertised order,
    // without repeats or hosts that cannot enter an address; else the host
    // name without one trailing ".". Exposed for tests.
    static QStringList _connectHosts(const MdnsService& service);
    static std::optional<DiscoveredSmbServer> _serverFrom(const MdnsService& service);

private:
    OpenSession openSession_;
};

// A session of the system's mDNS daemon (avahi) browsing `serviceType`.
QCoro::Task<std::unique_ptr<MdnsBrowseSession>> openAvahiSession(QString serviceType = QStringLiteral("_smb._tcp"));

// The SMB discovery of the application.
extern const Provider<std::shared_ptr<SmbDiscovery>> smbDiscoveryProvider;

}  // namespace tavro
