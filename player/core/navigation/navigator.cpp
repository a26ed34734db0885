/*
 * Keeps the stack of pages and popups and tells the view, the observers and waiting callers what
 * changed. One list holds both kinds from bottom to top, and a popup belongs to the nearest page
 * beneath it. Routes leave through takeAt, which announces the removal, delivers the result and
 * schedules the deletion; its callers then refresh the current route and emit routesChanged. Items
 * are created apart from the stack and receive their route before their creation completes. Popups
 * can block pops through a list that all navigators share, matched by window.
 */
#include "player/core/navigation/navigator.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/inherited_scope/inherited_scope.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tavro {

// ---- NavRoute ---------------------------------------------------------------

NavRoute::NavRoute(Navigator* navigator, Kind kind, PageSpec spec, QQmlComponent* component)
    : QObject(navigator), navigator_(navigator), kind_(kind), spec_(std::move(spec)), component_(component) {}

void NavRoute::setItem(QObject* item) {
    if (item_ == item) return;
    item_ = item;
    Q_EMIT itemChanged();
}

// Goes through the navigator, so that the stack and the observers learn of it. Once the route is
// finished this does nothing.
void NavRoute::close(const QVariant& result) {
    if (finished_ || !navigator_) return;
    navigator_->removeRoute(this, result);
}

// Used for a page that keeps its place in the stack. Location and arguments are taken over, while
// key, name and source stay. The changed signal carries new arguments to the item through the
// connection made in giveRoute.
void NavRoute::update(const PageSpec& spec) {
    if (spec_.location == spec.location && spec_.matchedLocation == spec.matchedLocation &&
        spec_.arguments == spec.arguments)
        return;
    spec_.location = spec.location;
    spec_.matchedLocation = spec.matchedLocation;
    spec_.arguments = spec.arguments;
    Q_EMIT changed();
}

void NavRoute::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    Q_EMIT currentChanged();
}

void NavRoute::finish(const QVariant& result) {
    if (finished_) return;
    // Set before any signal goes out, so a slot that closes or finishes the route again returns
    // early and the first result stands.
    finished_ = true;
    result_ = result;
    setCurrent(false);
    Q_EMIT finished(result);
}

// ---- Navigator --------------------------------------------------------------

Navigator::Navigator(QString label, QObject* parent) : QObject(parent), label_(std::move(label)) {}

// The root key is cleared just if it still points here, since another navigator may have taken it
// over. Finishing the routes gives showPopup callers an empty result instead of an endless wait;
// the routes themselves are children and are deleted afterwards by QObject.
Navigator::~Navigator() {
    if (RootNavigatorKey::current() == this) RootNavigatorKey::set(nullptr);
    for (NavRoute* route : routes_) route->finish({});
}

NavRoute* Navigator::topPage() const {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if ((*it)->isPage()) return *it;
    }
    return nullptr;
}

QList<NavRoute*> Navigator::pages() const {
    QList<NavRoute*> out;
    for (NavRoute* route : routes_) {
        if (route->isPage()) out.append(route);
    }
    return out;
}

QVariantList Navigator::pageList() const {
    QVariantList out;
    for (NavRoute* route : pages()) out.append(QVariant::fromValue(route));
    return out;
}

// Searches from the bottom, so with a repeated key the lowest page is returned.
NavRoute* Navigator::pageWithKey(const QString& key) const {
    for (NavRoute* route : routes_) {
        if (route->isPage() && route->pageKey() == key) return route;
    }
    return nullptr;
}

QQuickWindow* Navigator::window() const { return view_ ? view_->window() : nullptr; }

void Navigator::attachView(QQuickItem* view) {
    if (view_ == view) return;
    view_ = view;
    Q_EMIT mountedChanged();
}

void Navigator::detachView(QQuickItem* view) {
    // A new view may attach before the old one detaches. The late detach must not clear the new
    // view.
    if (view_ != view) return;
    view_ = nullptr;
    Q_EMIT mountedChanged();
}

int Navigator::indexOf(const NavRoute* route) const {
    for (int i = 0; i < routes_.size(); ++i) {
        if (routes_[i] == route) return i;
    }
    return -1;
}

// Also called with the index of a route that was just taken out, where index - 1 is still the
// route that lay beneath it.
NavRoute* Navigator::previousOf(int index) const { return index > 0 ? routes_[index - 1] : nullptr; }

void Navigator::updateCurrent() {
    // The topmost route is current, whether page or popup. With an empty list the loop body does
    // not run, so last() is not reached.
    for (NavRoute* route : routes_) route->setCurrent(route == routes_.last());
}

void Navigator::notifyPush(NavRoute* route, NavRoute* previous) {
    forObservers([&](NavigatorObserver* o) { o->didPush(route, previous); });
}

