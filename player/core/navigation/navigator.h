#pragma once

// A navigator: the stack of routes of one StackView. Pages are full-page
// routes (what the router builds); popups are dialogs, sheets and menus that
// sit above the page they were opened on and leave with it.
//
// The navigator is the state; NavigatorView.qml draws it (pages in a
// StackView, popups as Popup items over the view) and reports back what the
// user closed. Observers hear every push, pop, removal and replacement.
//
//   // From QML, in any item under a navigator:
//   InheritedScope.inherited.navigator.openPopup(confirmDialog, {title: "..."})
//   // From C++ (choosers that answer a value):
//   QVariant choice = co_await navigator->showPopup(QUrl("qrc:/.../Picker.qml"), props);
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

class QQuickWindow;

namespace tavro {

class Navigator;

// What a page route shows and where it came from.
struct PageSpec {
    QString name;             // route name; empty for the shell's own page
    QString location;         // the full location (path and query)
    QString matchedLocation;  // the matched path, without query
    QString pageKey;          // pages with equal keys are the same page
    QUrl source;              // the QML component of the screen
    QVariantMap arguments;    // properties set on the screen item
};

class NavRoute : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool popup READ isPopup CONSTANT)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QString matchedLocation READ matchedLocation NOTIFY changed)
    Q_PROPERTY(QString pageKey READ pageKey CONSTANT)
    Q_PROPERTY(QUrl source READ source CONSTANT)
    Q_PROPERTY(QQmlComponent* component READ component CONSTANT)
    Q_PROPERTY(QVariantMap arguments READ arguments NOTIFY changed)
    Q_PROPERTY(QObject* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool current READ isCurrent NOTIFY currentChanged)
    Q_PROPERTY(tavro::Navigator* navigator READ navigator CONSTANT)

public:
    enum class Kind { page, popup };

    NavRoute(Navigator* navigator, Kind kind, PageSpec spec, QQmlComponent* component = nullptr);

    Kind kind() const { return kind_; }
    bool isPage() const { return kind_ == Kind::page; }
    bool isPopup() const { return kind_ == Kind::popup; }
    const QString& name() const { return spec_.name; }
    const QString& location() const { return spec_.location; }
    const QString& matchedLocation() const { return spec_.matchedLocation; }
    const QString& pageKey() const { return spec_.pageKey; }
    const QUrl& source() const { return spec_.source; }
    QQmlComponent* component() const { return component_; }
    const QVariantMap& arguments() const { return spec_.arguments; }
    const PageSpec& spec() const { return spec_; }
    Navigator* navigator() const { return navigator_; }

    // The item the view made for this route (a page item or a Popup).
    QObject* item() const { return item_; }
    void setItem(QObject* item);

    // The top route of its navigator.
    bool isCurrent() const { return current_; }
    bool isFinished() const { return finished_; }
    QVariant result() const { return result_; }

    // Closes this route (a popup) with a result; a page is removed.
    Q_INVOKABLE void close(const QVariant& result = {});

Q_SIGNALS:
    void changed();
    void itemChanged();
    void currentChanged();
    // The route left its navigator; a popup's result, or null.
    void finished(const QVariant& result);

private:
    friend class Navigator;
    void update(const PageSpec& spec);
    void setCurrent(bool current);
    void finish(const QVariant& result);

    QPointer<Navigator> navigator_;
    Kind kind_;
    PageSpec spec_;
    QPointer<QQmlComponent> component_;
    // A kept popup the route shows again instead of making one.
    QPointer<QObject> reused_;
    QPointer<QObject> item_;
    bool current_ = false;
    bool finished_ = false;
    QVariant result_;
};

// Hears the changes of a navigator's routes, inside the change.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(NavRoute* route, NavRoute* previous) = 0;
    virtual void didPop(NavRoute* route, NavRoute* previous) = 0;
    virtual void didRemove(NavRoute* route, NavRoute* previous) = 0;
    virtual void didReplace(NavRoute* newRoute, NavRoute* oldRoute) = 0;
    // The navigator the observer was added to (for scheduling after its frame).
    virtual void attached(Navigator* navigator) { (void)navigator; }
};

class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY routesChanged)
    Q_PROPERTY(bool mounted READ isMounted NOTIFY mountedChanged)
    Q_PROPERTY(tavro::NavRoute* top READ top NOTIFY routesChanged)
    Q_PROPERTY(tavro::NavRoute* topPage READ topPage NOTIFY routesChanged)
    Q_PROPERTY(QVariantList pageList READ pageList NOTIFY routesChanged)

