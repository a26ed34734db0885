/*
 * Connects stored settings to state that screens can watch. Each notifier reads its setting
 * through the settings service when built, and each set() changes the state before it awaits the
 * write. Since a read can finish after the user has chosen, flags, counters and last-set values
 * decide which result stands. Locale and subtitle writes go through a serial chain, and the locale
 * notifier also listens for changes made by others.
 */
#include "player/core/settings/setting_notifiers.h"

#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"

#include <utility>
#include <QDebug>

namespace tavro {

namespace {

void logFailure(const char* prefix, std::exception_ptr error) {
    qWarning().noquote() << QLatin1String(prefix) + describeException(error);
}

}  // namespace

// Compares the whole tag exactly: "en" does not match a locale whose tag is "en-US".
std::optional<Locale> supportedLocaleForCode(const QString& code) {
    for (const Locale& locale : pickableLocales()) {
        if (locale.toLanguageTag() == code) return locale;
    }
    return std::nullopt;
}

// ---- locale -------------------------------------------------------------------

std::optional<Locale> LocaleSetting::build() {
    const auto host = ref().watch(hostLocaleProvider);
    // Counted before the host check, so a load begun by an earlier build finds a different number
    // and drops its result even when the host now supplies the locale.
    const int build = ++builds_;
    if (host) return host;
    // A code written from elsewhere (a restored backup) is read again; the
    // echo of this notifier's own write is not.
    std::weak_ptr<LocaleSetting> weak = shared<LocaleSetting>();
    // The callback holds a weak pointer, so the subscription does not keep the notifier alive.
    followSetting(ref(), QLatin1String(setting_keys::interfaceLocale), [weak] {
        const auto self = weak.lock();
        if (!self || !self->mounted() || self->writing_ > 0) return;
        // Must be cleared before load() runs, which would otherwise discard the new code in favour
        // of the user's earlier choice.
        self->userSet_ = false;
        spawnGuarded(QStringLiteral("reloading the interface locale"), load(self, self->builds_, true));
    });
    // A read answered from the cache ends inside build(); its state stands.
    spawnGuarded(QStringLiteral("loading the interface locale"), load(shared<LocaleSetting>(), build, false));
    return std::nullopt;
}

QCoro::Task<void> LocaleSetting::load(std::shared_ptr<LocaleSetting> self, int build, bool again) {
    try {
        auto service = self->ref().read(coreSettingsServiceProvider);
        const auto code = co_await service->getLocaleCode();
        // At start an absent code leaves the system's locale; read again, it
        // brings it back.
        if (!self->mounted() || self->builds_ != build || self->userSet_ || (!code && !again)) co_return;
        // A code that matches no supported locale gives an empty value, the same as following the
        // system.
        const auto locale = code ? supportedLocaleForCode(*code) : std::nullopt;
        self->setState(locale);
        setChosenAppLocale(locale);
    } catch (...) {
        logFailure("[LocaleSetting] Could not load: ", std::current_exception());
    }
}

QCoro::Task<void> LocaleSetting::set(std::optional<Locale> locale) {
    // Keeps the notifier alive until the counter is lowered after the await.
    auto self = shared<LocaleSetting>();
    userSet_ = true;
    setState(locale);
    setChosenAppLocale(locale);
    auto service = ref().read(coreSettingsServiceProvider);
    std::optional<QString> code;
    if (locale) code = locale->toLanguageTag();
    // A counter rather than a flag, because calls can overlap: two quick choices raise it to 2,
    // and when the first write ends it is still 1, so the second write's change signal is ignored
    // too. It is raised before queueing, so it also covers the time spent waiting in the chain.
    ++writing_;
    // Captures the service and the code by value, so the write does not depend on later state.
    // Exceptions are caught inside, which lets set() go on to lower writing_ after a failed write.
    auto write = [service, code]() -> QCoro::Task<void> {
        try {
            co_await service->setLocaleCode(code);
        } catch (...) {
            logFailure("[LocaleSetting] Could not persist: ", std::current_exception());
        }
    };
    co_await writes_->run(std::move(write));
    --writing_;
}

// ---- subtitle size ------------------------------------------------------------

QCoro::Task<SubtitleSize> SubtitleSizeSetting::build() {
    // Holds the notifier across the read, because lastSet_ is consulted after the coroutine
    // resumes.
    auto self = shared<SubtitleSizeSetting>();
    auto service = ref().read(coreSettingsServiceProvider);
    const SubtitleSize stored = co_await service->getSubtitleSize();
    // A size chosen while the read ran wins.
    co_return self->lastSet_.value_or(stored);
}

QCoro::Task<void> SubtitleSizeSetting::set(SubtitleSize size) {
    // Recorded separately from the state, so that a build() still waiting for storage returns this
    // size instead of the stored one.
    lastSet_ = size;
    setData(size);
    auto service = ref().read(coreSettingsServiceProvider);
    auto write = [service, size]() -> QCoro::Task<void> {
        try {
            co_await service->setSubtitleSize(size);
        } catch (...) {
            logFailure("[SubtitleSizeSetting] Could not persist: ", std::current_exception());
        }
    };
    // Queued so that quick changes reach storage in the order they were made and the last choice
    // is the one left there.
    co_await writes_->run(std::move(write));
}

// ---- statistics overlay -------------------------------------------------------

std::optional<bool> StatsOverlayEnabled::build() {
    spawnGuarded(QStringLiteral("statistics overlay setting"), load(shared<StatsOverlayEnabled>()));
    return std::nullopt;
}

QCoro::Task<void> StatsOverlayEnabled::load(std::shared_ptr<StatsOverlayEnabled> self) {
    try {
        auto service = self->ref().read(coreSettingsServiceProvider);
        const bool enabled = co_await service->getStatsOverlayEnabled();
        // The read's result is dropped if the notifier was disposed or the user chose a value in
        // the meantime.
        if (!self->mounted() || self->chosen_) co_return;
        self->setState(enabled);
    } catch (...) {
        logFailure("[StatsOverlayEnabled] Could not load: ", std::current_exception());
    }
}

QCoro::Task<void> StatsOverlayEnabled::set(bool enabled) {
    chosen_ = true;
    setState(enabled);
    auto service = ref().read(coreSettingsServiceProvider);
    try {
        co_await service->setStatsOverlayEnabled(enabled);
    } catch (...) {
        logFailure("[StatsOverlayEnabled] Could not persist: ", std::current_exception());
    }
}

// ---- legacy video output ------------------------------------------------------

QCoro::Task<bool> LegacyVideoOutput::build() {
    auto self = shared<LegacyVideoOutput>();
    auto service = ref().read(coreSettingsServiceProvider);
    const bool stored = co_await service->getLegacyVideoOutput();
    // Also applies when the same notifier is built again: once set() has run, its value is
    // preferred to the stored one, even if that write failed.
    co_return self->lastSet_.value_or(stored);
}

QCoro::Task<void> LegacyVideoOutput::set(bool enabled) {
    auto self = shared<LegacyVideoOutput>();
    lastSet_ = enabled;
    // Numbers this call so that it can tell later whether it is still the newest. Switching on and
    // then off gives 1 and 2; when the first write completes, sets_ is 2, so the first call stops
    // before the follow-up.
    const quint64 mine = ++sets_;
    setData(enabled);
    auto service = ref().read(coreSettingsServiceProvider);
    VideoOutputFollowUp followUp = ref().read(videoOutputFollowUpProvider);
    try {
        co_await service->setLegacyVideoOutput(enabled);
    } catch (...) {
        logFailure("[LegacyVideoOutput] Could not persist: ", std::current_exception());
        // A failed write ends here: the chosen state stays visible, but the output path is not
        // switched.
        co_return;
    }
    const auto stillCurrent = [self, mine] { return self->sets_ == mine; };
    if (!stillCurrent()) co_return;
    // The check is handed on as well, so the follow-up can test it again after its own
    // suspensions. It owns self, which keeps sets_ readable until then.
    co_await followUp(enabled, stillCurrent);
}

const Provider<std::optional<Locale>> hostLocaleProvider{"hostLocaleProvider",
                                                          [](Ref) { return std::optional<Locale>(); }};

const NotifierProvider<LocaleSetting> localeSettingProvider{"localeSettingProvider"};

const AsyncNotifierProvider<SubtitleSizeSetting> subtitleSizeSettingProvider{
    "subtitleSizeSettingProvider", [] { return std::make_shared<SubtitleSizeSetting>(); }, {.autoDispose = true}};

const NotifierProvider<StatsOverlayEnabled> statsOverlayEnabledProvider{"statsOverlayEnabledProvider"};

// The default follow-up ignores its arguments and completes at once, so set() works without an
// override.
const Provider<VideoOutputFollowUp> videoOutputFollowUpProvider{
    "videoOutputFollowUpProvider", [](Ref) -> VideoOutputFollowUp {
        return [](bool, std::function<bool()>) -> QCoro::Task<void> { co_return; };
    }};

const AsyncNotifierProvider<LegacyVideoOutput> legacyVideoOutputProvider{
    "legacyVideoOutputProvider", [] { return std::make_shared<LegacyVideoOutput>(); }, {.autoDispose = true}};

}  // namespace tavro
