#include "player/core/navigation/navigator.h"
#include "player/core/navigation/route_stack_observer.h"

#include "player/foundation/inherited_scope/inherited_scope.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

PageSpec page(const char* key, QVariantMap args = {}) {
    PageSpec spec;
    spec.name = q(key);
    spec.pageKey = q(key);
    spec.location = q("/") + q(key);
    spec.arguments = std::move(args);
    return spec;
}

QStringList keys(const Navigator& navigator) {
    QStringList out;
    for (const NavRoute* route : navigator.routes()) out << (route->isPopup() ? q("popup:") + route->name() : route->pageKey());
    return out;
}

// An engine, a parent item for the items a navigator makes, and QML files
// written to a temporary folder.
struct QmlHost {
    QmlHost() {
        QQmlComponent host(&engine);
        host.setData("import QtQuick\nItem {}\n", QUrl());
        parent.reset(qobject_cast<QQuickItem*>(host.create()));
    }
    QUrl file(const QString& name, const QByteArray& text) {
        QFile out(dir.filePath(name));
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(text);
        return QUrl::fromLocalFile(out.fileName());
    }
    QTemporaryDir dir;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> parent;
};

TEST(Navigator, SetPagesKeepsTheLeadingPagesWithEqualKeys) {
    Navigator navigator(q("test"));
    QSignalSpy replaced(&navigator, &Navigator::pagesReplaced);
    navigator.setPages({page("a"), page("b", {{q("x"), 1}})});
    NavRoute* a = navigator.routes()[0];
    NavRoute* b = navigator.routes()[1];
    navigator.openPopup(QUrl(q("qrc:/d.qml")), {}, q("over-b"));

    navigator.setPages({page("a"), page("b", {{q("x"), 2}}), page("c")});
    EXPECT_EQ(keys(navigator), (QStringList{q("a"), q("b"), q("popup:over-b"), q("c")}));
    EXPECT_EQ(navigator.routes()[0], a);
    EXPECT_EQ(b->arguments().value(q("x")).toInt(), 2);
    EXPECT_EQ(replaced.last().at(0).toInt(), 2);

    // A page that leaves takes its popups with it.
    QSignalSpy finished(b, &NavRoute::finished);
    navigator.setPages({page("a"), page("d")});
    EXPECT_EQ(keys(navigator), (QStringList{q("a"), q("d")}));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(replaced.last().at(0).toInt(), 1);
    EXPECT_TRUE(navigator.routes().last()->isCurrent());
    EXPECT_FALSE(navigator.routes().first()->isCurrent());
}

// A page outlives its route while it leaves (its view lets it fade out);
// from the moment the route goes, the page's scope no longer hands it down,
// so a binding below that reads the scope never meets a route that is gone.
TEST(Navigator, ALeavingPageLetsGoOfItsRouteFirst) {
    QmlHost host;
    ASSERT_NE(host.parent, nullptr);

    Navigator navigator(q("test"));
    PageSpec a = page("a");
    PageSpec b = page("b");
    b.source = host.file(q("Page.qml"), "import QtQuick\nItem {}\n");
    navigator.setPages({a, b});
    NavRoute* route = navigator.routes().last();
    QPointer<QObject> item = navigator.createItem(route, host.parent.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(InheritedScope::lookup(item, q("route")).value<NavRoute*>(), route);

    ASSERT_TRUE(navigator.pop());
    ASSERT_TRUE(item) << "the page is still leaving";
    EXPECT_EQ(InheritedScope::lookup(item, q("route")).value<NavRoute*>(), nullptr);
    delete item.data();
}

// A popup the navigator keeps is left by destroyItem when its route ends,
// and a later route shows the same item with that route's properties; it
// still goes with its parent.
TEST(Navigator, AKeptPopupOpensAgainOnALaterRoute) {
    QmlHost host;
    ASSERT_NE(host.parent, nullptr);
    QQuickItem* parentItem = host.parent.get();
    const QUrl file = host.file(q("Dialog.qml"), "import QtQuick\nimport QtQuick.Templates as T\nT.Popup { property string title }\n");

    Navigator navigator(q("test"));
    navigator.setPages({page("a")});
    NavRoute* first = navigator.openPopup(file, {{q("title"), q("one")}}, q("dialog"));
    QPointer<QObject> dialog = navigator.createItem(first, parentItem);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), q("one"));
    navigator.keepItem(dialog);
    navigator.popupClosed(first);
    navigator.destroyItem(dialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog) << "a kept popup outlives its route";

    NavRoute* second = navigator.openPopup(QVariant::fromValue<QObject*>(dialog.data()), {{q("title"), q("two")}}, q("dialog"));
    EXPECT_EQ(keys(navigator), (QStringList{q("a"), q("popup:dialog")}));
    EXPECT_EQ(navigator.createItem(second, parentItem), dialog.data());
    EXPECT_EQ(second->item(), dialog.data());
    EXPECT_EQ(dialog->property("title").toString(), q("two"));
    EXPECT_EQ(InheritedScope::lookup(dialog, q("route")).value<NavRoute*>(), second);

    navigator.popupClosed(second);
    host.parent.reset();
    EXPECT_FALSE(dialog) << "it goes with its parent";
}

