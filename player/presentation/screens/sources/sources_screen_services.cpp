#include "player/presentation/screens/sources/sources_screen_services.h"

#include "player/core/router/app_router.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/core/router/screen_registry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace tavro {

bool restoreBackupOffered() { return ScreenRegistry::isBound(QStringLiteral("restore_backup")); }

SourcesNavigation routerNavigation(Ref ref) {
    // The router is the container's one router; a screen outlives nothing of it.
    std::weak_ptr<AppRouter> router = ref.read(appRouterProvider);
    SourcesNavigation navigation;
    navigation.go = [router](const QString& location) {
        if (auto r = router.lock()) r->go(location);
    };
    navigation.push = [router](const QString& location) {
        if (auto r = router.lock()) r->push(location);
    };
    navigation.pop = [router] {
        if (auto r = router.lock()) r->pop();
    };
    navigation.canPop = [router] {
        auto r = router.lock();
        return r && r->canPop();
    };
    return navigation;
}

namespace {

// The window that shows `context`: the window of the nearest item among its
// parents, else the application's focused or first Quick window.
QQuickWindow* windowOf(QObject* context) {
    for (QObject* o = context; o; o = o->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(o); item && item->window()) return item->window();
        if (auto* window = qobject_cast<QQuickWindow*>(o)) return window;
    }
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
    return nullptr;
}

// The nearest item among the parents of `context`: the dialog's owner, so it
// leaves with the screen and can be found under it.
QQuickItem* itemOf(QObject* context) {
    for (QObject* o = context; o; o = o->parent())
        if (auto* item = qobject_cast<QQuickItem*>(o)) return item;
    return nullptr;
}

QQuickItem* descendantOfType(QQuickItem* root, const char* className) {
    if (!root) return nullptr;
    if (root->inherits(className)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = descendantOfType(child, className)) return found;
    return nullptr;
}

// Without a desktop dialog Qt shows its own Qt Quick one, drawn with the
// control palette (light by default) around the app style's controls (light
// text): its path bar would be white on white and its selected row white on
// light blue. It gets the theme's colours instead, and its path bar, a plain
// white rectangle whatever the palette, the ground of a text field.
void applyTheme(QObject* dialog, QQuickWindow* window) {
    // Qt moves the dialog it shows under the window; the one of this dialog
    // is the one open.
    QObject* popup = nullptr;
    for (QObject* child : window->findChildren<QObject*>()) {
        if (child->inherits("QQuickFolderDialogImpl") && child->property("visible").toBool()) popup = child;
    }
    if (!popup) return;  // the desktop's own dialog
    const QVariantMap colours = dialog->property("themePalette").toMap();
    if (auto* palette = popup->property("palette").value<QObject*>()) {
        for (auto it = colours.cbegin(); it != colours.cend(); ++it)
            palette->setProperty(it.key().toLatin1().constData(), it.value());
    }
    auto* header = popup->property("header").value<QQuickItem*>();
    if (QQuickItem* pathBar = descendantOfType(header, "QQuickFolderBreadcrumbBar")) {
        if (auto* ground = pathBar->property("background").value<QQuickItem*>())
            ground->setProperty("color", colours.value(QStringLiteral("base")));
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> pickDirectoryWithDialog(QObject* context) {
    QPointer<QObject> guard(context);
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) throw FolderPickerUnavailable("the screen has no QML engine");
    QQuickWindow* window = windowOf(context);
    if (!window) throw FolderPickerUnavailable("there is no window to show the dialog over");
    QQmlComponent component(engine);
    // Without a platform dialog the Qt Quick one shows inside `parentWindow`.
    // `themePalette` is what that dialog draws with, in the theme's colours
    // (see applyTheme).
    component.setData("import QtQuick\nimport QtQuick.Dialogs\nimport Tavro.Theme\n"
                      "FolderDialog {\n"
                      "  objectName: \"add-folder-dialog\"\n"
                      "  property bool finished: false\n"
                      "  property url chosen\n"
                      "  readonly property var themePalette: ({\n"
                      "    window: Theme.palette.surface, windowText: Theme.palette.textPrimary,\n"
                      "    light: Theme.palette.surfaceHigh, midlight: Theme.palette.surfaceHighest,\n"
                      "    base: Theme.palette.surfaceLow, text: Theme.palette.textPrimary,\n"
                      "    button: Theme.roles.outline, buttonText: Theme.palette.textPrimary,\n"
                      "    dark: Theme.roles.outline, mid: Theme.palette.border, shadow: Theme.roles.scrim,\n"
                      "    highlight: Theme.palette.primary, highlightedText: Theme.palette.textPrimary,\n"
                      "    placeholderText: Theme.palette.textSecondary })\n"
                      "  onAccepted: { chosen = selectedFolder; finished = true }\n"
                      "  onRejected: finished = true\n"
                      "}\n",
                      QUrl());
    // It opens in the home folder, not wherever the application was started.
    const QVariantMap initial{{QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(window))},
                              {QStringLiteral("currentFolder"), QUrl::fromLocalFile(QDir::homePath())}};
    QPointer<QObject> dialog = component.createWithInitialProperties(initial, qmlContext(context));
    if (!dialog) throw FolderPickerUnavailable(component.errorString().toStdString());
    dialog->setParent(itemOf(context));
    // The answer comes from inside the dialog's own handlers, so the dialog
    // is deleted on a later turn, never from inside them.
    auto dispose = [&dialog] {
        if (dialog) dialog->deleteLater();
    };
    DialogWatcher watcher(dialog.data(), context);
    SignalAwaiter closed(&watcher, &DialogWatcher::closed);
    QMetaObject::invokeMethod(dialog.data(), "open");
    applyTheme(dialog.data(), window);
    if (!dialog->property("visible").toBool()) {
        dispose();
        throw FolderPickerUnavailable("the folder dialog did not open");
    }
    co_await closed;
    if (!guard || !dialog) {
        // The screen left first: a dialog still open goes with it.
        if (dialog) QMetaObject::invokeMethod(dialog.data(), "close");
        dispose();
        co_return std::nullopt;
    }
    const QUrl folder = dialog->property("chosen").toUrl();
    dispose();
    if (!folder.isLocalFile()) co_return std::nullopt;
    co_return folder.toLocalFile();
}

const Provider<SourcesNavigation> sourcesNavigationProvider{"sourcesNavigationProvider", &routerNavigation};

const Provider<DirectoryPicker> directoryPickerProvider{
    "directoryPickerProvider", [](Ref) { return DirectoryPicker(&pickDirectoryWithDialog); }};

}  // namespace tavro
