#include "player/presentation/style/style.h"

#include "player/core/theme/app_theme.h"

#include <QQmlEngine>
#include <QQuickStyle>

void qml_register_types_Vitreon();
void qml_register_types_Tavro_Theme();
void qml_register_types_TavroStyle();

namespace tavro {

void installAppStyle(QQmlEngine& engine) {
    static const bool registered = [] {
        qml_register_types_Vitreon();
        qml_register_types_Tavro_Theme();
        qml_register_types_TavroStyle();
        fonts::registerApplicationFonts();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickStyle::setStyle(QStringLiteral("TavroStyle"));
}

}  // namespace tavro
