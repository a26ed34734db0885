/*
 * Turns a request for the settings into one of three outcomes: the open dialog is re-targeted, a
 * new one is shown, or the router is sent to a location. Requests from QML and the shell find
 * their container first and end in openSettings(), whose coroutine spans the dialog's life from
 * openPopup() to the route's finished signal. Static slots hold the open dialog's controller, the
 * shell's item and a dialog item reused between openings. They are guarded pointers without locks,
 * so all of this belongs to the GUI thread.
 */
#include "player/presentation/screens/settings/opening/settings_opening.h"

#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace tavro {

namespace {

QPointer<SettingsDialogController>& dialogSlot() {
    static QPointer<SettingsDialogController> slot;
    return slot;
}

QPointer<QQuickItem>& hostSlot() {
    static QPointer<QQuickItem> slot;
    return slot;
}

// The dialog the first opening made, kept closed by its navigator for the
// next openings (building it again took longer than the user waits).
struct KeptDialog {
    QPointer<Navigator> navigator;
    QPointer<QObject> item;
};

KeptDialog& keptDialog() {
    static KeptDialog kept;
    return kept;
}

// Where the dialog is not used, the settings' locations.
void routeSettings(AppRouter& router, SettingsCategory category, const std::optional<QString>& section) {
    // Playback, appearance and about have no location of their own and share "/settings". That one
    // and backup are reached with go(), while diagnostics and connections are pushed over the
    // current location.
    switch (category) {
    case SettingsCategory::playback:
    case SettingsCategory::appearance:
    case SettingsCategory::about: router.go(QStringLiteral("/settings")); return;
    case SettingsCategory::backup: router.go(backupRequestLocation()); return;
    case SettingsCategory::diagnostics: router.push(QStringLiteral("/settings/diagnostics")); return;
    case SettingsCategory::connections:
        router.push(section ? QStringLiteral("/sources/manage?section=") + *section : QStringLiteral("/sources/manage"));
        return;
    }
}

}  // namespace

QUrl settingsDialogUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SettingsDialog.qml")); }

SettingsDialogController* SettingsSlots::openDialog() { return dialogSlot().data(); }

void SettingsSlots::setHost(QQuickItem* host) { hostSlot() = host; }

void SettingsSlots::releaseHost(QQuickItem* host) {
    // The comparison keeps a newer host in place when an older one is released after its successor
    // was set.
    if (hostSlot() == host) hostSlot() = nullptr;
}

QQuickItem* SettingsSlots::openableHost() {
    QQuickItem* host = hostSlot().data();
    if (!host || !host->window()) return nullptr;
    // Under an open dialog the host's route is no longer the current one, so this check must come
    // before the route test, or the host could not re-target the dialog.
    if (openDialog()) return host;
    auto* route = qobject_cast<NavRoute*>(InheritedScope::lookup(host, QStringLiteral("route")).value<QObject*>());
    return route && route->isCurrent() ? host : nullptr;
}

QCoro::Task<void> openSettings(ProviderContainer& container, SettingsCategory category,
                               std::optional<QString> connectionsSection) {
    const bool enabled = container.read(settingsDialogEnabledProvider);
    const std::shared_ptr<AppRouter> router = container.read(appRouterProvider);
    if (enabled && dialogSlot()) {
        dialogSlot()->setCategory(category);
        if (connectionsSection) dialogSlot()->setSectionRequest(*connectionsSection);
        co_return;
    }
    if (!enabled) {
        if (router) routeSettings(*router, category, connectionsSection);
        co_return;
    }
    Navigator* root = router ? router->rootNavigator() : nullptr;
    if (!root) co_return;
    // The dialog's route owns nothing of the controller: the controller lives
    // until the dialog has gone, then is disposed.
    QPointer<SettingsDialogController> controller =
        new SettingsDialogController(category, connectionsSection.value_or(QString()));
    // Filled before the popup is made, so a request arriving during the opening re-targets this
    // controller instead of making a second dialog.
    dialogSlot() = controller;
    const QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller.data())},
                                 {QStringLiteral("openedFrom"), router->location()}};
    std::exception_ptr failure;
    try {
        KeptDialog& kept = keptDialog();
        // The kept item is reused only if it still exists, was kept for this same navigator, and
        // that navigator still keeps it. Otherwise the dialog is made again from its URL.
        const bool reused = kept.item && kept.navigator == root && root->keeps(kept.item);
        // Made ahead and still drawn out of sight: closed first.
        if (reused && kept.item->property("outOfSight").toBool())
            QMetaObject::invokeMethod(kept.item, "endOutOfSight");
        NavRoute* route = root->openPopup(reused ? QVariant::fromValue<QObject*>(kept.item.data())
                                                 : QVariant::fromValue(settingsDialogUrl()),
                                          properties, QString::fromLatin1(settingsDialogRouteName));
        // Made before removeRoute() below, so that a finish caused by the removal is not missed by
        // the wait.
        SignalAwaiter finished(route, &NavRoute::finished);
        // A drawn navigator that could not make the dialog keeps no route.
        if (root->isMounted() && !route->item()) root->removeRoute(route);
        if (!reused && route->item()) {
            root->keepItem(route->item());
            kept = {root, route->item()};
        }
        co_await finished;
    } catch (...) {
        // Held back so that the slot and the controller are cleaned up on failure too, then thrown
        // again at the end.
        failure = std::current_exception();
    }
    // Another opening may have filled the slot by now, and its controller must stay.
    if (dialogSlot() == controller) dialogSlot() = nullptr;
    if (controller) {
        controller->dispose();
        // Deletion waits for the event loop, since handlers of the signal just emitted may still
        // refer to the controller.
        controller->deleteLater();
    }
    if (failure) std::rethrow_exception(failure);
}

