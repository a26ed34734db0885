#include "player/runner/platform/linux/mpv_api.h"

#include "player/core/player/engine/mpv_core.h"

#include <QDebug>

#include <dlfcn.h>

namespace tavro::host {

LiveMpvApi::LiveMpvApi(Lookup lookup, Leases leases) : leases_(std::move(leases)) {
    void* set = lookup("mpv_set_property_string");
    void* get = set ? lookup("mpv_get_property_string") : nullptr;
    void* release = get ? lookup("mpv_free") : nullptr;
    if (set && get && release) {
        symbols_ = Symbols{reinterpret_cast<int (*)(void*, const char*, const char*)>(set),
                           reinterpret_cast<char* (*)(void*, const char*)>(get),
                           reinterpret_cast<void (*)(void*)>(release)};
    }
}

LiveMpvApi& LiveMpvApi::shared() {
    static LiveMpvApi api([](const char* name) { return dlsym(RTLD_DEFAULT, name); },
                          [](qint64 handle) {
                              std::shared_ptr<MpvCore> core = MpvCore::leaseLive(handle);
                              void* engine = core ? static_cast<void*>(core->handle()) : nullptr;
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
    if (!symbols_) {
        logMissing();
        return notImplemented;
    }
    const Lease lease = leases_(handle);
    if (!lease.engine) {
        qInfo().noquote() << QStringLiteral("[lumaplane] set %1 refused: no live player owns handle %2").arg(name).arg(handle);
        return invalidParameter;
    }
    return symbols_->set(lease.engine, name.toUtf8().constData(), value.toUtf8().constData());
}

std::optional<QString> LiveMpvApi::getString(qint64 handle, const QString& name) {
    if (!symbols_) {
        logMissing();
        return std::nullopt;
    }
    const Lease lease = leases_(handle);
    if (!lease.engine) return std::nullopt;
    char* text = symbols_->get(lease.engine, name.toUtf8().constData());
    if (!text) return std::nullopt;
    QString copy = QString::fromUtf8(text);
    symbols_->free(text);
    return copy;
}

}  // namespace tavro::host
