#pragma once

// The casting package's entry: discovery over its manager, and one current
// session made by the owner's factory for each connection.
#include "packages/beamlane/src/core/cast_session.h"
#include "packages/beamlane/src/core/discovery_manager.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace beamlane {

class CastService : public QObject {
    Q_OBJECT
public:
    // May throw; the owner decides which protocols have sessions.
    using SessionFactory = std::function<std::shared_ptr<CastSession>(const CastDevice&)>;

    // Takes ownership of the manager.
    CastService(DiscoveryManager* manager, SessionFactory sessionFactory, QObject* parent = nullptr);

    DiscoveryManager& discovery() { return *manager_; }
    void startDiscovery(const QSet<CastProtocol>& protocols) { manager_->startDiscovery(protocols); }
    void stopDiscovery() { manager_->stopDiscovery(); }

    // Disconnects the current session (a failure is ignored), makes a new one
    // and completes with it once it is connected. When the new one fails, the
    // failure reaches the caller and the earlier session stays current.
    QCoro::Task<std::shared_ptr<CastSession>> connect(CastDevice device);
    std::shared_ptr<CastSession> currentSession() const { return current_; }

    // Disposes the manager, then disconnects and forgets the current session.
    QCoro::Task<void> dispose();

    // A session object shared with the owner; deleted on a later turn, so a
    // session is never destroyed inside its own handler.
    template <typename T, typename... Args>
    static std::shared_ptr<T> makeSession(Args&&... args) {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* s) { s->deleteLater(); });
    }

private:
    DiscoveryManager* manager_;
    SessionFactory sessionFactory_;
    std::shared_ptr<CastSession> current_;
};

}  // namespace beamlane
