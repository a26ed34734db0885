#include "player/presentation/screens/sources/sources_screen_services.h"

#include "player/foundation/async/completer.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QUrl>

namespace tavro {

SourcesNavigation routerNavigation(Ref) {
    // Until the application's router is installed here, navigation is logged.
    SourcesNavigation navigation;
    navigation.go = [](const QString& location) { qInfo().noquote() << QStringLiteral("[Sources] go ") + location; };
    navigation.push = [](const QString& location) { qInfo().noquote() << QStringLiteral("[Sources] push ") + location; };
    navigation.pop = [] { qInfo().noquote() << QStringLiteral("[Sources] pop"); };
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
