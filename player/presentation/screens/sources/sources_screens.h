#pragma once

// The add-source screens' QML types ("import Tavro.Sources") and where their
// views live (qrc:/tavro/sources/).
#include <QUrl>

namespace tavro {

void registerSourcesScreens();

inline QUrl sourcesScreenUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/tavro/sources/") + QString::fromLatin1(file));
}

}  // namespace tavro
