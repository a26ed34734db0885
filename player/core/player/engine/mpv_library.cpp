#include "player/core/player/engine/mpv_library.h"

#include "player/core/player/engine/engine_tls_policy.h"
#include "player/core/player/engine/video_player.h"
#include "player/foundation/async/completer.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace tavro {

namespace {
std::mutex libraryMutex;
std::weak_ptr<const MpvLibrary> openLibrary;
std::atomic<const MpvFunctions*> openFunctions{nullptr};
// Never destroyed: the process does not close the library on its way out.
std::shared_ptr<const MpvLibrary>* keptLibrary = nullptr;

// Libraries the engine brings that must never be unloaded again, since
// their unloading reaches into libraries the rest of the process keeps
// using: the SSH library's destructor ends the crypto library's secure
// memory, which the keyring client allocates its session keys from, and the
// next secret read or written after the engine closed then faulted.
constexpr const char* librariesKeptLoaded[] = {"libssh-gcrypt.so.4", "libssh.so.4"};

void keepSharedStateLibrariesLoaded() {
    for (const char* name : librariesKeptLoaded) {
        // Only if the engine brought it; the handle is kept on purpose.
        (void)dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
}  // namespace

std::shared_ptr<const MpvLibrary> MpvLibrary::acquire() {
    applyEngineTlsPolicy();
    std::lock_guard lock(libraryMutex);
    if (auto library = openLibrary.lock()) return library;
    // Global, so that the host's video surface finds the engine's functions
    // in the process while the library is open (mpv_api.h).
    void* handle = dlopen(mpvLibraryName, RTLD_LAZY | RTLD_GLOBAL);
    if (!handle)
        throw EngineError(QStringLiteral("the video engine could not be loaded: ") + QString::fromLocal8Bit(dlerror()));
    MpvFunctions functions;
    const char* missing = nullptr;
#define TAVRO_MPV_RESOLVE(name)                                                         \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
    if (!functions.name && !missing) missing = #name;
    TAVRO_MPV_FUNCTIONS(TAVRO_MPV_RESOLVE)
#undef TAVRO_MPV_RESOLVE
    if (missing) {
        dlclose(handle);
        throw EngineError(QStringLiteral("the video engine lacks ") + QString::fromLatin1(missing));
    }
    keepSharedStateLibrariesLoaded();
    std::shared_ptr<const MpvLibrary> library(new MpvLibrary(handle, functions));
    openFunctions = &library->functions_;
    openLibrary = library;
    return library;
}

QCoro::Task<std::shared_ptr<const MpvLibrary>> MpvLibrary::acquireInBackground() {
    // Here, not on the pool: it sets the environment.
    applyEngineTlsPolicy();
    {
        std::lock_guard lock(libraryMutex);
        if (auto library = openLibrary.lock()) co_return library;
    }
    struct Outcome {
        std::shared_ptr<const MpvLibrary> library;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    const Completer done;
    QThreadPool::globalInstance()->start([outcome, done] {
        try {
            outcome->library = acquire();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    });
    auto finished = done.wait();
    co_await finished;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return outcome->library;
}

void MpvLibrary::keepOpen(std::shared_ptr<const MpvLibrary> library) {
    std::lock_guard lock(libraryMutex);
    if (!keptLibrary) keptLibrary = new std::shared_ptr<const MpvLibrary>(std::move(library));
}

bool MpvLibrary::isOpen() { return openFunctions.load() != nullptr; }

MpvLibrary::~MpvLibrary() {
    std::lock_guard lock(libraryMutex);
    // A newer acquire may already have found the weak reference expired and
    // opened the library again (the loader counts the two opens).
    if (openFunctions.load() == &functions_) openFunctions = nullptr;
    dlclose(handle_);
}

const MpvFunctions& mpvApi() { return *openFunctions.load(); }

}  // namespace tavro
