#pragma once

// Which locations are the settings', and how locations chosen outside the
// pages (the host's menus) reach them: as the settings dialog over the app
// shell where the dialog is used, else through the router.
#include "player/domain/enum_names.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>
#include <optional>

namespace tavro {

// The settings' categories, in the order the dialog lists them.
enum class SettingsCategory { connections, backup, playback, appearance, diagnostics, about };
TAVRO_ENUM_NAMES(SettingsCategory, "connections", "backup", "playback", "appearance", "diagnostics", "about");

// Settings open as a dialog over the app shell (the desktop).
extern const Provider<bool> settingsDialogEnabledProvider;

// The whole query of a location whose "section" is "backup"; none otherwise.
std::optional<QString> backupRequestOf(const QString& location);
// "/settings?section=backup&request=<now in microseconds>": every request
// differs, so a repeated one reveals the backup section again.
QString backupRequestLocation();
// "/sources/add", or "/sources/add/<kind>".
QString addServerLocation(std::optional<SourceKind> kind = std::nullopt);

// The category a settings location opens on; none for any other location
// ("/settings/" and "/sources/manage?section=devices" among them).
std::optional<SettingsCategory> settingsCategoryFor(const QString& location);

// A navigation command of the host's menu: the dialog takes it when it can
// (`openFromHost`); a settings location it did not take is dropped while the
// dialog is enabled (something covers the shell); anything else goes to the
// router.
void routeMenuNavigation(const QString& location, bool dialogEnabled,
                         const std::function<bool(const QString&)>& openFromHost,
                         const std::function<void(const QString&)>& navigate);

}  // namespace tavro
