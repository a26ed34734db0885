#pragma once

// The settings playback reads (automatic skipping, the default quality, the
// statistics overlay) are the settings service's.
#include "player/core/settings/setting_notifiers.h"
#include "player/core/settings/settings_service.h"

namespace tavro {

using PlaybackSettings = SettingsService;
inline const auto& playbackSettingsProvider = coreSettingsServiceProvider;

}  // namespace tavro
