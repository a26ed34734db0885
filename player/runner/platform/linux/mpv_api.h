#pragma once

// The three engine functions the host's video surface calls, looked up by
// name in the running process while a live player holds the engine's library
// open: setting a property from text, reading one as text, and freeing what
// was read.
// Without them every call fails (-19, "not implemented") and one line says
// so, once per process. A handle reaches the engine only while it belongs to
// a live player (App passes its engine's handle as a number; a player that
// is disposed or destroyed takes it back).
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tavro::host {

class MpvApi {
public:
    virtual ~MpvApi() = default;
    // 0, or a negative engine error code.
    virtual int setOption(qint64 handle, const QString& name, const QString& value) = 0;
    virtual std::optional<QString> getString(qint64 handle, const QString& name) = 0;
};

class LiveMpvApi final : public MpvApi {
public:
    static constexpr int notImplemented = -19;
    static constexpr int invalidParameter = -4;

    // Finds a function by name (default: every image of the process).
    using Lookup = std::function<void*(const char* name)>;
    // The engine of a handle with something that keeps it alive for one
    // call, or null when no live player owns the handle.
    struct Lease {
        std::shared_ptr<void> keepAlive;
        void* engine = nullptr;
    };
    using Leases = std::function<Lease(qint64 handle)>;

    LiveMpvApi(Lookup lookup, Leases leases);
    // The one table of the process, on the process's own libmpv and players.
    static LiveMpvApi& shared();

    bool hasSymbols() const { return symbols().has_value(); }
    int setOption(qint64 handle, const QString& name, const QString& value) override;
    std::optional<QString> getString(qint64 handle, const QString& name) override;

private:
    struct Symbols {
        int (*set)(void*, const char*, const char*);
        char* (*get)(void*, const char*);
        void (*free)(void*);
    };
    // Looked up at each call, under a lease: the library may have been closed
    // and opened again at another address since the last one.
    std::optional<Symbols> symbols() const;
    void logMissing();

    Lookup lookup_;
    Leases leases_;
    std::mutex lock_;
    bool loggedMissing_ = false;
};

}  // namespace tavro::host
