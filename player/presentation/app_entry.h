#pragma once

#include <QtGlobal>

class QQmlApplicationEngine;

#if defined(TAVRO_APP_LIBRARY)
#define TAVRO_APP_API Q_DECL_EXPORT
#else
#define TAVRO_APP_API Q_DECL_IMPORT
#endif

namespace tavro {

// The entry point of App. The host executable creates the application object
// and the QML engine, then hands the engine to App, which loads its root.
class TAVRO_APP_API AppEntry {
public:
    static constexpr const char* rootUrl = "qrc:/qt/qml/Tavro/App/Main.qml";

    // Loads App's root component into `engine`. Returns false when the root
    // could not be created; the engine's warnings say why.
    static bool load(QQmlApplicationEngine& engine);
};

}  // namespace tavro