TEST(Navigator, PopNeverTakesTheFirstPage) {
    Navigator navigator(q("test"));
    navigator.setPages({page("a")});
    EXPECT_FALSE(navigator.canPop());
    EXPECT_FALSE(navigator.pop());
    navigator.pushPage(page("b"));
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(keys(navigator), QStringList{q("a")});
}

// A popup that must not close (logs on their way) keeps Back from popping
// the pages under it, in every navigator of its window.
TEST(Navigator, AHoldingPopupRefusesPopsUntilItLetsGoOrGoes) {
    QQuickWindow window;
    QQuickItem rootView(window.contentItem());
    QQuickItem shellView(&rootView);
    Navigator root(q("root"));
    Navigator shell(q("shell"));
    root.attachView(&rootView);
    shell.attachView(&shellView);
    root.setPages({page("shell"), page("player")});
    shell.setPages({page("home"), page("settings"), page("diagnostics")});
    Navigator elsewhere(q("elsewhere"));  // drawn in no window
    elsewhere.setPages({page("a"), page("b")});

    auto dialog = std::make_unique<QObject>();
    shell.holdPops(dialog.get());
    shell.holdPops(dialog.get());  // holding twice is one hold
    for (Navigator* held : {&shell, &root}) {
        EXPECT_FALSE(held->canPop()) << held->label().toStdString();
        EXPECT_FALSE(held->pop()) << held->label().toStdString();
    }
    EXPECT_EQ(keys(shell), (QStringList{q("home"), q("settings"), q("diagnostics")}));
    EXPECT_EQ(keys(root), (QStringList{q("shell"), q("player")}));
    EXPECT_TRUE(elsewhere.canPop());

    shell.releasePops(dialog.get());
    EXPECT_TRUE(shell.pop());
    EXPECT_EQ(keys(shell), (QStringList{q("home"), q("settings")}));

    // A holder destroyed while holding lets go.
    root.holdPops(dialog.get());
    EXPECT_FALSE(shell.pop());
    dialog.reset();
    EXPECT_TRUE(shell.pop());
    EXPECT_TRUE(root.pop());

    // Without a view a navigator holds only itself.
    auto sheet = std::make_unique<QObject>();
    elsewhere.holdPops(sheet.get());
    EXPECT_FALSE(elsewhere.pop());
    shell.pushPage(page("about"));
    EXPECT_TRUE(shell.pop());
    elsewhere.releasePops(sheet.get());
    EXPECT_TRUE(elsewhere.pop());
}

TEST(Navigator, APopupAnswersItsResultOnce) {
    Navigator navigator(q("test"));
    navigator.setPages({page("a")});
    auto probe = test::startTask(navigator.showPopup(QUrl(q("qrc:/picker.qml")), {}, q("picker")));
    ASSERT_FALSE(probe->done);
    NavRoute* popup = navigator.top();
    EXPECT_TRUE(popup->isPopup());
    popup->close(q("chosen"));
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value().toString(), q("chosen"));
    navigator.popupClosed(popup, q("again"));  // the view's late report changes nothing
    EXPECT_EQ(keys(navigator), QStringList{q("a")});

    // Dismissed, or removed with its page: null.
    auto dismissed = test::startTask(navigator.showPopup(QUrl(q("qrc:/picker.qml")), {}));
    navigator.popupClosed(navigator.top());
    ASSERT_TRUE(dismissed->done);
    EXPECT_FALSE(dismissed->value().isValid());
}

TEST(Navigator, ObserversHearPushesRemovalsAndReplacements) {
    Navigator navigator(q("test"));
    RouteStackObserver observer;
    navigator.addObserver(&observer);
    navigator.setPages({page("a"), page("b")});
    EXPECT_EQ(observer.routes().size(), 2);
    navigator.setPages({page("c")});
    ASSERT_EQ(observer.routes().size(), 1);
    EXPECT_EQ(observer.routes()[0]->pageKey(), q("c"));

    // A replacement of a route the observer never saw is appended.
    Navigator other(q("other"));
    other.setPages({page("x")});
    observer.didReplace(other.routes()[0], nullptr);
    EXPECT_EQ(observer.routes().size(), 2);
    observer.didReplace(navigator.routes()[0], other.routes()[0]);
    EXPECT_EQ(observer.routes().size(), 2);
    EXPECT_EQ(observer.routes()[1], navigator.routes()[0]);

    // Disposed: nothing more is heard.
    int changes = 0;
    QObject::connect(&observer, &RouteStackObserver::changed, [&] { ++changes; });
    navigator.pushPage(page("d"));
    observer.dispose();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

TEST(Navigator, CoverIsAPageAboveTheRoute) {
    Navigator navigator(q("test"));
    navigator.setPages({page("shell")});
    NavRoute* shell = navigator.first();
    const auto routes = [&] { return navigator.routes(); };
    EXPECT_FALSE(PageCoverObserver::coveredByPage(shell, routes()));
    navigator.openPopup(QUrl(q("qrc:/d.qml")));
    EXPECT_FALSE(PageCoverObserver::coveredByPage(shell, routes()));
    navigator.pushPage(page("player"));
    EXPECT_TRUE(PageCoverObserver::coveredByPage(shell, routes()));
    EXPECT_FALSE(PageCoverObserver::coveredByPage(nullptr, routes()));
    EXPECT_FALSE(PageCoverObserver::coveredByPage(shell, {}));
}

}  // namespace
}  // namespace tavro
