// Qt Quick tests of the kit's and the application's controls, driven by keys
// and taps.
#include "packages/vitreon/src/core/motion.h"
#include "player/core/theme/app_theme.h"
#include "player/presentation/style/style.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class ThemeSwitch : public QObject {
    Q_OBJECT
public:
    // Both looks are built from the same palette, so switching between them changes the liquid
    // flag alone.
    Q_INVOKABLE void look(bool liquid) {
        tavro::app_theme::install(tavro::app_theme::build(tavro::palettes::projectionBooth(), liquid));
    }
    Q_INVOKABLE void reduceMotion(bool reduced) { vitreon::Motion::setReduced(reduced); }
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test finds this slot by its name and calls it before a test file is loaded, so the
    // style and `themeSwitch` exist when QML first refers to them.
    void qmlEngineAvailable(QQmlEngine* engine) {
        tavro::installAppStyle(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("themeSwitch"), &switch_);
    }

private:
    // The context property does not own this object; as a member of Setup it outlives the engine.
    ThemeSwitch switch_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(controls_test, Setup)

#include "controls_test.moc"
