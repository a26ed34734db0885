// Qt Quick Test: values handed down through InheritedScope.
#include "player/foundation/inherited_scope/inherited_scope.h"

#include <QQmlEngine>
#include <QtQuickTest>

namespace tavro {
namespace {

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine*) { InheritedScope::registerType(); }
};

}  // namespace
}  // namespace tavro

QUICK_TEST_MAIN_WITH_SETUP(inherited_scope, tavro::Setup)

#include "inherited_scope_test.moc"