// The route leaves the list first, so slots and observers already see the stack without it.
// "popped" tells a pop from the top apart from a removal and selects the signals and the observer
// call. Callers must follow up with updateCurrent() and routesChanged.
void Navigator::takeAt(int index, const QVariant& result, bool popped) {
    NavRoute* route = routes_.takeAt(index);
    NavRoute* previous = previousOf(index);
    if (route->isPopup()) {
        Q_EMIT popupRemoved(route);
    } else {
        if (popped) Q_EMIT pagePopped(route);
        // A page whose item was not created has nothing for the view to finish.
        if (route->item()) Q_EMIT pageFinished(route->item());
    }
    if (popped) {
        forObservers([&](NavigatorObserver* o) { o->didPop(route, previous); });
    } else {
        forObservers([&](NavigatorObserver* o) { o->didRemove(route, previous); });
    }
    // Delivers the result after the observers have heard of the removal; a waiting showPopup is
    // completed from here.
    route->finish(result);
    // The page may outlive its route while it leaves: its scope lets go of
    // the route first, so nothing below reads a route that is gone.
    if (QObject* item = route->item())
        if (auto* scope = InheritedScope::of(item); scope && scope->values().contains(QStringLiteral("route")))
            scope->provide(QStringLiteral("route"), QVariant());
    // Deferred because slots further up the call stack may still be using the route.
    route->deleteLater();
}

void Navigator::removePopupsAbove(int pageIndex) {
    // The popups between the page and the next page belong to it; the
    // topmost goes first.
    int end = pageIndex + 1;
    while (end < routes_.size() && routes_[end]->isPopup()) ++end;
    // For page A, popups x and y, page B and index 0, end is 3, so y and then x are taken. Going
    // downwards keeps the lower indexes valid.
    for (int i = end - 1; i > pageIndex; --i) takeAt(i, {}, false);
}

// Replaces the pages while keeping the leading ones whose keys match. With A, B, C shown and A, D
// wanted, kept is 1: C and then B leave, A is updated, and D is added.
void Navigator::setPages(const QList<PageSpec>& next) {
    const QList<NavRoute*> current = pages();
    int kept = 0;
    while (kept < current.size() && kept < next.size() && current[kept]->pageKey() == next[kept].pageKey) ++kept;

    // The pages that leave go top down, each with the popups above it.
    for (int i = static_cast<int>(current.size()) - 1; i >= kept; --i) {
        // The position among pages is not the position in the stack, because popups lie between
        // them.
        const int index = indexOf(current[i]);
        // The popups go while index still names their page; taking them out does not shift it.
        removePopupsAbove(index);
        takeAt(index, {}, false);
    }
    for (int i = 0; i < kept; ++i) current[i]->update(next[i]);

    QList<NavRoute*> added;
    for (int i = kept; i < next.size(); ++i) {
        auto* route = new NavRoute(this, NavRoute::Kind::page, next[i]);
        NavRoute* previous = top();
        routes_.append(route);
        added.append(route);
        notifyPush(route, previous);
    }
    // Popups over a kept top page stay where they are; the view then keeps
    // them above the page it shows.
    updateCurrent();
    // When the same pages merely get new arguments, this signal stays out and routesChanged is the
    // one sent.
    if (!added.isEmpty() || kept < current.size()) Q_EMIT pagesReplaced(kept, added);
    Q_EMIT routesChanged();
}

NavRoute* Navigator::pushPage(const PageSpec& page) {
    auto* route = new NavRoute(this, NavRoute::Kind::page, page);
    NavRoute* previous = top();
    routes_.append(route);
    // Done before the observers are told, so they find the new route already current.
    updateCurrent();
    notifyPush(route, previous);
    Q_EMIT pagePushed(route);
    Q_EMIT routesChanged();
    return route;
}

namespace {

// The popups that hold pops, each over its window (or its navigator while
// that has no view).
struct PopHold {
    // The pointers are weak: a hold does not keep its popup alive and lapses when the popup is
    // destroyed.
    QPointer<QObject> popup;
    QPointer<QQuickWindow> window;
    QPointer<const Navigator> navigator;
};

// Outdated holds are dropped at each access, so no one has to report a destroyed popup or window.
// The list is shared, which lets a popup of one navigator block pops in another navigator of the
// same window.
std::vector<PopHold>& popHolds() {
    static std::vector<PopHold> holds;
    std::erase_if(holds, [](const PopHold& hold) { return !hold.popup || (!hold.window && !hold.navigator); });
    return holds;
}

}  // namespace

void Navigator::holdPops(QObject* popup) {
    if (!popup) return;
    // Leaves one hold per popup, tied to the window the navigator has now.
    releasePops(popup);
    QQuickWindow* shown = window();
    // With a window the navigator entry stays null and the hold counts for the whole window.
    // Without one it counts for this navigator alone.
    popHolds().push_back({popup, shown, shown ? nullptr : this});
}

