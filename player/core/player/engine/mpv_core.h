#pragma once

// Owns one engine instance. The player and every render context of it hold
// the core; when the last holder lets go, the engine is shut down on a pool
// thread (shutting it down waits for the engine's threads, which must never
// block the UI thread), and then `whenDestroyed` runs, on that thread.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <QtGlobal>

struct mpv_handle;

namespace tavro {

class MpvLibrary;

class MpvCore {
public:
    // Fails with EngineError when the engine cannot be created.
    static std::shared_ptr<MpvCore> create();
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;

    mpv_handle* handle() const { return handle_; }
    void whenDestroyed(std::function<void()> callback);

    // The engines of live players, by the handle number App hands to the
    // host: code that knows only the number reaches an engine through a
    // lease, which keeps it alive for the call, and only while its player
    // lives (a player marks its engine gone when it is disposed or destroyed).
    static void markLive(const std::shared_ptr<MpvCore>& core);
    static void markGone(mpv_handle* handle);
    static std::shared_ptr<MpvCore> leaseLive(qint64 handle);

private:
    MpvCore(mpv_handle* handle, std::shared_ptr<const MpvLibrary> library)
        : handle_(handle), library_(std::move(library)) {}

    mpv_handle* handle_;
    // Held open until the instance is shut down.
    std::shared_ptr<const MpvLibrary> library_;
    std::mutex mutex_;
    std::function<void()> onDestroyed_;
};

}  // namespace tavro
