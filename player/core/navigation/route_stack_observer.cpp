/*
 * Keeps a list of a navigator's routes and emits changed() later, after a drawn frame or on the
 * next event-loop turn. The navigator's callbacks edit routes_ and end in notify(), which hands a
 * guarded emit to runAfterFrameOf(). Queries work on the live routes that routes() picks out of
 * the guarded pointers. The factories at the end tie an observer's disposal to its Ref.
 */
#include "player/core/navigation/route_stack_observer.h"

#include "player/foundation/async/next_turn.h"

#include <QQuickWindow>

#include <memory>

namespace tavro {

void runAfterFrameOf(QQuickWindow* window, std::function<void()> fn, FrameWait wait) {
    // A window that is not exposed may swap no frame for a long time, so by default the call does
    // not wait for one. With untilShown it goes on to the connection below.
    if (!window || (!window->isExposed() && wait == FrameWait::orNextTurn)) {
        runOnNextTurn(std::move(fn));
        return;
    }
    // frameSwapped may come from the render thread; the queued connection
    // brings the call back to the UI thread, after the frame.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Several swaps can be queued before the first is handled, and disconnecting does not take
    // those back. Emptying the shared function before the call makes the later ones do nothing, so
    // fn runs at most once.
    auto pending = std::make_shared<std::function<void()>>(std::move(fn));
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection, pending] {
            QObject::disconnect(*connection);
            if (*pending) std::exchange(*pending, nullptr)();
        },
        Qt::QueuedConnection);
    // A forced frame: a plain update request draws nothing when the scene
    // has not changed, and the call would wait for the next change.
    window->update();
}

RouteStackObserver::RouteStackObserver(QObject* parent) : QObject(parent) {}

RouteStackObserver::~RouteStackObserver() {
    if (navigator_) navigator_->removeObserver(this);
}

QList<NavRoute*> RouteStackObserver::routes() const {
    QList<NavRoute*> out;
    for (const auto& route : routes_) {
        if (route) out.append(route.data());
    }
    return out;
}

bool RouteStackObserver::hasPopupRoute(const QList<NavRoute*>& routes) {
    for (const NavRoute* route : routes) {
        if (route && route->isPopup()) return true;
    }
    return false;
}

void RouteStackObserver::attached(Navigator* navigator) { navigator_ = navigator; }

void RouteStackObserver::didPush(NavRoute* route, NavRoute*) {
    routes_.append(route);
    notify();
}

void RouteStackObserver::didPop(NavRoute* route, NavRoute*) {
    remove(route);
    notify();
}

void RouteStackObserver::didRemove(NavRoute* route, NavRoute*) {
    remove(route);
    notify();
}

// The new route takes the old one's place, which keeps the stack order: [A, B, C] with B replaced
// by D gives [A, D, C]. If the old route is null or not in the list, the new one goes on top.
void RouteStackObserver::didReplace(NavRoute* newRoute, NavRoute* oldRoute) {
    qsizetype at = -1;
    if (oldRoute) {
        for (qsizetype i = 0; i < routes_.size(); ++i) {
            if (routes_[i] == oldRoute) {
                at = i;
                break;
            }
        }
    }
    if (at >= 0) {
        routes_[at] = newRoute;
    } else {
        routes_.append(newRoute);
    }
    notify();
}

void RouteStackObserver::remove(NavRoute* route) {
    for (qsizetype i = 0; i < routes_.size(); ++i) {
        if (routes_[i] == route) {
            routes_.removeAt(i);
            return;
        }
    }
}

void RouteStackObserver::notify() {
    QPointer<RouteStackObserver> self(this);
    runAfterFrameOf(navigator_ ? navigator_->window() : nullptr, [self] {
        if (self && !self->disposed_) Q_EMIT self->changed();
    });
}

void RouteStackObserver::dispose() {
    disposed_ = true;
    if (navigator_) navigator_->removeObserver(this);
    navigator_ = nullptr;
}

// Position in the list is height in the stack. With [page A, popup, page B], A and the popup are
// covered and B is not. An unknown route counts as uncovered.
bool PageCoverObserver::coveredByPage(const NavRoute* route, const QList<NavRoute*>& routes) {
    if (!route) return false;
    const qsizetype at = routes.indexOf(const_cast<NavRoute*>(route));
    if (at < 0) return false;
    for (qsizetype i = at + 1; i < routes.size(); ++i) {
        if (routes[i] && routes[i]->isPage()) return true;
    }
    return false;
}

namespace {
template <typename T>
std::shared_ptr<T> makeObserver(Ref ref) {
    // deleteLater() leaves the delete to the event loop, since the last reference may be dropped
    // inside one of the observer's own signals. The dispose hook below holds a weak pointer, so it
    // does not keep the observer alive.
    auto observer = std::shared_ptr<T>(new T, [](T* o) { o->deleteLater(); });
    ref.onDispose([weak = std::weak_ptr<T>(observer)] {
        if (auto o = weak.lock()) o->dispose();
    });
    return observer;
}
}  // namespace

std::shared_ptr<ShellPopupObserver> makeShellPopupObserver(Ref ref) { return makeObserver<ShellPopupObserver>(ref); }
std::shared_ptr<PageCoverObserver> makePageCoverObserver(Ref ref) { return makeObserver<PageCoverObserver>(ref); }

const Provider<std::shared_ptr<ShellPopupObserver>> shellPopupObserverProvider{"shellPopupObserverProvider",
                                                                                makeShellPopupObserver};

const Provider<std::shared_ptr<PageCoverObserver>> pageCoverObserverProvider{"pageCoverObserverProvider",
                                                                              makePageCoverObserver};

}  // namespace tavro
