#include "player/presentation/app_entry.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/startup/licences.h"
#include "player/core/crash_reporting/guarded_application.h"
#include "player/core/diagnostics/diagnostics_settings.h"
#include "player/core/logging/file_log_store.h"
#include "player/core/logging/log_sink.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/core/player/player_exit_guard.h"
#include "player/core/relay/relay_settings.h"
#include "player/core/window/desktop_window.h"
#include "player/core/window/player_window.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "player/foundation/http/http_server.h"
#include "player/presentation/widgets/window_chrome/window_chrome.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/spawn.h"
#include "player/core/startup/startup_timeline.h"
#include "player/core/storage/private_data.h"
#include "player/foundation/async/shared_future.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/player_controls_qml.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/app/visible_texts.h"
#include "player/presentation/app/window_observer.h"
#include "player/presentation/screens/player/screen/player_screen_qml.h"
#include "player/presentation/startup/app_startup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QQmlError>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QWindow>

void qml_register_types_Tavro_Screens_Debug();

namespace tavro {

namespace {

// Process-wide services of the diagnostics; they live until the process ends.
struct Diagnostics {
    std::unique_ptr<CrashReporter> reporter;
    std::unique_ptr<FileLogStore> store;
    std::unique_ptr<LogUploader> uploader;
};

Diagnostics& diagnostics() {
    static auto* instance = new Diagnostics;
    return *instance;
}

QCoro::Task<void> startLogFiles() {
    LogSink* sink = LogSink::instance();
    if (!sink) co_return;
    Diagnostics& d = diagnostics();
    auto onDisabled = [sink](const QString& error) {
        sink->consoleOnly(QStringLiteral("[LogStore] Disk logging stopped: ") + error);
    };
    try {
        d.store = co_await openLogStore(onDisabled, sink->sessionId());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[LogStore] Could not open the log files: ") + QString::fromUtf8(e.what());
        co_return;
    }
    sink->attach(d.store.get());
    const CrashAppContext context = loadCrashAppContext();
    sink->recordSession({{QStringLiteral("version"), context.version},
                         {QStringLiteral("build"), context.buildNumber},
                         {QStringLiteral("platform"), context.platform},
                         {QStringLiteral("os"), context.osVersion},
                         {QStringLiteral("device"), QSysInfo::machineHostName()}});

    auto meta = std::make_shared<std::optional<LogUploadMeta>>();
    d.uploader = std::make_unique<LogUploader>(
        defaultRelayPost(TimerFactory::system()), relayEndpoint(QStringLiteral("/player-logs")), d.store.get(),
        sink->sessionId(),
        [meta]() -> QCoro::Task<LogUploadMeta> {
            if (!*meta) {
                const CrashAppContext app = loadCrashAppContext();
                const QString deviceId = co_await DiagnosticsSettings().deviceId();
                meta->emplace(LogUploadMeta{deviceId, QSysInfo::machineHostName(), app.platform, app.osVersion,
                                            app.version, app.buildNumber});
            }
            // A copy: returning the cached value itself would move it away.
            co_return LogUploadMeta(**meta);
        },
        Clock::system(), TimerFactory::system());
    // The stored consent is applied by the diagnostics controller, which the
    // app's services build as soon as the app is ready.
}

// Frames for the window controllers: the main window is theirs, and a frame
// is being prepared from the window's animation step until the event loop
// turns again. Start-up then starts the desktop window itself.
void prepareWindowFrames(QQuickWindow* window) {
    if (!window) return;
    setFrameWindow(window);
    auto inFrame = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [inFrame] {
        *inFrame = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [inFrame] { *inFrame = false; }, Qt::QueuedConnection);
    });
    setWindowButtonsFramePhase({[inFrame] { return *inFrame; },
                                [](std::function<void()> fn) { runAfterCurrentFrame(std::move(fn)); }});
}

