/*
 * Builds and recognises the location strings that lead to settings, and decides who handles a menu
 * command. Recognition is mostly exact comparison of the whole string, with the backup section as
 * the exception that parses the query. routeMenuNavigation() uses that recognition to keep
 * settings locations from the router while the dialog is enabled.
 */
#include "player/core/settings/settings_navigation.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

namespace tavro {

std::optional<QString> backupRequestOf(const QString& location) {
    const QUrl url(location);
    // Looks at the query alone; checking the path is left to settingsCategoryFor().
    if (QUrlQuery(url).queryItemValue(QStringLiteral("section")) != u"backup") return std::nullopt;
    return url.query();
}

QString backupRequestLocation() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Two requests within one microsecond still differ.
    static qint64 last = 0;
    // Strictly increasing within the process: if last is 100 and the clock also says 100, or has
    // gone back to 90, the result is 101.
    last = std::max<qint64>(last + 1, now.count());
    return QStringLiteral("/settings?section=backup&request=") + QString::number(last);
}

QString addServerLocation(std::optional<SourceKind> kind) {
    return kind ? QStringLiteral("/sources/add/") + toName(*kind) : QStringLiteral("/sources/add");
}

std::optional<SettingsCategory> settingsCategoryFor(const QString& location) {
    const QUrl url(location);
    // The path test rejects a backup section on another page, such as
    // "/sources/manage?section=backup".
    if (url.isValid() && url.path() == u"/settings" && backupRequestOf(location)) return SettingsCategory::backup;
    if (location == u"/settings") return SettingsCategory::connections;
    if (location == u"/sources/manage") return SettingsCategory::connections;
    if (location == u"/settings/paired-devices") return SettingsCategory::connections;
    if (location == u"/settings/diagnostics") return SettingsCategory::diagnostics;
    return std::nullopt;
}

void routeMenuNavigation(const QString& location, bool dialogEnabled,
                         const std::function<bool(const QString&)>& openFromHost,
                         const std::function<void(const QString&)>& navigate) {
    // Asked first, and for every location, so a host may also take ones that are not settings. An
    // empty function counts as not taken.
    if (openFromHost && openFromHost(location)) return;
    if (dialogEnabled && settingsCategoryFor(location)) return;
    if (navigate) navigate(location);
}

const Provider<bool> settingsDialogEnabledProvider{"settingsDialogEnabledProvider", [](Ref) { return true; }};

}  // namespace tavro
