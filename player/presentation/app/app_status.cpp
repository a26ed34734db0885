#include "player/presentation/app/app_status.h"

#include "player/core/navigation/route_stack_observer.h"

#include <QQuickWindow>

namespace tavro {

AppStatus* AppStatus::instance() {
    static auto* status = new AppStatus;
    return status;
}

AppStatus::AppStatus(QObject* parent) : QObject(parent) {}

void AppStatus::setWindow(QQuickWindow* window) {
    window_ = window;
    check();
}

void AppStatus::hold(QObject* owner, bool busy) {
    if (!owner) return;
    if (busy) {
        if (holders_.contains(owner)) return;
        holders_.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] { release(owner); });
        ++generation_;
        if (settled_) {
            settled_ = false;
            Q_EMIT settledChanged();
        }
    } else {
        disconnect(owner, &QObject::destroyed, this, nullptr);
        release(owner);
    }
}

void AppStatus::release(QObject* owner) {
    if (!holders_.remove(owner)) return;
    check();
}

void AppStatus::check() {
    if (!holders_.isEmpty() || settled_ || !window_) return;
    const quint64 generation = ++generation_;
    // Two frames without anything held: what shows is what stays.
    runAfterFrameOf(window_, [this, generation] {
        if (generation != generation_ || !holders_.isEmpty() || !window_) return;
        runAfterFrameOf(window_, [this, generation] {
            if (generation != generation_ || !holders_.isEmpty() || settled_) return;
            settled_ = true;
            Q_EMIT settledChanged();
            Q_EMIT settled();
        }, FrameWait::untilShown);
    }, FrameWait::untilShown);
}

}  // namespace tavro
