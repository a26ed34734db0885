#include "player/presentation/startup/app_startup.h"

#include "player/core/backup/backup_meta_store.h"
#include "player/core/diagnostics/diagnostics_controller.h"
#include "player/core/downloads/download_database.h"
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/logging/log_line.h"
#include "player/core/logging/log_uploader_provider.h"
#include "player/core/migration/legacy_migration.h"
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/player/glue/engine_glue.h"
#include "player/core/player/glue/subtitle_language_prefs.h"
#include "player/core/player/glue/video_scaling_prefs.h"
#include "player/core/queries/fetch_log.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/startup/run_startup.h"
#include "player/core/storage/app_store.h"
#include "player/core/window/desktop_window.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/state/observed_value.h"
#include "player/native_client/native_core.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/startup/service_wiring.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>

#include "packages/vitreon/src/core/liquid_glass_support.h"

namespace tavro {

namespace {

ProviderContainer*& containerSlot() {
    static ProviderContainer* container = nullptr;
    return container;
}

QCoro::Task<void> inputCapabilities() {
    // What kind of device this is, the host's tab bar mode and the glass
    // lens, probed at the same time.
    QCoro::Task<void> device = InputCapabilities::initialize();
    QCoro::Task<void> tabBar = NativeTabBarSupport::initialize(processChannelMessenger().app());
    vitreon::LiquidGlassSupport::initialize();
    co_await std::move(device);
    co_await std::move(tabBar);
}

// The boxes a start opens whatever it finds, in the order it opens them: the
// window's geometry, the store step's, the fetch log and the source cache,
// the downloads', the legacy migration's, the sidebar's and remote control's.
const QStringList& startupBoxes() {
    static const QStringList names{
        QStringLiteral("window_geometry"),   QStringLiteral("video_scaling"),
        QStringLiteral("subtitle_search_languages"), QStringLiteral("files_index"),
        QStringLiteral("playback_progress"), QStringLiteral("peer_sync"),
        QStringLiteral("peer_files_revisions"), QStringLiteral("peer_files_index"),
        QStringLiteral("files_media_info"),  QStringLiteral("backup_meta"),
        QStringLiteral("tavro_fetch_log"),   QStringLiteral("source_cache"),
        QStringLiteral("download_tasks"),    QStringLiteral("downloaded_media"),
        QStringLiteral("source_accounts"),   QStringLiteral("cast_session"),
        QStringLiteral("sidebar_layout"),    QStringLiteral("remote_control_settings"),
    };
    return names;
}

QCoro::Task<void> storeStep() {
    co_await initAppStore();
    VideoScalingPrefs::open(appBoxStore());
    SubtitleLanguagePrefs::open(appBoxStore());
    try {
        openFilesLibraryBoxes(appBoxStore());
    } catch (...) {
        logLine(QStringLiteral("[Startup] Files library boxes failed to open: ") +
                describeException(std::current_exception()));
    }
    openBackupMetaBox(appBoxStore());
}

QCoro::Task<std::shared_ptr<FetchLog>> openFetchLog() {
    co_return std::make_shared<PersistentFetchLog>(co_await openStoreBox(QStringLiteral("tavro_fetch_log")));
}

std::shared_ptr<FetchLog>& fetchLogSlot() {
    static std::shared_ptr<FetchLog> log;
    return log;
}

QCoro::Task<std::shared_ptr<SourceCache>> openSourceCache() {
    auto box = co_await openStoreBox(QStringLiteral("source_cache"));
    co_return PersistentSourceCache::open(std::move(box), QDateTime::currentDateTimeUtc(), fetchLogSlot().get());
}

// Runs `work` beside what follows it; the application settles only once it
// is done.
void runBeforeSettling(const QString& what, QCoro::Task<void> work) {
    auto* holder = new QObject(AppStatus::instance());
    AppStatus::instance()->hold(holder, true);
    spawnGuarded(what, [](QObject* holder, QCoro::Task<void> work) -> QCoro::Task<void> {
        const std::unique_ptr<QObject> release(holder);
        co_await std::move(work);
    }(holder, std::move(work)));
}

QCoro::Task<std::shared_ptr<SidebarLayoutStore>> openSidebarStore() {
    ProviderContainer temporary;
    co_return co_await temporary.future(sidebarLayoutStoreAsyncProvider);
}

}  // namespace

ProviderContainer* applicationContainer() { return containerSlot(); }

QCoro::Task<void> startApp(QQmlEngine* engine, StartupGate* gate, StartupServices services) {
    StartupTimeline& timeline = StartupTimeline::app();
    QPointer<StartupGate> alive(gate);
    readLegacyTavroSignInAhead(getAuthStorage());

    // The store root first (boxes of older versions move there before any
    // opens), then the files of the boxes every start opens open on a thread
    // of their own while the window's first frame holds this one; the window
    // and the steps below take them as they open them. A failure here meets
    // those callers again, which report it.
    try {
        co_await initAppStore();
        appBoxStore().openAhead(startupBoxes());
    } catch (...) {
    }

    DesktopWindowDeps window;
    window.openGeometryBox = [] { return openStoreBox(QStringLiteral("window_geometry")); };
    try {
        co_await initDesktopWindow(window);
    } catch (...) {
        logLine(QStringLiteral("[Startup] Desktop window failed: ") + describeException(std::current_exception()));
    }
    timeline.mark(QStringLiteral("desktop_window"));

    auto downloads = getDownloadDatabase();
    StartupSteps steps;
    steps.nativeCore = [] { return NativeCore::instance().init(); };
    steps.inputCapabilities = &inputCapabilities;
    steps.store = &storeStep;
    steps.fetchLog = []() -> QCoro::Task<std::shared_ptr<FetchLog>> {
        fetchLogSlot() = co_await openFetchLog();
        co_return fetchLogSlot();
    };
    steps.sourceCache = &openSourceCache;
    steps.downloadDatabase = [downloads] { return downloads->initialize(); };
    steps.sidebarLayoutStore = &openSidebarStore;
    steps.legacyMigration = [downloads](std::shared_ptr<SourceCache> cache) -> QCoro::Task<void> {
        const auto purge = co_await _migrateLegacyTavro(std::move(cache), downloads);
        // The old keys' deletion changes nothing the first page shows: it
        // runs beside the page's making.
        runBeforeSettling(QStringLiteral("legacy purge"), purge());
    };

    StartupOutcome outcome;
    try {
        outcome = co_await runStartup(steps, timeline);
    } catch (...) {
        outcome = StartupFailed{std::current_exception(), QString()};
    }
    // The outcome shows once the log files have been tried too.
    if (services.logStore) co_await services.logStore();
    if (!alive) co_return;

    if (auto* ready = std::get_if<StartupReady>(&outcome)) {
        std::vector<Override> overrides{
            fetchLogProvider.overrideWithValue(ready->fetchLog),
            sourceCacheProvider.overrideWithValue(ready->sourceCache),
            sidebarLayoutStoreProvider.overrideWithValue(ready->sidebarLayoutStore),
            logUploaderProvider.overrideWithValue(services.uploader ? services.uploader() : nullptr),
            crashReporterProvider.overrideWithValue(services.reporter),
        };
        for (Override& o : applicationServices(&containerSlot)) overrides.push_back(std::move(o));
        containerSlot() = new ProviderContainer(std::move(overrides));
        ProviderScope::attach(*engine, *containerSlot());
        gate->showReady();
        co_return;
    }
    if (auto* running = std::get_if<StartupAlreadyRunning>(&outcome)) {
        gate->showAlreadyRunning(describeException(running->error));
        co_return;
    }
    if (auto* unwritable = std::get_if<StartupStoreUnwritable>(&outcome)) {
        QString folder = unwritable->folder;
        if (folder.isEmpty() && appStoreReady()) folder = appBoxStore().root();
        gate->showStoreUnwritable(describeException(unwritable->error), folder);
        co_return;
    }
    std::exception_ptr error;
    QString trace;
    if (auto* failed = std::get_if<StartupFailed>(&outcome)) {
        error = failed->error;
        trace = failed->stackTrace;
    } else if (auto* native = std::get_if<StartupNativeCoreFailed>(&outcome)) {
        error = native->error;
        trace = native->stackTrace;
    }
    std::shared_ptr<StartupReportController> report;
    if (services.reporter) {
        report = services.reporter->reportStartupFailure(exceptionTypeName(error), describeException(error),
                                                         trace.isEmpty() ? std::nullopt : std::optional<QString>(trace));
    }
    gate->showFailed(describeException(error), report);
}

}  // namespace tavro
