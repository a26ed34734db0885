#pragma once

// Owns one engine instance. The player and every render context of it hold
// the core; when the last holder lets go, the engine is shut down on a pool
// thread (shutting it down waits for the engine's threads, which must never
// block the UI thread), and then `whenDestroyed` runs, on that thread.
#include <functional>
#include <memory>
#include <mutex>

struct mpv_handle;

namespace tavro {

class MpvCore {
public:
    // Fails with EngineError when the engine cannot be created.
    static std::shared_ptr<MpvCore> create();
    ~MpvCore();
    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;

    mpv_handle* handle() const { return handle_; }
    void whenDestroyed(std::function<void()> callback);

private:
    explicit MpvCore(mpv_handle* handle) : handle_(handle) {}

    mpv_handle* handle_;
    std::mutex mutex_;
    std::function<void()> onDestroyed_;
};

}  // namespace tavro
