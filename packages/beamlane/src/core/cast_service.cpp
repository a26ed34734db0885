/*
 * Replaces one current session with another and ties the discovery manager's lifetime to the
 * service. connect() first waits for the previous session to disconnect, then has the factory make
 * a new one, and stores it only once it is connected.
 */
#include "packages/beamlane/src/core/cast_service.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include "player/foundation/async/spawn.h"

#include <QPointer>

namespace beamlane {

namespace {

// Waits for a session to disconnect; a failure is only written down.
QCoro::Task<void> disconnectQuietly(std::shared_ptr<CastSession> session, const char* onFailure) {
    std::exception_ptr failure;
    try {
        co_await session->disconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) BEAMLANE_DEBUG() << onFailure << tavro::describeException(failure);
}

}  // namespace

CastService::CastService(DiscoveryManager* manager, SessionFactory sessionFactory, QObject* parent)
    : QObject(parent), manager_(manager), sessionFactory_(std::move(sessionFactory)) {
    manager_->setParent(this);
}

QCoro::Task<std::shared_ptr<CastSession>> CastService::connect(CastDevice device) {
    // The service may be deleted while this coroutine is suspended. The pointer then reads null,
    // so it is checked after each wait before a member is used.
    QPointer<CastService> self(this);
    BEAMLANE_DEBUG() << "CastService: connecting to" << device.name << "(" + toString(device.protocol) + ")";
    if (std::shared_ptr<CastSession> previous = current_) {
        co_await disconnectQuietly(previous, "CastService: error disconnecting previous session:");
        if (!self) throw CastStateError(QStringLiteral("CastService was destroyed"));
    }
    std::shared_ptr<CastSession> session = sessionFactory_(device);
    co_await session->connect();
    // The caller still receives its connected session; only the service that would have remembered
    // it is gone.
    if (!self) co_return session;
    current_ = session;
    BEAMLANE_DEBUG() << "CastService: connected to" << device.name;
    co_return session;
}

QCoro::Task<void> CastService::dispose() {
    manager_->dispose();
    // Cleared before the wait, so currentSession() is already null while the old session
    // disconnects.
    std::shared_ptr<CastSession> session = std::exchange(current_, nullptr);
    if (!session) co_return;
    co_await disconnectQuietly(session, "CastService: error during dispose disconnect:");
}

}  // namespace beamlane
