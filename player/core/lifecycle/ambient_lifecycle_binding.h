#pragma once

// Starts and stops the polling of other players on the user's devices as the
// application comes to the foreground or leaves it.
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tavro {

// What the binding needs of the ambient targets (the players seen playing on
// the user's other devices). Their owner implements it and overrides
// ambientTargetsProvider.
class AmbientTargets {
public:
    virtual ~AmbientTargets() = default;
    // Sets the background mark to false, so that the next sweep runs.
    virtual void clearBackgroundMark() = 0;
    // Looks for targets and polls them; does nothing while the background
    // mark is set. May fail.
    virtual QCoro::Task<void> sweep() = 0;
    // Sets the background mark and releases the held targets and the poll.
    virtual void onBackground() = 0;
};

// None until the owner of the ambient targets overrides it.
extern const Provider<std::shared_ptr<AmbientTargets>> ambientTargetsProvider;

enum class AmbientLifecycleAction { foreground, background, none };

AmbientLifecycleAction ambientLifecycleAction(AppLifecycleState state);

class AmbientLifecycleBinding {
public:
    using TargetsReader = std::function<std::shared_ptr<AmbientTargets>()>;

    // `targets` is asked each time they are needed; starts in the foreground.
    explicit AmbientLifecycleBinding(TargetsReader targets);

    // Resumed: sweep for targets. Hidden, paused, detached: release them.
    // Inactive: nothing.
    AmbientLifecycleAction handle(AppLifecycleState state);
    bool isForeground() const { return *foreground_; }

private:
    void sweep();

    TargetsReader targets_;
    // Shared with running sweeps, which may end after the binding is gone.
    std::shared_ptr<bool> foreground_ = std::make_shared<bool>(true);
};

}  // namespace tavro
