/*
 * Registers the QML types of Tavro.Settings and the SettingsRules singleton beside them; the
 * static local makes later calls do nothing.
 */
#include "player/presentation/screens/settings/widgets/settings_widgets.h"

#include "player/presentation/screens/settings/widgets/settings_rules.h"

#include <QQmlEngine>

void qml_register_types_Tavro_Settings();

namespace tavro {

void registerSettingsWidgets() {
    static const bool registered = [] {
        qml_register_types_Tavro_Settings();
        // Each engine that asks gets its own object and owns it.
        qmlRegisterSingletonType<SettingsRules>("Tavro.Settings", 1, 0, "SettingsRules",
                                                [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsRules; });
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
