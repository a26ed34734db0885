#pragma once

// The local streaming proxy as its users see it: targets held per owner, the
// base URL of a target, LAN access for receivers, and the heal events of its
// listener. LocalProxyService implements it; a build without the peer link
// answers none.
#include "player/core/p2p/proxy_heal.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// Who holds proxy targets: released together by release(owner).
using ProxyOwner = const void*;

class MediaProxy : public QObject {
    Q_OBJECT
public:
    // Holds `target` for `owner` with the peer and auth token; completes when
    // a listener is bound. A target that does not match "^[A-Za-z0-9_-]+$"
    // fails with std::invalid_argument "must match [A-Za-z0-9_-]+".
    virtual QCoro::Task<void> start(ProxyOwner owner, QString target, QString peer,
                                    std::optional<QString> authToken) = 0;
    // Drops one target the owner holds.
    virtual void stop(ProxyOwner owner, const QString& target) {
        Q_UNUSED(owner);
        Q_UNUSED(target);
    }
    // Drops every target the owner holds.
    virtual QCoro::Task<void> release(ProxyOwner owner) = 0;
    // Serves the local network too (behind a path token) or loopback only;
    // either switch moves the listener to a new port.
    virtual QCoro::Task<void> setLanAccess(bool on) {
        Q_UNUSED(on);
        co_return;
    }
    // "http://<lan host>:<port>/g/<token>" while LAN access is on.
    virtual std::optional<QString> lanBaseUrl() const { return std::nullopt; }
    // "<base>/t/<target>"; fails with std::logic_error "LocalProxyService is
    // not started" without a listener.
    virtual QString targetBaseUrl(const QString& target) const = 0;

    // Re-binds the listener when it was lost; one heal at a time. May fail.
    virtual QCoro::Task<ProxyHeal> healListener() { co_return ProxyHeal::healthy; }

    QString buildDirectStreamUrl(const QString& fileId, const QString& target) const;
    QString buildHlsUrl(const QString& sessionId, const QString& target) const;

Q_SIGNALS:
    // Only reboundSamePort and reboundNewPort are sent.
    void heals(tavro::ProxyHeal heal);
};

extern const Provider<std::shared_ptr<MediaProxy>> mediaProxyProvider;

}  // namespace tavro