void Navigator::releasePops(QObject* popup) {
    std::erase_if(popHolds(), [popup](const PopHold& hold) { return hold.popup == popup; });
}

bool Navigator::popsHeld() const {
    QQuickWindow* shown = window();
    for (const PopHold& hold : popHolds()) {
        if (hold.navigator == this || (shown && hold.window == shown)) return true;
    }
    return false;
}

// The bottom route cannot be popped: one route gives false, two give true unless a popup holds
// pops. removeRoute, and with it close(), does not ask this.
bool Navigator::canPop() const { return routes_.size() > 1 && !popsHeld(); }

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    takeAt(static_cast<int>(routes_.size()) - 1, result, true);
    updateCurrent();
    Q_EMIT routesChanged();
    return true;
}

// The topmost route leaves as a pop. A popup further down leaves alone, while a page further down
// takes its popups with it.
void Navigator::removeRoute(NavRoute* route, const QVariant& result) {
    const int index = indexOf(route);
    if (index < 0) return;
    if (index == routes_.size() - 1) {
        takeAt(index, result, true);
    } else if (route->isPopup()) {
        takeAt(index, result, false);
    } else {
        // A page below the top: the view draws the pages above it again.
        const int pageIndex = static_cast<int>(pages().indexOf(route));
        removePopupsAbove(index);
        // Looked up again, since slots and observers that ran for the popups can have changed the
        // stack.
        takeAt(indexOf(route), result, false);
        // With pages A, B, C and B removed, pageIndex is 1 and the view receives C as the new list
        // from there on.
        Q_EMIT pagesReplaced(pageIndex, pages().mid(pageIndex));
    }
    updateCurrent();
    Q_EMIT routesChanged();
}

// Takes a QML component, an object registered with keepItem, or a url. The properties travel as
// the route's arguments and reach the popup in giveRoute.
NavRoute* Navigator::openPopup(const QVariant& component, const QVariantMap& properties, const QString& name) {
    PageSpec spec;
    spec.name = name;
    spec.arguments = properties;
    QQmlComponent* qmlComponent = nullptr;
    QObject* reused = nullptr;
    if (auto* object = component.value<QObject*>()) {
        qmlComponent = qobject_cast<QQmlComponent*>(object);
        if (!qmlComponent && keeps(object)) reused = object;
    }
    if (!qmlComponent && !reused) spec.source = component.toUrl();
    auto* route = new NavRoute(this, NavRoute::Kind::popup, spec, qmlComponent);
    route->reused_ = reused;
    NavRoute* previous = top();
    routes_.append(route);
    updateCurrent();
    notifyPush(route, previous);
    Q_EMIT popupOpened(route);
    Q_EMIT routesChanged();
    return route;
}

// Opens a popup and waits until its route finishes, however that happens: a close, a removal with
// its page, or the end of the navigator. In the last two cases the result is empty. The parameters
// are values because they must live on in the suspended coroutine.
QCoro::Task<QVariant> Navigator::showPopup(QUrl component, QVariantMap properties, QString name) {
    NavRoute* route = openPopup(QVariant::fromValue(component), properties, name);
    auto result = std::make_shared<QVariant>();
    Completer done;
    QObject::connect(route, &NavRoute::finished, route, [result, done](const QVariant& value) {
        *result = value;
        done.complete();
    });
    co_await done.future();
    co_return QVariant(*result);
}

void Navigator::popupClosed(NavRoute* route, const QVariant& result) {
    // Removing a route can itself close the popup and lead back here; the finished check keeps
    // that from removing it twice.
    if (!route || route->isFinished() || !route->isPopup()) return;
    removeRoute(route, result);
}

QObject* Navigator::createItem(NavRoute* route, QQuickItem* parent) {
    if (!route || !parent) return nullptr;
    QQmlEngine* engine = qmlEngine(parent);
    if (!engine) return nullptr;
    if (QObject* reused = route->reused_) {
        if (reused->parent() != parent) {
            // A kept object may have been shown under another view, so both its owner and its
            // visual parent are moved.
            reused->setParent(parent);
            reused->setProperty("parent", QVariant::fromValue(parent));
        }
        giveRoute(route, reused);
        route->setItem(reused);
        return reused;
    }
    std::unique_ptr<QQmlComponent> owned;
    QQmlComponent* component = route->component();
    // A component is built in the context it was declared in, so the names it uses resolve there.
    // One loaded from a url uses the parent's context.
    QQmlContext* context = component ? component->creationContext() : nullptr;
    if (!component) {
        // Must live until build returns. Loading is asked to be synchronous because build gives up
        // on a component that is not ready.
        owned = std::make_unique<QQmlComponent>(engine, route->source(), QQmlComponent::PreferSynchronous);
        component = owned.get();
    }
    QObject* object = build(*component, context ? context : qmlContext(parent), parent,
                            QStringLiteral("[Navigator] Cannot show ") + route->name(),
                            [&](QObject* made) { giveRoute(route, made); });
    if (object) route->setItem(object);
    return object;
}

