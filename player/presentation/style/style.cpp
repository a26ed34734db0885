#include "player/presentation/style/style.h"

#include "packages/vitreon/src/core/vitreon_types.h"
#include "player/core/theme/app_theme.h"

#include <QQmlEngine>
#include <QQuickStyle>

void qml_register_types_Tavro_Theme();
void qml_register_types_TavroStyle();
void qml_register_types_Tavro_Controls();
void qml_register_types_Tavro_Toast();

namespace tavro {

void installAppStyle(QQmlEngine& engine) {
    static const bool registered = [] {
        vitreon::registerQmlTypes();
        qml_register_types_Tavro_Theme();
        qml_register_types_TavroStyle();
        qml_register_types_Tavro_Controls();
        qml_register_types_Tavro_Toast();
        fonts::registerApplicationFonts();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (QQuickStyle::name() != QLatin1String("TavroStyle")) QQuickStyle::setStyle(QStringLiteral("TavroStyle"));
}

}  // namespace tavro
