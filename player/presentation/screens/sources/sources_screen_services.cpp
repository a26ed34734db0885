#include "player/presentation/screens/sources/sources_screen_services.h"

#include "player/core/router/app_router.h"
#include "player/core/router/screen_registry.h"
#include "player/foundation/async/completer.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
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
    return navigation;
}

void DialogWatcher::finish() {
    done.complete();
}

QCoro::Task<std::optional<QString>> pickDirectoryWithDialog(QObject* context) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) co_return std::nullopt;
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Dialogs\n"
                      "FolderDialog {\n"
                      "  property bool finished: false\n"
                      "  property url chosen\n"
                      "  onAccepted: { chosen = selectedFolder; finished = true }\n"
                      "  onRejected: finished = true\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> dialog(component.create(qmlContext(context)));
    if (!dialog) {
        qWarning().noquote() << QStringLiteral("[AddFolder] The folder picker is not available: ") +
                                    component.errorString();
        co_return std::nullopt;
    }
    DialogWatcher watcher;
    QQmlProperty(dialog.get(), QStringLiteral("finished")).connectNotifySignal(&watcher, SLOT(finish()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    auto wait = watcher.done.wait();
    co_await wait;
    const QUrl folder = dialog->property("chosen").toUrl();
    if (!folder.isLocalFile()) co_return std::nullopt;
    co_return folder.toLocalFile();
}

}  // namespace tavro
