#include "player/runner/platform/linux/mpv_api.h"

#include "player/core/player/engine/mpv_core.h"
#include "player/core/player/engine/mpv_library.h"

#include <QDebug>

#include <dlfcn.h>

namespace tavro::host {

LiveMpvApi::LiveMpvApi(Lookup lookup, Leases leases) : lookup_(std::move(lookup)), leases_(std::move(leases)) {}

std::optional<LiveMpvApi::Symbols> LiveMpvApi::symbols() const {
    void* set = lookup_("mpv_set_property_string");
    void* get = set ? lookup_("mpv_get_property_string") : nullptr;
    void* release = get ? lookup_("mpv_free") : nullptr;
    if (!set || !get || !release) return std::nullopt;
    return Symbols{reinterpret_cast<int (*)(void*, const char*, const char*)>(set),
                   reinterpret_cast<char* (*)(void*, const char*)>(get), reinterpret_cast<void (*)(void*)>(release)};
}

LiveMpvApi& LiveMpvApi::shared() {
    static LiveMpvApi api([](const char* name) { return dlsym(RTLD_DEFAULT, name); },
                          [](qint64 handle) {
                              std::shared_ptr<MpvCore> core = MpvCore::leaseLive(handle);
                              void* engine = core ? static_cast<void*>(core->handle()) : nullptr;
                              // An engine the host's surface has reached may draw into a window of its
                              // own and leave handlers behind in the window system's library: from
                              // then on its library stays in the process.
                              static std::once_flag pinned;
                              if (engine) std::call_once(pinned, [] { dlopen(mpvLibraryName, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); });
                              return Lease{std::move(core), engine};
                          });
    return api;
}

void LiveMpvApi::logMissing() {
    std::lock_guard guard(lock_);
    if (loggedMissing_) return;
    loggedMissing_ = true;
    qWarning().noquote() << QStringLiteral("[lumaplane] libmpv symbols not found in the process; mpv calls are no-ops");
}

int LiveMpvApi::setOption(qint64 handle, const QString& name, const QString& value) {
    const Lease lease = leases_(handle);
    if (!lease.engine) {
        qInfo().noquote() << QStringLiteral("[lumaplane] set %1 refused: no live player owns handle %2").arg(name).arg(handle);
        return invalidParameter;
    }
    const std::optional<Symbols> found = symbols();
    if (!found) {
        logMissing();
        return notImplemented;
    }
    return found->set(lease.engine, name.toUtf8().constData(), value.toUtf8().constData());
}

std::optional<QString> LiveMpvApi::getString(qint64 handle, const QString& name) {
    const Lease lease = leases_(handle);
    if (!lease.engine) return std::nullopt;
    const std::optional<Symbols> found = symbols();
    if (!found) {
        logMissing();
        return std::nullopt;
    }
    char* text = found->get(lease.engine, name.toUtf8().constData());
    if (!text) return std::nullopt;
    QString copy = QString::fromUtf8(text);
    found->free(text);
    return copy;
}

}  // namespace tavro::host
