// Tavro_Player: the host executable. It creates the application, the QML
// engine and the window, and hands the engine to App.
#include "player/presentation/app_entry.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

// TAVRO_SCREENSHOT=<file.png>: save the first rendered frames of the main
// window to that file and quit. Used by the window test under Xvfb.
void armScreenshot(QQmlApplicationEngine& engine) {
    const QString target = qEnvironmentVariable("TAVRO_SCREENSHOT");
    if (target.isEmpty()) return;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, target] {
        static bool armed = false;
        if (armed) return;
        armed = true;
        // Give the scene a few more frames to settle.
        QTimer::singleShot(500, window, [window, target] {
            const bool saved = window->grabWindow().save(target);
            QCoreApplication::exit(saved ? 0 : 3);
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Every line from here on is logged.
    tavro::AppEntry::installLogSink();
    try {
        QCoreApplication::setOrganizationName(QStringLiteral("tavro"));
        QCoreApplication::setApplicationName(QStringLiteral("tavro_player"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TAVRO_VERSION));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavro Player"));
        std::unique_ptr<QGuiApplication> app = tavro::AppEntry::createApplication(argc, argv);

        QQmlApplicationEngine engine;
        if (!tavro::AppEntry::load(engine)) return 1;
        armScreenshot(engine);
        return app->exec();
    } catch (...) {
        tavro::AppEntry::reportFatal(std::current_exception());
        return 1;
    }
}
