#pragma once

// The user settings playback reads: automatic segment skipping, the default
// quality and the statistics overlay. They are texts in secure storage under
// their own keys; a read or write failure reaches the caller.
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tavro {

class PlaybackSettings {
public:
    virtual ~PlaybackSettings() = default;
    // "auto_skip_segments": true only when stored as "true".
    virtual QCoro::Task<bool> getAutoSkipSegments();
    // "auto_skip_commercials": false only when stored as "false".
    virtual QCoro::Task<bool> getAutoSkipCommercials();
    // "default_quality": "auto" when absent.
    virtual QCoro::Task<QString> getDefaultQuality();
    virtual QCoro::Task<void> setDefaultQuality(QString key);
    // "stats_overlay_enabled": true only when stored as "true".
    virtual QCoro::Task<bool> getStatsOverlayEnabled();
    virtual QCoro::Task<void> setStatsOverlayEnabled(bool enabled);

protected:
    virtual QCoro::Task<std::optional<QString>> read(QString key);
    virtual QCoro::Task<void> write(QString key, QString value);
};

extern const Provider<std::shared_ptr<PlaybackSettings>> playbackSettingsProvider;

// The statistics overlay switch: off until the stored value is read; a set
// shows at once and is stored, and a failure to store keeps the new state.
class StatsOverlayEnabled : public Notifier<std::optional<bool>> {
public:
    std::optional<bool> build() override;
    QCoro::Task<void> set(bool enabled);
    // Loaded and on.
    static bool isOn(const std::optional<bool>& state) { return state.value_or(false); }

private:
    static QCoro::Task<void> load(std::shared_ptr<StatsOverlayEnabled> self);
    bool chosen_ = false;
};

inline const NotifierProvider<StatsOverlayEnabled> statsOverlayEnabledProvider{"statsOverlayEnabledProvider"};

}  // namespace tavro