// The views App made as it loaded are taken down first, wherever they then
// stand: a host that draws its own navigation moves them into a pane of its
// frame, and deleting that frame first left them outside the window, whose
// teardown then had their mouse areas ask a half-gone window where the
// pointer was. What else the window's content holds goes after them.
void takeDownViewsBeforeTheWindow(QQuickWindow* window) {
    QList<QPointer<QQuickItem>> views;
    for (QQuickItem* view : window->contentItem()->childItems()) views.append(view);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window, [window, views] {
        for (const QPointer<QQuickItem>& view : views) delete view.data();
        AppEntry::takeDownViews(window);
    });
}

constexpr const char* applicationUrl = "qrc:/qt/qml/Tavro/App/AppRoot.qml";

bool isScriptError(const QQmlError& error) {
    const QString text = error.description();
    return text.contains(QLatin1String("TypeError")) || text.contains(QLatin1String("ReferenceError")) ||
           text.contains(QLatin1String("RangeError")) || text.startsWith(QLatin1String("Error:"));
}

}  // namespace

void AppEntry::installLogSink() {
    StartupTimeline::app().mark(QStringLiteral("main"));
    LogSink::install();
}

std::unique_ptr<QGuiApplication> AppEntry::createApplication(int& argc, char** argv) {
    // A desktop session's soft limit (often 1,024 descriptors) is far below
    // what the listeners, the video engine and the file scans share; each
    // listener's default cap is a quarter of whatever is in force.
    raiseDescriptorLimit();
    // What the application writes (its store, logs, indexes, downloads) is
    // its user's alone, and so is what an install from before left readable
    // by every account of the machine.
    restrictNewFilesToOwner();
    auto app = std::make_unique<GuardedApplication>(argc, argv);
    keepFolderPrivate(applicationDataFolder());
    Diagnostics& d = diagnostics();
    if (!d.reporter) {
        d.reporter = CrashReporter::production();
        d.reporter->install();
    }
    // The licences of what the application draws with and links, for the
    // about page.
    static const bool licences = (addLicenceCollector([] { return applicationLicences(); }), true);
    Q_UNUSED(licences);
    return app;
}

