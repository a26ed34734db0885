/*
 * Registers the widget and update modules before this module's own types, inside a static
 * initializer that runs once per process, so repeated calls from several fixtures are harmless.
 */
#include "player/presentation/screens/settings/sections/settings_sections_registration.h"

#include "player/presentation/screens/settings/update/update_view_model.h"
#include "player/presentation/screens/settings/widgets/settings_widgets.h"

void qml_register_types_Tavro_Settings_Sections();

namespace tavro {

void registerSettingsSections() {
    static const bool registered = [] {
        registerSettingsWidgets();
        registerUpdateViews();
        qml_register_types_Tavro_Settings_Sections();
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
