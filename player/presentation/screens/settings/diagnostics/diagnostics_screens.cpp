/*
 * Registers the shared settings and status types, then the diagnostics module, once per process,
 * and binds the screen's name to its page on every call.
 */
#include "player/presentation/screens/settings/diagnostics/diagnostics_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/settings/widgets/settings_widgets.h"
#include "player/presentation/widgets/status/connection_status.h"

#include <QUrl>

// Declared at global scope, since inside tavro it would name a different function.
void qml_register_types_Tavro_Settings_Diagnostics();


namespace tavro {

void registerDiagnosticsScreens() {
    static const bool registered = [] {
        registerSettingsWidgets();
        registerStatusQmlTypes();
        qml_register_types_Tavro_Settings_Diagnostics();
        return true;
    }();
    (void)registered;
    ScreenRegistry::bind(QStringLiteral("diagnostics"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Settings/Diagnostics/DiagnosticsScreen.qml")));
}

}  // namespace tavro
