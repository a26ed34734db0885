#include "player/core/lifecycle/app_lifecycle_source.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace tavro {

std::optional<AppLifecycleState> lifecycleStateFor(Qt::ApplicationState state, int visibleWindows,
                                                   int minimisedWindows, bool hadWindow) {
    if (state == Qt::ApplicationSuspended) return AppLifecycleState::paused;
    if (!hadWindow) return std::nullopt;
    // Nothing of ours can be seen: every window closed, hidden or minimised.
    if (visibleWindows == 0 || visibleWindows == minimisedWindows) return AppLifecycleState::hidden;
    if (state == Qt::ApplicationHidden) return AppLifecycleState::hidden;
    if (state == Qt::ApplicationActive) return AppLifecycleState::resumed;
    return AppLifecycleState::inactive;
}

AppLifecycleSource::AppLifecycleSource(QObject* parent) : QObject(parent) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this] { reevaluate(); });
    connect(app, &QGuiApplication::focusWindowChanged, this, [this] { reevaluate(); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        detached_ = true;
        report(AppLifecycleState::detached);
    });
    // Windows are shown, hidden, minimised and destroyed without telling the
    // application object; their events pass through its filters.
    app->installEventFilter(this);
    scheduleReevaluate();
}

bool AppLifecycleSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched->isWindowType()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::PlatformSurface:
            scheduleReevaluate();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Looks again once the event at hand is through, when the window's
// visibility has settled; several events of one turn give one look.
void AppLifecycleSource::scheduleReevaluate() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        reevaluate();
    });
}

void AppLifecycleSource::reevaluate() {
    if (detached_) return;
    int visible = 0;
    int minimised = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        hadWindow_ = true;
        ++visible;
        if (window->visibility() == QWindow::Minimized) ++minimised;
    }
    if (const auto next = lifecycleStateFor(QGuiApplication::applicationState(), visible, minimised, hadWindow_))
        report(*next);
}

void AppLifecycleSource::report(AppLifecycleState state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT changed(state);
}

const Provider<std::shared_ptr<AppLifecycleSource>> appLifecycleSourceProvider{
    "appLifecycleSourceProvider", [](Ref) { return std::make_shared<AppLifecycleSource>(); }};

}  // namespace tavro
