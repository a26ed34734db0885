#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;
class QQuickWindow;

#if defined(TAVRO_APP_LIBRARY)
#define TAVRO_APP_API Q_DECL_EXPORT
#else
#define TAVRO_APP_API Q_DECL_IMPORT
#endif

namespace tavro {

// The entry points of App for the host executable, called in this order:
// installLogSink() first of all, createApplication(), then load(engine).
class TAVRO_APP_API AppEntry {
public:
    static constexpr const char* rootUrl = "qrc:/qt/qml/Tavro/App/Main.qml";

    // Takes over Qt's message handler so that every line is logged.
    static void installLogSink();
    // The application object, with the crash reporter and its hooks in place.
    static std::unique_ptr<QGuiApplication> createApplication(int& argc, char** argv);
    // Loads App's root component into `engine` and starts the background
    // start-up work (log files, diagnostics consent). Returns false when the
    // root could not be created; the engine's warnings say why.
    static bool load(QQmlApplicationEngine& engine);
    // An error that escaped everything else: logged and written out before
    // the process ends.
    static void reportFatal(std::exception_ptr error);

    // Once the application has settled, writes the window to `pngPath` with
    // its visible texts beside it ("<name>.texts.json") and quits: exit code
    // 0, or 3 when a file could not be written, or 4 when nothing settled
    // within `timeoutMs` (the files are written anyway).
    static void captureWhenSettled(QQmlApplicationEngine& engine, const QString& pngPath, int timeoutMs = 60000);
    // On each SIGUSR1, writes the window, its visible texts, its named items
    // and the focused item's path into `folder` (see window_observer.h);
    // changes nothing in the application.
    static void observeOnSignal(QQmlApplicationEngine& engine, const QString& folder);
    // Deletes the window's views while the window is whole (the application
    // does it as it quits; window tests before their engine goes).
    static void takeDownViews(QQuickWindow* window);
};

}  // namespace tavro
