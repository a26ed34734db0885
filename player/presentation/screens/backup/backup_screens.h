#pragma once

// The backup screens' QML types ("import Tavro.Backup"), where their views
// live (qrc:/tavro/backup/), and the restore route's screen in the router's
// registry. Called once at start-up, before the router is made.
#include <QUrl>

namespace tavro {

void registerBackupScreens();

inline QUrl backupScreenUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/tavro/backup/") + QString::fromLatin1(file));
}

}  // namespace tavro