QObject* keptSettingsDialog() { return keptDialog().item.data(); }

QCoro::Task<void> prepareSettingsDialog(ProviderContainer& container) {
    const std::shared_ptr<AppRouter> router = container.read(appRouterProvider);
    Navigator* root = router ? router->rootNavigator() : nullptr;
    QQuickItem* view = root ? root->view() : nullptr;
    if (!view || !container.read(settingsDialogEnabledProvider) || keptDialog().item || dialogSlot()) co_return;
    QObject* dialog = root->makeKeptPopup(settingsDialogUrl(), QString::fromLatin1(settingsDialogRouteName));
    if (!dialog) co_return;
    keptDialog() = {root, dialog};
    // With assistive technology running it is not drawn ahead: an open popup
    // would be there for it, however far out of sight.
    if (QAccessible::isActive()) co_return;
    // Drawn out of sight until a frame that holds it has been shown (the one
    // in flight as it opened may not), then closed again.
    QPointer<QObject> guard = dialog;
    QPointer<QQuickWindow> window = view->window();
    if (!window) co_return;
    SignalAwaiter swapped(window.data(), &QQuickWindow::frameSwapped, std::chrono::seconds(5));
    QMetaObject::invokeMethod(dialog, "drawOutOfSight");
    // Each round asks for a frame and waits up to five seconds for its swap; any other end of the
    // wait, such as a timeout, stops the loop. The dialog and the window are checked again because
    // either can be destroyed during the wait.
    for (int frame = 0; frame < 2 && guard && window; ++frame) {
        window->update();
        if (co_await swapped != SignalWait::emitted) break;
    }
    // An opening that took the dialog during the wait has already ended the out-of-sight state, so
    // the property is checked to avoid closing a dialog the user sees.
    if (guard && guard->property("outOfSight").toBool()) QMetaObject::invokeMethod(guard, "endOutOfSight");
}

bool openSettingsForRoute(ProviderContainer& container, const QString& location) {
    const std::optional<SettingsCategory> category = settingsCategoryFor(location);
    if (!category) return false;
    if (!container.read(settingsDialogEnabledProvider)) return false;
    std::optional<QString> section;
    // This location names its section only through its path, so the section is filled in here; the
    // query of a location is not passed on.
    if (location == u"/settings/paired-devices") section = QStringLiteral("devices");
    spawnGuarded(QStringLiteral("settings dialog"), openSettings(container, *category, section));
    return true;
}

bool openSettingsFromHost(const QString& location) {
    QQuickItem* host = SettingsSlots::openableHost();
    ProviderContainer* container = host ? ProviderScope::of(host) : nullptr;
    return container && openSettingsForRoute(*container, location);
}

SettingsDialogGeometry settingsDialogGeometry(QSizeF window) {
    SettingsDialogGeometry g;
    // A 900 × 700 window gives 900 - 48 = 852 wide and 700 - 48 = 652 high, the latter capped to
    // 600. The lower bound of 0 matters only for a negative window size, as a window that keeps
    // the inset is at least 640 × 420.
    g.compact = window.width() < 640 || window.height() < 420;
    g.inset = g.compact ? 0 : 24;
    g.radius = g.compact ? 0 : 18;
    g.size = QSizeF(std::clamp(window.width() - 2 * g.inset, 0.0, 880.0),
                    std::clamp(window.height() - 2 * g.inset, 0.0, 600.0));
    return g;
}

bool SettingsOpener::openForRoute(QObject* context, const QString& location) {
    ProviderContainer* container = ProviderScope::of(context);
    return container && openSettingsForRoute(*container, location);
}

void SettingsOpener::open(QObject* context, const QString& category, const QString& connectionsSection) {
    ProviderContainer* container = ProviderScope::of(context);
    const auto which = enumFromName<SettingsCategory>(category);
    // An unknown category name, or a context without a container, is ignored without an error.
    if (!container || !which) return;
    std::optional<QString> section;
    if (!connectionsSection.isEmpty()) section = connectionsSection;
    spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container, *which, section));
}

QVariantMap SettingsOpener::geometry(double width, double height) const {
    const SettingsDialogGeometry g = settingsDialogGeometry(QSizeF(width, height));
    return {{QStringLiteral("compact"), g.compact},
            {QStringLiteral("inset"), g.inset},
            {QStringLiteral("radius"), g.radius},
            {QStringLiteral("width"), g.size.width()},
            {QStringLiteral("height"), g.size.height()}};
}

void registerSettingsOpening() {
    // The static's initializer runs once per process, so calling this again registers nothing.
    static const bool registered = [] {
        qmlRegisterSingletonType<SettingsOpener>("Tavro.Settings.Opening", 1, 0, "SettingsOpener",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsOpener; });
        qmlRegisterUncreatableType<SettingsDialogController>("Tavro.Settings.Opening", 1, 0, "SettingsDialogController",
                                                             QStringLiteral("made by openSettings"));
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
