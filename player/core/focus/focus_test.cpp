// Qt Quick Test of the focus regions, and the geometry rules underneath.
#include "player/core/focus/region_traversal.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace tavro {
namespace {

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) {
        registerFocusQmlTypes("Tavro.Focus");
    }
};

}  // namespace
}  // namespace tavro

QUICK_TEST_MAIN_WITH_SETUP(focus, tavro::Setup)

#include "focus_test.moc"
