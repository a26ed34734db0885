#pragma once

// Opening the settings: every opener (the app shell's navigation, the host's
// menu, banners) comes here. Where the dialog is used it opens one settings
// dialog on the root navigator, or re-targets the one already open; else the
// settings are routed.
//
//   openSettingsForRoute(container, "/settings/diagnostics")   // true: the dialog took it
//   spawnGuarded("settings", openSettings(container, SettingsCategory::about));
#include "player/core/settings/settings_navigation.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <QCoro/QCoroTask>

#include <optional>

class QQuickItem;

namespace tavro {

class SettingsDialogController;

// The dialog's component, shown as a popup of the root navigator.
QUrl settingsDialogUrl();
inline constexpr const char* settingsDialogRouteName = "settings_dialog";

// Opens the dialog on `category` (revealing the hub's `connectionsSection`
// when given) and ends when it closes; with a dialog open, re-targets it and
// ends at once; where the dialog is not used, routes and ends at once.
QCoro::Task<void> openSettings(ProviderContainer& container, SettingsCategory category,
                               std::optional<QString> connectionsSection = std::nullopt);
// Makes the dialog ahead, closed, on the root navigator that keeps it for
// the first opening, and draws it once out of sight (the renderer's shaders,
// the glyphs and images of its first pane ready): that opening then only
// shows it. Does nothing where the dialog is not used, with a dialog made or
// open, or before the router's navigator is drawn.
QCoro::Task<void> prepareSettingsDialog(ProviderContainer& container);
// The dialog made ahead or by an earlier opening (closed or open), or null.
QObject* keptSettingsDialog();

// True when `location` is a settings location and the dialog opened (or was
// re-targeted) for it; the caller routes otherwise.
bool openSettingsForRoute(ProviderContainer& container, const QString& location);
// The same from the app shell, while it is the top route or a dialog is open.
bool openSettingsFromHost(const QString& location);

// The two process-wide slots: the open dialog's controller and the app
// shell's item.
struct SettingsSlots {
    static SettingsDialogController* openDialog();
    // The shell puts its item here when it is made and takes it out as it goes.
    static void setHost(QQuickItem* host);
    static void releaseHost(QQuickItem* host);
    // The host while it is shown and either on top or under an open dialog.
    static QQuickItem* openableHost();
};

// The dialog's size in a window: compact below 640 × 420 (no inset, square
// corners), else inset 24 with corners of 18; at most 880 × 600.
struct SettingsDialogGeometry {
    bool compact = false;
    double inset = 0;
    double radius = 0;
    QSizeF size;
    friend bool operator==(const SettingsDialogGeometry&, const SettingsDialogGeometry&) = default;
};
SettingsDialogGeometry settingsDialogGeometry(QSizeF window);

// For QML: the shell's slot, opening from an item, the geometry.
class SettingsOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void setHost(QQuickItem* host) { SettingsSlots::setHost(host); }
    Q_INVOKABLE void releaseHost(QQuickItem* host) { SettingsSlots::releaseHost(host); }
    // openSettingsForRoute with the container of `context`.
    Q_INVOKABLE bool openForRoute(QObject* context, const QString& location);
    // openSettings of a category by name, without waiting.
    Q_INVOKABLE void open(QObject* context, const QString& category, const QString& connectionsSection = {});
    // {compact, inset, radius, width, height}.
    Q_INVOKABLE QVariantMap geometry(double width, double height) const;
};

// Registers "SettingsOpener" (a singleton) in "Tavro.Settings.Opening".
void registerSettingsOpening();

}  // namespace tavro
