// Qt Quick tests of the application style and the `Theme` scope.
#include "player/core/theme/app_theme.h"
#include "player/core/theme/tavro_palette.h"
#include "player/presentation/style/style.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// Lets a test install a theme as the application root does.
class ThemeSwitch : public QObject {
    Q_OBJECT
public:
    // An unknown preset name falls back to projectionBooth instead of failing, so a misspelt name
    // still installs a theme.
    Q_INVOKABLE void install(const QString& preset, bool liquid) {
        const auto value = tavro::enumFromName<tavro::ThemePreset>(preset).value_or(tavro::ThemePreset::projectionBooth);
        tavro::app_theme::install(tavro::app_theme::build(tavro::paletteOf(value), liquid));
    }
    Q_INVOKABLE void reset() { tavro::app_theme::install(tavro::app_theme::darkTheme()); }
    // Applies the same fallback as install, so one name passed to both gives one palette.
    Q_INVOKABLE QColor glassSecondary(const QString& preset) const {
        const auto value = tavro::enumFromName<tavro::ThemePreset>(preset).value_or(tavro::ThemePreset::projectionBooth);
        return QColor::fromRgba(tavro::app_theme::glassSecondary(tavro::paletteOf(value)));
    }
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test finds this slot by its name and calls it before the QML tests load, so the
    // style and `themeSwitch` are there for their first bindings.
    void qmlEngineAvailable(QQmlEngine* engine) {
        tavro::installAppStyle(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("themeSwitch"), &switch_);
    }

private:
    // A context property takes no ownership, so the object lives here, as long as the setup.
    ThemeSwitch switch_;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(style_test, Setup)

#include "style_test.moc"
