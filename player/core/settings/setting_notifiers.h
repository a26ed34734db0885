#pragma once

// The settings that screens rebuild on: the interface locale, the subtitle
// size, the statistics overlay and the legacy video output switch. A value
// set by the user shows at once; its write follows (chained where order
// matters) and a failed write is logged, the chosen value kept.
#include "player/core/settings/settings_service.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/state/notifier.h"
#include "player/l10n/locale.h"

namespace tavro {

// A locale a host embedding imposes; none here.
extern const Provider<std::optional<Locale>> hostLocaleProvider;

// The supported locale whose language tag is `code`; none for any other code.
std::optional<Locale> supportedLocaleForCode(const QString& code);

// None: follow the system. Sets the process-wide current locale too, and
// follows a code written from elsewhere.
class LocaleSetting : public Notifier<std::optional<Locale>> {
public:
    std::optional<Locale> build() override;
    // Completes when this write (and every earlier one) has been attempted.
    QCoro::Task<void> set(std::optional<Locale> locale);

private:
    // `again`: a read after the stored code changed elsewhere.
    static QCoro::Task<void> load(std::shared_ptr<LocaleSetting> self, int build, bool again);
    bool userSet_ = false;
    int builds_ = 0;
    int writing_ = 0;  // own writes under way
    std::shared_ptr<SerialChain> writes_ = std::make_shared<SerialChain>();
};
extern const NotifierProvider<LocaleSetting> localeSettingProvider;

class SubtitleSizeSetting : public AsyncNotifier<SubtitleSize> {
public:
    QCoro::Task<SubtitleSize> build() override;
    QCoro::Task<void> set(SubtitleSize size);

private:
    std::optional<SubtitleSize> lastSet_;
    std::shared_ptr<SerialChain> writes_ = std::make_shared<SerialChain>();
};
extern const AsyncNotifierProvider<SubtitleSizeSetting> subtitleSizeSettingProvider;

// None until the stored value has been read; a value set meanwhile wins.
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
extern const NotifierProvider<StatsOverlayEnabled> statsOverlayEnabledProvider;

// What playback does once the legacy video output switch has been written:
// choose the output path for the new value and make the device profile's HDR
// formats match it, unless `stillCurrent()` turns false first. The playback
// core overrides it; by default nothing follows.
using VideoOutputFollowUp = std::function<QCoro::Task<void>(bool enabled, std::function<bool()> stillCurrent)>;
extern const Provider<VideoOutputFollowUp> videoOutputFollowUpProvider;

class LegacyVideoOutput : public AsyncNotifier<bool> {
public:
    QCoro::Task<bool> build() override;
    QCoro::Task<void> set(bool enabled);

private:
    std::optional<bool> lastSet_;
    quint64 sets_ = 0;
};
extern const AsyncNotifierProvider<LegacyVideoOutput> legacyVideoOutputProvider;

}  // namespace tavro
