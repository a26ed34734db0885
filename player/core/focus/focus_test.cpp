// Qt Quick Test of the focus regions, and the geometry rules underneath.
#include "player/core/focus/focus_memory.h"
#include "player/core/focus/region_traversal.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace tavro {
namespace {

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        qmlRegisterType<RegionTraversal>("Tavro.Focus", 1, 0, "RegionTraversal");
        qmlRegisterType<SidebarFocusBoundary>("Tavro.Focus", 1, 0, "SidebarFocusBoundary");
        qmlRegisterType<FocusMemoryRegion>("Tavro.Focus", 1, 0, "FocusMemoryRegion");
        qmlRegisterUncreatableType<FocusMemoryItem>("Tavro.Focus", 1, 0, "FocusMemoryItem", QStringLiteral("attached"));
        qmlRegisterSingletonType<FocusMemory>("Tavro.Focus", 1, 0, "FocusMemory",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new FocusMemory; });
    }
};

}  // namespace
}  // namespace tavro

QUICK_TEST_MAIN_WITH_SETUP(focus, tavro::Setup)

#include "focus_test.moc"
