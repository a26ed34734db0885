/*
 * Takes a hold on the app lock for a protected source and puts off giving it back until after a
 * frame. The stored function doubles as the sign that a hold exists, so release() empties it at
 * once.
 */
#include "player/presentation/screens/player/route/player_lock_hold.h"

#include "player/core/navigation/route_stack_observer.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_selection.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace tavro {

PlayerLockHold::~PlayerLockHold() { release(); }

void PlayerLockHold::holdFor(ProviderContainer& container, const SourceId& source, QQuickWindow* window) {
    window_ = window;
    if (source_ == source) return;
    release();
    source_ = source;
    const auto locks = container.read(sourceLocksProvider);
    if (!locks.contains(source)) return;
    release_ = container.notifier(sourceLockProvider)->hold();
}

void PlayerLockHold::release() {
    if (!release_) return;
    // Shared by both callbacks, and able to outlive this object, whose destructor also comes
    // through here.
    auto once = std::make_shared<std::function<void()>>(std::exchange(release_, {}));
    auto run = [once] {
        // Whichever callback comes first empties the function, so the hold is given back once.
        if (*once) std::exchange(*once, nullptr)();
    };
    QQuickWindow* window = window_.data();
    runAfterFrameOf(window, run);
    // A window closed before it draws again still lets go.
    if (window) QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), run, Qt::SingleShotConnection);
}

}  // namespace tavro
