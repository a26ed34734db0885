#pragma once

// The whole application loaded in the test's own process as a fresh user
// starts it: HOME and the XDG folders in a temporary folder of the process
// (nothing stored by earlier runs on this machine). Start-up runs once per
// process, so the tests of a program share it. The application is never
// destroyed (its objects live until the process ends), so its folder is
// removed when the process exits.
//
//   static void SetUpTestSuite() { app = test::FreshApp::start(); }
#include "player/presentation/app_entry.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>

namespace tavro::test {

struct FreshApp {
    QTemporaryDir home;
    QQmlApplicationEngine engine;
    bool loaded = false;

    // The process's application, started on the first call.
    static FreshApp& start() {
        static FreshApp* app = [] {
            auto* made = new FreshApp;
            static const QString folder = made->home.path();
            std::atexit([] { QDir(folder).removeRecursively(); });
            qputenv("HOME", made->home.path().toUtf8());
            qputenv("XDG_DATA_HOME", (made->home.path() + QStringLiteral("/data")).toUtf8());
            qputenv("XDG_CONFIG_HOME", (made->home.path() + QStringLiteral("/config")).toUtf8());
            qputenv("XDG_CACHE_HOME", (made->home.path() + QStringLiteral("/cache")).toUtf8());
            made->loaded = made->home.isValid() && AppEntry::load(made->engine);
            return made;
        }();
        return *app;
    }

    // The application's window, shown at `size`; none when it did not load.
    QQuickWindow* shownWindow(QSize size = QSize(1280, 800)) {
        auto* window = loaded ? qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)) : nullptr;
        if (!window) return nullptr;
        window->resize(size);
        window->show();
        return window;
    }
};

}  // namespace tavro::test
