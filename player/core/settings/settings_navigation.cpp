#include "player/core/settings/settings_navigation.h"

#include <QUrl>

namespace tavro {

bool isSettingsLocation(const QString& location) {
    const QString path = QUrl(location).path();
    return path == QLatin1String("/settings") || path.startsWith(QLatin1String("/settings/"));
}

void routeMenuNavigation(const QString& location, bool dialogEnabled, const SettingsDialogOpener& openDialog,
                         const std::function<void(const QString&)>& navigate) {
    if (openDialog && openDialog(location)) return;
    if (dialogEnabled && isSettingsLocation(location)) return;
    if (navigate) navigate(location);
}

}  // namespace tavro
