#include "player/presentation/style/style.h"

#include "packages/vitreon/src/core/vitreon_types.h"
#include "player/core/theme/app_theme.h"
#include "player/presentation/widgets/toast/toaster.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>

void qml_register_types_Tavro_Theme();
void qml_register_types_TavroStyle();
void qml_register_types_Tavro_Controls();

namespace tavro {

void installAppStyle(QQmlEngine& engine) {
    static const bool registered = [] {
        vitreon::registerQmlTypes();
        qml_register_types_Tavro_Theme();
        qml_register_types_TavroStyle();
        qml_register_types_Tavro_Controls();
        registerToastQmlTypes();
        fonts::registerApplicationFonts();
        // Text that sets only a size or weight starts from the application's
        // font: make that the body face, not the system's.
        QFont base = QGuiApplication::font();
        base.setFamilies({fonts::body});
        QGuiApplication::setFont(base);
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (QQuickStyle::name() != QLatin1String("TavroStyle")) QQuickStyle::setStyle(QStringLiteral("TavroStyle"));
}

}  // namespace tavro
