/*
 * Stores playback preferences as text in the auth storage and exposes the statistics overlay
 * switch as observable state. The getters turn text, or its absence, into a value with a default.
 * The overlay notifier starts with no value, fills it from an asynchronous read, and lets a choice
 * made by the user overrule that read.
 */
#include "player/core/settings/playback_settings.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QDebug>

namespace tavro {

QCoro::Task<std::optional<QString>> PlaybackSettings::read(QString key) { return getAuthStorage().read(key); }

QCoro::Task<void> PlaybackSettings::write(QString key, QString value) { return getAuthStorage().write(key, value); }

QCoro::Task<bool> PlaybackSettings::getAutoSkipSegments() {
    const auto stored = co_await read(QStringLiteral("auto_skip_segments"));
    // An empty optional never equals a string, so an absent value means off, as does text other
    // than "true".
    co_return stored == QStringLiteral("true");
}

QCoro::Task<bool> PlaybackSettings::getAutoSkipCommercials() {
    const auto stored = co_await read(QStringLiteral("auto_skip_commercials"));
    // The default is on here: an absent value differs from "false", so skipping stops only for
    // that exact text.
    co_return stored != QStringLiteral("false");
}

QCoro::Task<QString> PlaybackSettings::getDefaultQuality() {
    const auto stored = co_await read(QStringLiteral("default_quality"));
    co_return stored.value_or(QStringLiteral("auto"));
}

QCoro::Task<void> PlaybackSettings::setDefaultQuality(QString key) {
    co_await write(QStringLiteral("default_quality"), key);
}

QCoro::Task<bool> PlaybackSettings::getStatsOverlayEnabled() {
    const auto stored = co_await read(QStringLiteral("stats_overlay_enabled"));
    co_return stored == QStringLiteral("true");
}

QCoro::Task<void> PlaybackSettings::setStatsOverlayEnabled(bool enabled) {
    co_await write(QStringLiteral("stats_overlay_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

const Provider<std::shared_ptr<PlaybackSettings>> playbackSettingsProvider{
    "playbackSettingsProvider", [](Ref) { return std::make_shared<PlaybackSettings>(); }};

std::optional<bool> StatsOverlayEnabled::build() {
    spawnGuarded(QStringLiteral("statistics overlay setting"), load(shared<StatsOverlayEnabled>()));
    return std::nullopt;
}

// Static with an owning parameter: the coroutine frame holds self, so the notifier survives the
// suspension during the read.
QCoro::Task<void> StatsOverlayEnabled::load(std::shared_ptr<StatsOverlayEnabled> self) {
    try {
        auto settings = self->ref().read(playbackSettingsProvider);
        const bool enabled = co_await settings->getStatsOverlayEnabled();
        // The checks belong after the await, since disposal or a call to set() can happen while
        // the read is suspended.
        if (!self->mounted() || self->chosen_) co_return;
        self->setState(enabled);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[StatsOverlayEnabled] Could not load: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> StatsOverlayEnabled::set(bool enabled) {
    // Set before the write is awaited, so a load that resumes in between sees it and drops its
    // older value.
    chosen_ = true;
    setState(enabled);
    auto settings = ref().read(playbackSettingsProvider);
    try {
        co_await settings->setStatsOverlayEnabled(enabled);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[StatsOverlayEnabled] Could not persist: ") +
                                    QString::fromUtf8(error.what());
    }
}

}  // namespace tavro
