#include "player/core/sources/reconnect/app_foreground.h"

#include <utility>

namespace tavro {

void AppForeground::onLifecycle(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        m_foreground = true;
        if (auto waiter = std::exchange(m_waiter, std::nullopt)) waiter->complete();
        return;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        if (!m_foreground) return;
        m_foreground = false;
        ++m_epoch;
        return;
    case AppLifecycleState::inactive:
        return;
    }
}

QCoro::Task<void> AppForeground::whenForeground() {
    if (!m_waiter) m_waiter.emplace();
    return m_waiter->future();
}

const Provider<std::shared_ptr<AppForeground>> appForegroundProvider{
    "appForegroundProvider", [](Ref) { return std::make_shared<AppForeground>(); }};

}  // namespace tavro
