#pragma once

// Observers that follow one navigator's route stack and tell listeners, after
// the frame in which it changed, whether a popup is open or a page is covered.
// The shell asks its own navigator's observer whether a popup is open; the
// root observer says whether the shell (or any page) is covered by a full page.
#include "player/core/navigation/navigator.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tavro {

// Runs `fn` on the UI thread once `window` has drawn its next frame, and asks
// for that frame. A window that is not shown yet: on the next turn of the
// event loop (`orNextTurn`), or after its first frame once it shows
// (`untilShown`). Without a window: on the next turn.
enum class FrameWait { orNextTurn, untilShown };
void runAfterFrameOf(QQuickWindow* window, std::function<void()> fn, FrameWait wait = FrameWait::orNextTurn);

class RouteStackObserver : public QObject, public NavigatorObserver {
    Q_OBJECT
    Q_PROPERTY(bool hasPopup READ hasPopup NOTIFY changed)

public:
    explicit RouteStackObserver(QObject* parent = nullptr);
    ~RouteStackObserver() override;

    // Routes seen pushed and not yet popped or removed, in push order.
    QList<NavRoute*> routes() const;

    bool hasPopup() const { return hasPopupRoute(routes()); }
    static bool hasPopupRoute(const QList<NavRoute*>& routes);

    void didPush(NavRoute* route, NavRoute* previous) override;
    void didPop(NavRoute* route, NavRoute* previous) override;
    void didRemove(NavRoute* route, NavRoute* previous) override;
    void didReplace(NavRoute* newRoute, NavRoute* oldRoute) override;
    void attached(Navigator* navigator) override;

    // Stops notifying; pending notifications are dropped.
    void dispose();
    bool isDisposed() const { return disposed_; }

Q_SIGNALS:
    // Once per change, after the frame in which it happened.
    void changed();

private:
    void remove(NavRoute* route);
    void notify();

    QList<QPointer<NavRoute>> routes_;
    QPointer<Navigator> navigator_;
    bool disposed_ = false;
};

// Attached to the shell navigator.
class ShellPopupObserver : public RouteStackObserver {
    Q_OBJECT
public:
    using RouteStackObserver::RouteStackObserver;
};

// Attached to the root navigator.
class PageCoverObserver : public RouteStackObserver {
    Q_OBJECT
public:
    using RouteStackObserver::RouteStackObserver;

    // True while a page route lies above `route` (popups do not cover).
    Q_INVOKABLE bool isCovered(tavro::NavRoute* route) const { return coveredByPage(route, routes()); }
    static bool coveredByPage(const NavRoute* route, const QList<NavRoute*>& routes);
};

// Kept for the container; the router attaches them to its navigators.
std::shared_ptr<ShellPopupObserver> makeShellPopupObserver(Ref ref);
std::shared_ptr<PageCoverObserver> makePageCoverObserver(Ref ref);
extern const Provider<std::shared_ptr<ShellPopupObserver>> shellPopupObserverProvider;
extern const Provider<std::shared_ptr<PageCoverObserver>> pageCoverObserverProvider;

}  // namespace tavro
