/*
 * Maps lifecycle states to actions on the ambient targets: a return to the foreground clears the
 * background mark and spawns a sweep, and leaving it releases the targets. The sweep runs on its
 * own and shares the foreground flag with the binding, so at its end it can tell whether the
 * application has left in the meantime.
 */
#include "player/core/lifecycle/ambient_lifecycle_binding.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

// A sweep overtaken by a return to the background releases what it started.
QCoro::Task<void> runSweep(std::shared_ptr<AmbientTargets> targets, std::shared_ptr<bool> foreground) {
    try {
        co_await targets->sweep();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AmbientLifecycleBinding] Ignoring sweep error: ") +
                                    describeException(std::current_exception());
    }
    // Reached after a failed sweep too, since the error is not rethrown. The flag is read at the
    // end of the sweep, so after resumed, hidden, resumed it is true again and nothing is
    // released.
    if (!*foreground) targets->onBackground();
}

}  // namespace

AmbientLifecycleAction ambientLifecycleAction(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        return AmbientLifecycleAction::foreground;
    case AppLifecycleState::inactive:
        return AmbientLifecycleAction::none;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        return AmbientLifecycleAction::background;
    }
    return AmbientLifecycleAction::none;
}

AmbientLifecycleBinding::AmbientLifecycleBinding(TargetsReader targets) : targets_(std::move(targets)) {}

AmbientLifecycleAction AmbientLifecycleBinding::handle(AppLifecycleState state) {
    const auto action = ambientLifecycleAction(state);
    switch (action) {
    case AmbientLifecycleAction::foreground:
        *foreground_ = true;
        // The flag must already be true, because a sweep that ends at once reads it straight away.
        sweep();
        break;
    case AmbientLifecycleAction::background:
        *foreground_ = false;
        if (auto targets = targets_()) targets->onBackground();
        break;
    case AmbientLifecycleAction::none:
        break;
    }
    return action;
}

void AmbientLifecycleBinding::sweep() {
    auto targets = targets_();
    if (!targets) return;
    targets->clearBackgroundMark();
    spawnGuarded(QStringLiteral("ambient sweep"), runSweep(std::move(targets), foreground_));
}

const Provider<std::shared_ptr<AmbientTargets>> ambientTargetsProvider{
    "ambientTargetsProvider", [](Ref) { return std::shared_ptr<AmbientTargets>(); }};

}  // namespace tavro
