#pragma once

// The start-up sequence: the native core, the input probes, the key-value
// store (then the fetch log and the source cache) and the download database
// run side by side; then, unless the native core failed, another running
// instance holds the store or its folder cannot be written, the legacy
// migration and the sidebar layout store.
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
// The store's folder refused a write (permissions, a read-only file system):
// nothing this run changed could be kept.
struct StartupStoreUnwritable {
    std::exception_ptr error;
    QString folder;  // the folder that refused, from the error's path
};
using StartupOutcome = std::variant<StartupReady, StartupFailed, StartupNativeCoreFailed, StartupAlreadyRunning,
                                    StartupStoreUnwritable>;

inline constexpr std::chrono::seconds kNativeCoreLimit{60};

// Fails only when the input step or the sidebar step fails.
QCoro::Task<StartupOutcome> runStartup(StartupSteps steps, StartupTimeline& timeline,
                                       TimerFactory& timers = TimerFactory::system());

// A box held by another running instance: a box's `locked` failure, or one
// whose operating-system error is EWOULDBLOCK. A lock file that cannot be
// made (permission denied, a read-only disk) is not another instance.
bool isLockContentionError(std::exception_ptr error);

// A write the file system refused: a failure whose operating-system error
// is EACCES, EPERM or EROFS.
bool isUnwritableStoreError(std::exception_ptr error);
// The folder such a failure is about: its path when that is a folder, else
// the folder holding it; empty when it names none.
QString unwritableFolderOf(std::exception_ptr error);

}  // namespace tavro
