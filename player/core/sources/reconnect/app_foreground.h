#pragma once

// Whether the application is in the foreground, for long-running work that
// pauses while it is away: read `foreground`, wait with `whenForeground`, and
// compare `epoch` before and after a long operation to learn that the
// application was away meanwhile.
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavro {

class AppForeground {
public:
    // True at creation.
    bool foreground() const { return m_foreground; }
    // How many times the application left the foreground; 0 at creation.
    int epoch() const { return m_epoch; }

    // resumed: back in the foreground, waiters complete. hidden, paused or
    // detached while in the foreground: away, epoch + 1. Anything else
    // (inactive, a repetition) changes nothing.
    void onLifecycle(AppLifecycleState state);

    // Completes at the next return to the foreground. Callers ask only while
    // `foreground` is false; every caller until then shares one waiter.
    QCoro::Task<void> whenForeground();

private:
    bool m_foreground = true;
    int m_epoch = 0;
    std::optional<Completer> m_waiter;
};

extern const Provider<std::shared_ptr<AppForeground>> appForegroundProvider;

}  // namespace tavro
