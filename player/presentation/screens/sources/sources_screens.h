#pragma once

// The add-source screens' QML types ("import Tavro.Sources"), where their
// views live (qrc:/tavro/sources/), and their routes' screens in the
// router's registry. Called once at start-up, before the router is made.
#include <QUrl>

namespace tavro {

void registerSourcesScreens();
// Only the QML types, for views that show pieces of these screens (the home
// page's title bar shows the product lockup).
void registerSourcesQmlTypes();

inline QUrl sourcesScreenUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/tavro/sources/") + QString::fromLatin1(file));
}

}  // namespace tavro