bool AppEntry::load(QQmlApplicationEngine& engine) {
    // Start-up's first secure-storage call comes after the window's first
    // frame; the service it needs starts meanwhile.
    KeychainSecureStorage::startService();
    installAppStyle(engine);
    static const bool debugScreens = (qml_register_types_Tavro_Screens_Debug(), true);
    Q_UNUSED(debugScreens);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& errors) {
        CrashReporter* reporter = diagnostics().reporter.get();
        if (!reporter) return;
        for (const QQmlError& error : errors) {
            if (!isScriptError(error)) continue;
            reporter->handleFrameworkError(error.description(),
                                           QStringLiteral("#0 <qml> (%1:%2)").arg(error.url().toString()).arg(error.line()),
                                           false);
        }
    });
    // Texts for the views: the context property "l10n" (see docs/architecture/l10n.md).
    AppTexts::install(engine);
    registerPlayerControlsQmlTypes();
    registerAppQmlTypes();
    bindAppScreens();
    registerPlayerScreen();
    // The splash shows until start-up has an outcome; nothing settles before.
    auto* gate = new StartupGate(&engine);
    AppStatus::instance()->hold(gate, true);
    QObject::connect(gate, &StartupGate::phaseChanged, gate, [gate] {
        AppStatus::instance()->hold(gate, gate->phase() == StartupGate::Phase::Splash);
    });
    engine.rootContext()->setContextProperty(QStringLiteral("startup"), gate);
    engine.rootContext()->setContextProperty(QStringLiteral("appStatus"), AppStatus::instance());
    registerPlayerEngineQmlTypes();
    engine.load(QUrl(QString::fromLatin1(rootUrl)));
    if (engine.rootObjects().isEmpty()) return false;
    StartupTimeline::app().mark(QStringLiteral("root_loaded"));
    // The root holds the splash's types only; the application's types load
    // on the QML loader's thread from here on, beside the window's first
    // frame and start-up's steps.
    gate->setApplication(new QQmlComponent(&engine, QUrl(QString::fromLatin1(applicationUrl)),
                                           QQmlComponent::Asynchronous, gate));
    // The start-up's marks reach the log once the first page has settled.
    QObject::connect(AppStatus::instance(), &AppStatus::settled, &engine, [] {
        StartupTimeline::app().mark(QStringLiteral("settled"));
        StartupTimeline::app().logOnce();
    });
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    // Closing the window releases the open players first (at most 3 s).
    if (window) routeCloseThroughExitGuard(window);
    if (window) takeDownViewsBeforeTheWindow(window);
    prepareWindowFrames(window);
    AppStatus::instance()->setWindow(window);
    if (window) {
        auto marked = std::make_shared<QMetaObject::Connection>();
        *marked = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [marked] {
                QObject::disconnect(*marked);
                StartupTimeline::app().mark(QStringLiteral("first_frame"));
            },
            Qt::QueuedConnection);
    }

    // The log files open beside start-up; its outcome waits for them.
    auto logFiles = std::make_shared<SharedFuture<void>>([] { return startLogFiles(); });
    if (LogSink* sink = LogSink::instance()) {
        spawnGuarded(QStringLiteral("log files"), logFiles->get());
        // What is still buffered reaches the files before the process ends.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [sink] { sink->flushBlocking(); });
    } else {
        logFiles.reset();
    }
    StartupServices services;
    services.reporter = diagnostics().reporter.get();
    if (logFiles) services.logStore = [logFiles] { return logFiles->get(); };
    services.uploader = [] { return diagnostics().uploader.get(); };
    spawnGuarded(QStringLiteral("start-up"), startApp(&engine, gate, services));
    return true;
}

void AppEntry::captureWhenSettled(QQmlApplicationEngine& engine, const QString& pngPath, int timeoutMs) {
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return;
    auto done = std::make_shared<bool>(false);
    const auto capture = [window, pngPath, done](int exitCode) {
        if (*done) return;
        *done = true;
        if (const qint64 shown = AppStatus::instance()->shownAtMs(); shown > 0)
            qInfo().noquote() << QStringLiteral("[Screenshot] The settled view was first drawn at %1 ms since the epoch")
                                     .arg(shown);
        const bool written = writeScreenshot(window, pngPath);
        QCoreApplication::exit(written ? exitCode : 3);
    };
    AppStatus* status = AppStatus::instance();
    if (status->isSettled()) {
        QTimer::singleShot(0, window, [capture] { capture(0); });
    } else {
        QObject::connect(status, &AppStatus::settled, window, [capture] { capture(0); });
    }
    QTimer::singleShot(timeoutMs, window, [capture] {
        qWarning().noquote() << QStringLiteral("[Screenshot] The application did not settle; capturing as it is");
        capture(4);
    });
}

// The views leave the window while it is whole. Left to the engine's clean-up
// they would leave it from inside the window's destructor: a mouse area under
// the pointer asks the half-destroyed window where the pointer is, and the
// layer a glass surface blurs keeps the window (a blur's capture holds it) while
// the window's root has let go, so removing the focused page tells a window
// that is no longer there that the focus moved.
void AppEntry::takeDownViews(QQuickWindow* window) {
    const QList<QQuickItem*> views = window->contentItem()->childItems();
    for (QQuickItem* view : views) delete view;
}

void AppEntry::observeOnSignal(QQmlApplicationEngine& engine, const QString& folder) {
    observeWindowOnSignal(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)), folder);
}

void AppEntry::reportFatal(std::exception_ptr error) {
    const QString text = describeException(error);
    qCritical().noquote() << QStringLiteral("Caught error: ") + text;
    recordFatalError(text);
}

}  // namespace tavro
