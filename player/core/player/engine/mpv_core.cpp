#include "player/core/player/engine/mpv_core.h"

#include "player/core/player/engine/engine_library_log.h"
#include "player/core/player/engine/mpv_library.h"
#include "player/core/player/engine/video_player.h"

#include <QThreadPool>

#include <clocale>
#include <map>

namespace tavro {

std::shared_ptr<MpvCore> MpvCore::create() {
    // The engine parses and prints numbers with the C locale only; Qt set the
    // user's locale for the whole process.
    std::setlocale(LC_NUMERIC, "C");
    std::shared_ptr<const MpvLibrary> library = MpvLibrary::acquire();
    mpv_handle* handle = library->functions().mpv_create();
    if (!handle) throw EngineError(QStringLiteral("the video engine could not be created"));
    return std::shared_ptr<MpvCore>(new MpvCore(handle, std::move(library)));
}

namespace {
std::mutex liveMutex;
std::map<qint64, std::weak_ptr<MpvCore>>& liveCores() {
    static std::map<qint64, std::weak_ptr<MpvCore>> cores;
    return cores;
}
qint64 numberOf(mpv_handle* handle) { return static_cast<qint64>(reinterpret_cast<quintptr>(handle)); }
}  // namespace

void MpvCore::markLive(const std::shared_ptr<MpvCore>& core) {
    std::lock_guard lock(liveMutex);
    liveCores()[numberOf(core->handle())] = core;
}

void MpvCore::markGone(mpv_handle* handle) {
    std::lock_guard lock(liveMutex);
    liveCores().erase(numberOf(handle));
}

std::shared_ptr<MpvCore> MpvCore::leaseLive(qint64 handle) {
    std::lock_guard lock(liveMutex);
    auto it = liveCores().find(handle);
    return it == liveCores().end() ? nullptr : it->second.lock();
}

void MpvCore::whenDestroyed(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onDestroyed_ = std::move(callback);
}

MpvCore::~MpvCore() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = std::move(onDestroyed_);
    }
    mpv_handle* handle = handle_;
    // The library closes after the instance is shut down, when no other
    // instance holds it.
    QThreadPool::globalInstance()->start([handle, library = std::move(library_), callback = std::move(callback)] {
        library->functions().mpv_terminate_destroy(handle);
        // The engine hands its libraries' log back to their default when the
        // instance it gave it to goes.
        EngineLibraryLog::takeOver(library->functions());
        if (callback) callback();
    });
}

}  // namespace tavro
