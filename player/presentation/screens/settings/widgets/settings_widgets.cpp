#include "player/presentation/screens/settings/widgets/settings_widgets.h"

void qml_register_types_Tavro_Settings();

namespace tavro {

void registerSettingsWidgets() {
    static const bool registered = [] {
        qml_register_types_Tavro_Settings();
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