public:
    explicit Navigator(QString label, QObject* parent = nullptr);
    ~Navigator() override;

    const QString& label() const { return label_; }
    // Bottom to top; popups follow the page they were opened on.
    const QList<NavRoute*>& routes() const { return routes_; }
    int depth() const { return static_cast<int>(routes_.size()); }
    NavRoute* top() const { return routes_.isEmpty() ? nullptr : routes_.last(); }
    NavRoute* topPage() const;
    NavRoute* first() const { return routes_.isEmpty() ? nullptr : routes_.first(); }
    QList<NavRoute*> pages() const;
    QVariantList pageList() const;
    // The page route with that key, or null.
    NavRoute* pageWithKey(const QString& key) const;

    // Whether a view draws this navigator.
    bool isMounted() const { return view_ != nullptr; }
    QQuickItem* view() const { return view_; }
    QQuickWindow* window() const;
    // NavigatorView.qml attaches itself when it is completed.
    Q_INVOKABLE void attachView(QQuickItem* view);
    Q_INVOKABLE void detachView(QQuickItem* view);

    // Replaces the pages: the leading pages whose keys match stay (their
    // arguments are updated), the rest leave (with their popups) and the new
    // ones follow.
    void setPages(const QList<PageSpec>& pages);
    NavRoute* pushPage(const PageSpec& page);

    // Pops the top route, a popup or a page; never the first page, and
    // nothing while pops are held.
    Q_INVOKABLE bool pop(const QVariant& result = {});
    Q_INVOKABLE bool canPop() const;

    // A modal popup that must not close now (its work is under way) holds
    // back the pops of every navigator drawn in this navigator's window (of
    // this navigator alone while none draws it) until it lets go or is
    // destroyed: Back then leaves the page under it where it is.
    Q_INVOKABLE void holdPops(QObject* popup);
    Q_INVOKABLE void releasePops(QObject* popup);
    bool popsHeld() const;
    // Removes a route and the popups above it (a page) wherever it is.
    void removeRoute(NavRoute* route, const QVariant& result = {});

    // Opens a popup route over the top page. `component` is a Component or a
    // url of one; its root is a Popup (Dialog, Menu, Drawer, ...) or an item
    // that the view puts in a modal frame. It may also be a popup this
    // navigator made earlier and keeps (keepItem): the route shows it again,
    // given the properties anew.
    Q_INVOKABLE tavro::NavRoute* openPopup(const QVariant& component, const QVariantMap& properties = {},
                                           const QString& name = {});
    // The same from C++: answers the popup's result when it closes (null when
    // it was dismissed or removed with its page).
    QCoro::Task<QVariant> showPopup(QUrl component, QVariantMap properties, QString name = {});

    // The view reports a popup the user closed (Escape, outside press, close()).
    Q_INVOKABLE void popupClosed(tavro::NavRoute* route, const QVariant& result = {});

    // For the view: makes the item of a route under `parent`. Sets the
    // route's arguments on the properties the item has (others are left
    // out), its "route" property when it has one, its objectName (the route
    // name) when it has none, and the route in its InheritedScope. Null when
    // the component cannot be made (logged).
    Q_INVOKABLE QObject* createItem(tavro::NavRoute* route, QQuickItem* parent);
    Q_INVOKABLE bool isPopupObject(QObject* object) const;
    Q_INVOKABLE void destroyItem(QObject* item);
    // Keeps a popup item the view made when its route ends: destroyItem then
    // leaves it (closed) for a later openPopup to show again. It still goes
    // with the view that holds it.
    void keepItem(QObject* item);
    bool keeps(QObject* item) const;
    // Makes the popup of `source` under the view, as a route's item is made,
    // and keeps it for a later openPopup to show: a popup made ahead of its
    // first opening. `name` is its objectName. Null when it cannot be made
    // (logged).
    QObject* makeKeptPopup(const QUrl& source, const QString& name);

    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);

Q_SIGNALS:
    // For the view. `kept` pages stay; everything above them is replaced by `added`.
    void pagesReplaced(int kept, const QList<tavro::NavRoute*>& added);
    void pagePushed(tavro::NavRoute* route);
    void pagePopped(tavro::NavRoute* route);
    void popupOpened(tavro::NavRoute* route);
    void popupRemoved(tavro::NavRoute* route);
    // A page left; the view destroys its item once it no longer shows it.
    void pageFinished(QObject* item);
    void routesChanged();
    void mountedChanged();

private:
    NavRoute* previousOf(int index) const;
    int indexOf(const NavRoute* route) const;
    void takeAt(int index, const QVariant& result, bool popped);
    void removePopupsAbove(int pageIndex);
    // Sets a route's arguments, its "route" property and scope on its item.
    void giveRoute(NavRoute* route, QObject* object);
    // Makes `component`'s object in `context`, owned from C++ under
    // `parent`; `prepare` runs before its bindings complete. `failure` starts
    // the line logged when it cannot be made.
    QObject* build(QQmlComponent& component, QQmlContext* context, QQuickItem* parent, const QString& failure,
                   const std::function<void(QObject*)>& prepare);
    void updateCurrent();
    void notifyPush(NavRoute* route, NavRoute* previous);
    template <typename F>
    void forObservers(F f) {
        const auto copy = observers_;
        for (NavigatorObserver* o : copy) f(o);
    }

    QString label_;
    QList<NavRoute*> routes_;
    QList<NavigatorObserver*> observers_;
    QPointer<QQuickItem> view_;
    QList<QPointer<QObject>> kept_;
};

// The root navigator (the whole window), once the router has made it.
// Code outside the view tree asks it whether the router has mounted.
class RootNavigatorKey {
public:
    static Navigator* current();
    static void set(Navigator* navigator);
};

}  // namespace tavro
