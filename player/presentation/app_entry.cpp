#include "player/presentation/app_entry.h"

#include <QQmlApplicationEngine>
#include <QUrl>

namespace tavro {

bool AppEntry::load(QQmlApplicationEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QString::fromLatin1(rootUrl)));
    return !engine.rootObjects().isEmpty();
}

}  // namespace tavro
