#pragma once

// The settings shown together as one record: the active own server's address
// and user name, and the three playback defaults. Loaded from the settings
// service and the active source, again whenever the active source changes;
// the setters store first and change the record only once the write is done,
// so a switch keeps its old position until the value is stored.
#include "player/core/settings/settings_service.h"
#include "player/domain/user_settings.h"
#include "player/foundation/state/notifier.h"

#include <functional>

namespace tavro {

// The service as the settings views read it: the application's one.
extern const Provider<std::shared_ptr<SettingsService>> settingsServiceProvider;

class SettingsController : public AsyncNotifier<UserSettings> {
public:
    QCoro::Task<UserSettings> build() override;

    // The quality's storage key, stored unchanged.
    QCoro::Task<void> setDefaultQuality(QString key);
    QCoro::Task<void> setAutoSkipSegments(bool enabled);
    QCoro::Task<void> setAutoSkipCommercials(bool enabled);

private:
    // After a write: the current record (awaiting a load that runs) with the
    // one change; an error stays an error.
    QCoro::Task<void> applyWritten(ProviderContainer* container, std::function<UserSettings(const UserSettings&)> change);
};

// Loads afresh each time a view starts watching it.
extern const AsyncNotifierProvider<SettingsController> settingsControllerProvider;

}  // namespace tavro
