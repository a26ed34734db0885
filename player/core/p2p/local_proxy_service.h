#pragma once

// The process-wide HTTP proxy through which media that only a peer serves is
// read by ordinary HTTP clients (the video engine, downloads, images and,
// with LAN access on, cast receivers): each request path carries a random
// access segment ("/g/<token>", drawn per proxy on loopback and anew for LAN
// access), names a registered target (a peer and its auth token) and a media
// route, and is forwarded over the peer link. The listener lives while an owner holds a target, heals
// itself, and announces a port change.
#include "player/core/p2p/media_proxy.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/range_spool.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_server.h"

#include <QHostAddress>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tavro {

struct RangeSpoolSettings {
    std::function<QString()> tempDir;
    DiskSpaceFunction diskSpace = &nativeDiskSpace;
    RangeSpoolPolicy policy;
    // Disk all spools of the proxy may hold at once, drawn a window at a
    // time; a direct-play request finding none left is passed through.
    qint64 budgetBytes = 268435456;  // 256 MiB: eight windows
};

class LocalProxyService final : public MediaProxy {
    Q_OBJECT
public:
    using LanAddress = std::function<std::optional<QString>()>;

    explicit LocalProxyService(std::shared_ptr<P2pService> p2p, RangeSpoolSettings spool = {},
                               LanAddress lanAddress = {});
    ~LocalProxyService() override;

    QCoro::Task<void> start(ProxyOwner owner, QString target, QString peer, std::optional<QString> authToken) override;
    void stop(ProxyOwner owner, const QString& target) override;
    QCoro::Task<void> release(ProxyOwner owner) override;
    // Drops every lease and closes the listener.
    QCoro::Task<void> shutdown();
    QCoro::Task<void> setLanAccess(bool on) override;
    std::optional<QString> lanBaseUrl() const override;
    QString targetBaseUrl(const QString& target) const override;
    QCoro::Task<ProxyHeal> healListener() override;

    bool isListening() const { return server_ != nullptr; }
    std::optional<quint16> port() const;
    int activeSourceCount() const { return int(activeSources_.size()); }

    // The first range of a "Range" header ("bytes=<start>-[<end>]"); numbers
    // that do not fit 64 bits count as absent.
    static std::pair<std::optional<quint64>, std::optional<quint64>> requestedRange(const QByteArray& header);

private:
    struct Target {
        QString peer;
        std::optional<QString> authToken;
        std::set<ProxyOwner> owners;
    };

    QCoro::Task<ProxyHeal> heal();
    QCoro::Task<ProxyHeal> healOnce();
    bool bind(const QHostAddress& address, quint16 port);
    void adopt(std::unique_ptr<HttpServer> server);
    QCoro::Task<void> closeServer();
    QCoro::Task<void> cancelActiveSources();
    QCoro::Task<void> drop(ProxyOwner owner, QStringList ids);
    QCoro::Task<void> tearDown();
    bool lanOn() const { return lanToken_ && lanHost_ && server_; }
    QString urlBase() const;

    QCoro::Task<void> handle(HttpResponderPtr responder);
    QCoro::Task<void> forwardRange(HttpResponderPtr responder, QString sessionId, QString path, Target target);
    QCoro::Task<void> forwardWhole(HttpResponderPtr responder, QString sessionId, QString path, Target target);
    QCoro::Task<std::shared_ptr<RangeSource>> openSource(std::shared_ptr<P2pRangeStream> stream, QString sessionId);
    // The size of the resource behind a byte-stream route, from the peer's
    // answer to its first byte; none when the peer does not tell.
    QCoro::Task<std::optional<quint64>> sizeOf(QString sessionId, QString path, Target target);
    bool hostAllowed(const HttpRequest& request) const;
    void answerError(const HttpResponderPtr& responder, int status, const QString& message) const;

    std::set<ProxyOwner> leases_;
    std::shared_ptr<P2pService> p2p_;
    RangeSpoolSettings spoolSettings_;
    LanAddress lanAddress_;
    std::unique_ptr<HttpServer> server_;
    std::map<QString, Target> targets_;
    // The access segment of loopback URLs, fixed for the proxy's life (a heal
    // on the same port keeps handed-out URLs valid); LAN access draws its own.
    const QString loopbackToken_;
    std::optional<QString> lanToken_;
    std::optional<QString> lanHost_;
    std::set<std::shared_ptr<RangeSource>> activeSources_;
    AsyncSemaphore spoolSlots_;
    quint64 generation_ = 0;
    std::optional<std::optional<QString>> spoolDirectory_;
    QHostAddress boundAddress_;
    quint16 boundPort_ = 0;
    // The listener is known to have ended: the heal in flight does not probe
    // it (a probe could still reach a socket on its way out).
    bool listenerClosed_ = false;
    SingleFlight<ProxyHeal> healing_{[this] { return heal(); }};
};

// The one proxy of the process, over the peer service; a new peer service
// makes a new proxy. Shut down with its container.
extern const Provider<std::shared_ptr<LocalProxyService>> localProxyServiceProvider;

}  // namespace tavro
