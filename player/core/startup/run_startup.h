#pragma once

// The start-up sequence: the native core, the input probes, the key-value
// store (then the fetch log and the source cache) and the download database
// run side by side; then, unless the native core failed or another running
// instance holds the store, the legacy migration and the sidebar layout store.
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/queries/fetch_log.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/startup/startup_timeline.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace tavro {

struct StartupSteps {
    std::function<QCoro::Task<void>()> nativeCore;  // limited to 60 s by runStartup
    std::function<QCoro::Task<void>()> inputCapabilities;
    std::function<QCoro::Task<void>()> store;  // store root, then the openers that catch their own failures
    std::function<QCoro::Task<std::shared_ptr<FetchLog>>()> fetchLog;
    std::function<QCoro::Task<std::shared_ptr<SourceCache>>()> sourceCache;
    std::function<QCoro::Task<void>()> downloadDatabase;
    std::function<QCoro::Task<std::shared_ptr<SidebarLayoutStore>>()> sidebarLayoutStore;
    std::function<QCoro::Task<void>(std::shared_ptr<SourceCache>)> legacyMigration;
};

struct StartupReady {
    std::shared_ptr<FetchLog> fetchLog;
    std::shared_ptr<SourceCache> sourceCache;
    std::shared_ptr<SidebarLayoutStore> sidebarLayoutStore;
};
struct StartupFailed {
    std::exception_ptr error;
    QString stackTrace;
};
struct StartupNativeCoreFailed {
    std::exception_ptr error;
    QString stackTrace;
};
struct StartupAlreadyRunning {
    std::exception_ptr error;
};
using StartupOutcome = std::variant<StartupReady, StartupFailed, StartupNativeCoreFailed, StartupAlreadyRunning>;

inline constexpr std::chrono::seconds kNativeCoreLimit{60};

// Fails only when the input step or the sidebar step fails.
QCoro::Task<StartupOutcome> runStartup(StartupSteps steps, StartupTimeline& timeline,
                                       TimerFactory& timers = TimerFactory::system());

// A box held by another running instance: a failure whose path ends ".lock"
// or whose operating-system error is EWOULDBLOCK.
bool isLockContentionError(std::exception_ptr error);

}  // namespace tavro
