#include "player/presentation/app/app_status.h"

#include "player/core/navigation/route_stack_observer.h"

#include <QDateTime>
#include <QQuickWindow>
#include <QTimer>

namespace tavro {

namespace {
constexpr int quietFrameMs = 500;
}  // namespace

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
        const qint64 shown = QDateTime::currentMSecsSinceEpoch();
        const auto settle = [this, generation, shown] {
            if (generation != generation_ || !holders_.isEmpty() || settled_) return;
            shownAtMs_ = shown;
            settled_ = true;
            Q_EMIT settledChanged();
            Q_EMIT settled();
        };
        runAfterFrameOf(window_, settle, FrameWait::untilShown);
        // A scene with nothing left to change may draw no further frame at
        // all (the software renderer skips it): quiet that long is settled.
        QTimer::singleShot(quietFrameMs, this, settle);
    }, FrameWait::untilShown);
}

}  // namespace tavro