// Makes a popup ahead of use, without a route. Passing the returned object to openPopup later
// shows this same instance. Without an attached view there is no engine, and the result is null.
QObject* Navigator::makeKeptPopup(const QUrl& source, const QString& name) {
    QQmlEngine* engine = view_ ? qmlEngine(view_) : nullptr;
    if (!engine) return nullptr;
    QQmlComponent component(engine, source, QQmlComponent::PreferSynchronous);
    QObject* object = build(component, qmlContext(view_), view_, QStringLiteral("[Navigator] Cannot make ") + name,
                            [&](QObject* made) {
                                // As a route's item is named: its own name first.
                                if (made->objectName().isEmpty()) made->setObjectName(name);
                            });
    if (object) keepItem(object);
    return object;
}

QObject* Navigator::build(QQmlComponent& component, QQmlContext* context, QQuickItem* parent, const QString& failure,
                          const std::function<void(QObject*)>& prepare) {
    QObject* object = component.isError() || !component.isReady() ? nullptr : component.beginCreate(context);
    if (!object) {
        qWarning().noquote() << failure + QStringLiteral(": ") + component.errorString();
        return nullptr;
    }
    // Without this the QML garbage collector could delete an object that C++ still refers to.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    object->setParent(parent);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        // The QObject parent settles ownership but does not make an item visible. Items need a
        // parent item, and popups take theirs through a property.
        item->setParentItem(parent);
    } else if (isPopupObject(object)) {
        object->setProperty("parent", QVariant::fromValue(parent));
    }
    // Runs between beginCreate and completeCreate, so bindings and completion handlers already see
    // the arguments and the route.
    prepare(object);
    component.completeCreate();
    return object;
}

// Hands the route and its arguments to an object. Arguments the object has no writable property
// for are skipped.
void Navigator::giveRoute(NavRoute* route, QObject* object) {
    for (auto it = route->arguments().begin(); it != route->arguments().end(); ++it) {
        QQmlProperty property(object, it.key());
        if (property.isValid() && property.isWritable()) property.write(it.value());
    }
    QQmlProperty routeProperty(object, QStringLiteral("route"));
    if (routeProperty.isValid() && routeProperty.isWritable()) routeProperty.write(QVariant::fromValue(route));
    if (object->objectName().isEmpty()) object->setObjectName(route->name());
    // Puts the route in the object's scope as well; takeAt clears it again when the route leaves.
    InheritedScope::of(object)->provide(QStringLiteral("route"), QVariant::fromValue(route));
    // Arguments that change later (same page, new query) reach the item too.
    connect(route, &NavRoute::changed, object, [route, object] {
        // Values that already match are not written again. An argument missing from the new set is
        // not reset and keeps its last value.
        for (auto it = route->arguments().begin(); it != route->arguments().end(); ++it) {
            QQmlProperty property(object, it.key());
            if (property.isValid() && property.isWritable() && property.read() != it.value())
                property.write(it.value());
        }
    });
}

// Asked by class name, so the popup's C++ type need not be known here.
bool Navigator::isPopupObject(QObject* object) const { return object && object->inherits("QQuickPopup"); }

// Kept objects survive, ready for the next openPopup.
void Navigator::destroyItem(QObject* item) {
    if (item && !keeps(item)) item->deleteLater();
}

void Navigator::keepItem(QObject* item) {
    // Drops the entries of kept objects that were destroyed meanwhile.
    kept_.removeAll(nullptr);
    if (item && !keeps(item)) kept_.append(item);
}

bool Navigator::keeps(QObject* item) const { return item && kept_.contains(item); }

void Navigator::addObserver(NavigatorObserver* observer) {
    // Adding an observer twice has no effect, so attached() is not called again and events do not
    // reach it double.
    if (observers_.contains(observer)) return;
    observers_.append(observer);
    observer->attached(this);
}

void Navigator::removeObserver(NavigatorObserver* observer) { observers_.removeAll(observer); }

// ---- RootNavigatorKey -------------------------------------------------------

namespace {
// The pointer is weak and turns null when the navigator is destroyed.
QPointer<Navigator>& rootNavigator() {
    static QPointer<Navigator> navigator;
    return navigator;
}
}  // namespace

Navigator* RootNavigatorKey::current() { return rootNavigator(); }
void RootNavigatorKey::set(Navigator* navigator) { rootNavigator() = navigator; }

}  // namespace tavro
