#pragma once

// How locations chosen outside the pages (the host's menus) reach the
// settings: as a dialog over the current page where the settings screens
// offer one, else through the router. The settings screens install the
// dialog's opener and switch the dialog on; until then settings open as
// routed pages.
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>

namespace tavro {

// Settings open as a dialog over the current page.
inline const Provider<bool> settingsDialogEnabledProvider{"settingsDialogEnabledProvider", [](Ref) { return false; }};

// Opens a location in the settings dialog; answers whether it did.
using SettingsDialogOpener = std::function<bool(const QString& location)>;
inline const Provider<SettingsDialogOpener> settingsDialogOpenerProvider{
    "settingsDialogOpenerProvider", [](Ref) { return SettingsDialogOpener([](const QString&) { return false; }); }};

// "/settings" and the locations below it.
bool isSettingsLocation(const QString& location);

// The dialog is asked first; a settings location it did not open goes
// nowhere while the dialog is enabled; anything else goes to the router.
void routeMenuNavigation(const QString& location, bool dialogEnabled, const SettingsDialogOpener& openDialog,
                         const std::function<void(const QString&)>& navigate);

}  // namespace tavro
