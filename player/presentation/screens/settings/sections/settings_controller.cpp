/*
 * Loads the settings as one record and applies single changes to it. build() depends on the active
 * source and the service; each setter stores its value first, then passes a small function to
 * applyWritten(), which applies it to whatever record is current by then. Since the notifier can
 * be disposed while a coroutine waits, the setters take what they need from ref() before awaiting
 * and hold a shared pointer to themselves.
 */
#include "player/presentation/screens/settings/sections/settings_controller.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/tavro_source.h"

namespace tavro {

const AsyncNotifierProvider<SettingsController> settingsControllerProvider{
    "settingsControllerProvider", [] { return std::make_shared<SettingsController>(); }, {.autoDispose = true}};

QCoro::Task<UserSettings> SettingsController::build() {
    // Everything the Ref gives is taken before the first await.
    const std::shared_ptr<SettingsService> service = ref().read(settingsServiceProvider);
    const std::optional<SourceId> active = ref().watch(activeSourceIdProvider);
    std::shared_ptr<MediaSource> source;
    // Watching both means that a change of the active id or of its source runs build() again.
    if (active) source = ref().watch(mediaSourceProvider(*active));

    std::optional<QString> displayName;
    std::optional<TavroCredentials> credentials;
    // With no active source, or one of another kind, the cast gives null and the server fields
    // keep their defaults.
    if (auto own = std::dynamic_pointer_cast<TavroSource>(source)) {
        displayName = own->source().account.displayName;
        const std::shared_ptr<TavroClient> client = own->client();
        try {
            credentials = co_await client->credentials();
        } catch (const SourceException&) {
            // Signed out or unreadable: shown without credentials.
        }
    }
    UserSettings settings;
    settings.defaultQuality = co_await service->getDefaultQuality();
    settings.autoSkipSegments = co_await service->getAutoSkipSegments();
    settings.autoSkipCommercials = co_await service->getAutoSkipCommercials();
    // The credentials' address wins; the account's display name stands in only when there is none.
    if (credentials && credentials->serverUrl) settings.serverUrl = *credentials->serverUrl;
    else if (displayName) settings.serverUrl = *displayName;
    if (credentials && credentials->username) settings.username = *credentials->username;
    co_return settings;
}

QCoro::Task<void> SettingsController::setDefaultQuality(QString key) {
    auto self = shared<SettingsController>();
    ProviderContainer* container = &ref().container();
    const std::shared_ptr<SettingsService> service = ref().read(settingsServiceProvider);
    // If the write throws, applyWritten() is not reached and the shown record stays unchanged.
    co_await service->setDefaultQuality(key);
    std::function<UserSettings(const UserSettings&)> change = [key](const UserSettings& s) { return s.copyWith(key); };
    co_await self->applyWritten(container, std::move(change));
}

QCoro::Task<void> SettingsController::setAutoSkipSegments(bool enabled) {
    auto self = shared<SettingsController>();
    ProviderContainer* container = &ref().container();
    const std::shared_ptr<SettingsService> service = ref().read(settingsServiceProvider);
    co_await service->setAutoSkipSegments(enabled);
    std::function<UserSettings(const UserSettings&)> change = [enabled](const UserSettings& s) {
        // copyWith() takes the fields by position: quality, segments, commercials. std::nullopt
        // leaves a field as it is.
        return s.copyWith(std::nullopt, enabled);
    };
    co_await self->applyWritten(container, std::move(change));
}

QCoro::Task<void> SettingsController::setAutoSkipCommercials(bool enabled) {
    auto self = shared<SettingsController>();
    ProviderContainer* container = &ref().container();
    const std::shared_ptr<SettingsService> service = ref().read(settingsServiceProvider);
    co_await service->setAutoSkipCommercials(enabled);
    std::function<UserSettings(const UserSettings&)> change = [enabled](const UserSettings& s) {
        return s.copyWith(std::nullopt, std::nullopt, enabled);
    };
    co_await self->applyWritten(container, std::move(change));
}

QCoro::Task<void> SettingsController::applyWritten(ProviderContainer* container,
                                                   std::function<UserSettings(const UserSettings&)> change) {
    auto self = shared<SettingsController>();
    // A write can outlast the last watcher of this auto-disposed notifier, and then there is no
    // state left to change.
    if (!mounted()) co_return;
    const AsyncValue<UserSettings> current = state();
    std::optional<UserSettings> record;
    std::exception_ptr failure;
    if (current.isLoading()) {
        try {
            // A running load may have read the service before the write, so its result is awaited
            // and the change applied on top.
            record = co_await container->future(settingsControllerProvider);
        } catch (...) {
            failure = std::current_exception();
        }
        // The wait gave the notifier another chance to be disposed, so the first check no longer
        // holds.
        if (!self->mounted()) co_return;
    } else if (current.hasError()) {
        failure = current.error();
    } else {
        record = current.value();
    }
    if (failure) self->setError(failure);
    else self->setData(change(*record));
}

const Provider<std::shared_ptr<SettingsService>> settingsServiceProvider{
    "settingsServiceProvider", [](Ref ref) { return ref.watch(coreSettingsServiceProvider); }, {.autoDispose = true}};

}  // namespace tavro
