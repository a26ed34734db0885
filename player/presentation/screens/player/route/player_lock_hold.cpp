#include "player/presentation/screens/player/route/player_lock_hold.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_selection.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <utility>

namespace tavro {

void runAfterFrame(QQuickWindow* window, std::function<void()> work) {
    auto once = std::make_shared<std::function<void()>>(std::move(work));
    auto run = [once] {
        if (!*once) return;
        std::function<void()> f = std::exchange(*once, {});
        f();
    };
    if (window && window->isExposed()) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, run, Qt::SingleShotConnection);
        // A window closed before it draws again still lets go.
        QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), run, Qt::SingleShotConnection);
        window->update();
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), run);
}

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
    runAfterFrame(window_.data(), std::exchange(release_, {}));
}

}  // namespace tavro
