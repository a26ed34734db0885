/*
 * Connects the settings rows to the providers that hold their values. attach() or classBegin()
 * sets the container, and start() then calls the model's observe(), which ties providers to
 * observed values that announce `changed`. Getters work out their texts from those values at each
 * read and use a default until one arrives. Setters start a coroutine through spawnGuarded() on
 * the provider's notifier and leave the model untouched; the new value comes back through the
 * followed provider.
 */
#include "player/presentation/screens/settings/sections/settings_row_models.h"

#include "player/core/p2p/node_registrations.h"
#include "player/core/remote/remote_control.h"
#include "player/core/startup/licences.h"
#include "player/core/theme/theme_settings.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/settings/sections/settings_controller.h"
#include "player/presentation/widgets/pickers/choosers.h"

#include <QColor>
#include <QQuickItem>

namespace tavro {

namespace {

// fromRgba() keeps the alpha part, which the QColor constructor taking the same number would
// ignore.
QVariant colour(Argb argb) { return QVariant::fromValue(QColor::fromRgba(argb)); }

// Sets a setting to the value of an enumeration named `name`; an unknown
// name changes nothing. The setting publishes at once and logs a failed write.
template <typename E, typename P>
void setByName(ProviderContainer* container, const P& provider, const QString& name, QString what) {
    // E cannot be deduced from the arguments, so callers name it; P follows from the provider.
    const std::optional<E> next = enumFromName<E>(name);
    if (!container || !next) return;
    auto setting = container->notifier(provider);
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
    // copies of its parameters but not of the lambda's captures, which would be gone once this
    // function returns. The other setters here do the same.
    auto run = [](decltype(setting) setting, E value) -> QCoro::Task<void> { co_await setting->set(value); };
    spawnGuarded(std::move(what), run(setting, *next));
}

}  // namespace

// The container is taken by reference and used after each await, so it has to outlive the task.
QCoro::Task<void> storeControllable(ProviderContainer& container, bool controllable) {
    try {
        // Awaited inside the try, so a failure to get the settings object is logged like a failed
        // write.
        const std::shared_ptr<RemoteControlSettings> settings = co_await container.future(remoteControlSettingsProvider);
        co_await settings->setControllable(controllable);
    } catch (...) {
        qInfo().noquote() << QStringLiteral("[Settings] Could not save remote-control setting: ") +
                                 describeException(std::current_exception());
    }
    // Reached after success and failure alike. After a failed write the reload puts the switch
    // back to the stored value.
    container.invalidate(remoteControlEnabledProvider);
}

// ---------------------------------------------------------------------------

void SettingsViewModel::attach(ProviderContainer& container) {
    // Has to be set before start(), since follow() dereferences it.
    container_ = &container;
    start();
}

// The QML engine calls this before it assigns the object's properties, so their bindings already
// find the container and the followed values.
void SettingsViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
    start();
}

// Not done in the constructor: the container is unknown there, and the virtual observe() would
// reach the empty base version.
void SettingsViewModel::start() {
    retranslateOnLocaleChange(this);
    observe();
}

// ---------------------------------------------------------------------------

void UserSettingsModel::observe() {
    follow(settings_, settingsControllerProvider);
}

std::optional<UserSettings> UserSettingsModel::record() const {
    // The outer check covers a model that has received nothing yet, the inner one a load that has
    // no record to give.
    if (!settings_.hasValue() || !settings_.value().hasValue()) return std::nullopt;
    return settings_.value().value();
}

bool UserSettingsModel::loadFailed() const {
    // An error does not count while a load is running, so the failure is not shown during the load
    // that retry() starts.
    return settings_.hasValue() && settings_.value().hasError() && !settings_.value().isLoading();
}

QString UserSettingsModel::defaultQualityText() const {
    const auto current = record();
    if (!current) return QString();
    // The stored text, such as "720p", becomes a rung first and is then named in the language
    // current at this read.
    return AppFormatters(*currentAppLocalizations()).qualityName(defaultQualityRung(current->defaultQuality));
}

void UserSettingsModel::setAutoSkipSegments(bool enabled) {
    // Without a record the switch shows a default, not the stored value, so a flip is dropped.
    if (!container_ || !record()) return;
    auto run = [](std::shared_ptr<SettingsController> controller, bool enabled) -> QCoro::Task<void> {
        co_await controller->setAutoSkipSegments(enabled);
    };
    // The coroutine holds the controller by shared pointer, so the write can finish after this
    // model is gone.
    spawnGuarded(QStringLiteral("auto-skip segments setting"), run(container_->notifier(settingsControllerProvider), enabled));
}

void UserSettingsModel::setAutoSkipCommercials(bool enabled) {
    // Dropped without a record, as for segments; the "on" shown then is merely the default.
    if (!container_ || !record()) return;
    auto run = [](std::shared_ptr<SettingsController> controller, bool enabled) -> QCoro::Task<void> {
        co_await controller->setAutoSkipCommercials(enabled);
    };
    spawnGuarded(QStringLiteral("auto-skip commercials setting"),
                 run(container_->notifier(settingsControllerProvider), enabled));
}

void UserSettingsModel::pickQuality(QQuickItem* context) {
    const auto current = record();
    if (!container_ || !current || !context) return;
    // The picker may stay open longer than the row or this model exists. The QPointer turns null
    // with its item, and the shared flag can be read after the model's destructor has set it to
    // false; `this` is not used at all.
    auto run = [](QPointer<QQuickItem> context, std::shared_ptr<bool> alive, ProviderContainer* container,
                  QualityRung current) -> QCoro::Task<void> {
        std::vector<QualityRung> rungs = defaultQualityChoices();
        QString autoText = currentAppLocalizations()->qualityAutoPreference();
        const std::optional<QualityRung> chosen =
            co_await showQualityPicker(context.data(), std::move(rungs), current, std::move(autoText),
                                       OriginalDelivery::preference);
        // The section has gone: nothing is stored.
        if (!chosen || !*alive) co_return;
        // Looked up only after the check of the flag, because `container` is a raw pointer that
        // the coroutine does not keep alive.
        const std::shared_ptr<SettingsController> controller = container->notifier(settingsControllerProvider);
        // The record later hands this text to defaultQualityRung(), so both have to agree on its
        // form.
        QString key = chosen->storageKey();
        co_await controller->setDefaultQuality(std::move(key));
    };
    spawnGuarded(QStringLiteral("default quality setting"),
                 run(QPointer<QQuickItem>(context), alive_, container_, defaultQualityRung(current->defaultQuality)));
}

void UserSettingsModel::retry() {
    // The controller is still followed, so dropping its state makes it load again.
    if (container_) container_->invalidate(settingsControllerProvider);
}

// ---------------------------------------------------------------------------

void StatsOverlayRowModel::observe() {
    follow(on_, statsOverlayEnabledProvider);
}

void StatsOverlayRowModel::set(bool enabled) {
    // There is no check for a loaded value here, unlike the skip switches: a flip while the
    // setting loads is passed on.
    if (!container_) return;
    auto run = [](std::shared_ptr<StatsOverlayEnabled> setting, bool enabled) -> QCoro::Task<void> {
        co_await setting->set(enabled);
    };
    spawnGuarded(QStringLiteral("statistics overlay setting"), run(container_->notifier(statsOverlayEnabledProvider), enabled));
}

// ---------------------------------------------------------------------------

void SubtitleSizeRowModel::observe() {
    follow(size_, subtitleSizeSettingProvider);
}

QString SubtitleSizeRowModel::size() const {
    // A failed load without a value ends in the medium fallback too, not only a running one.
    if (size_.hasValue() && size_.value().hasValue()) return toName(size_.value().value());
    return toName(SubtitleSize::medium);
}

void SubtitleSizeRowModel::choose(const QString& size) {
    // Compared with what is shown, fallback included: with "large" shown, "large" stops here and
    // "small" goes on. An unknown name passes this line but is dropped by setByName().
    if (size == this->size()) return;
    setByName<SubtitleSize>(container_, subtitleSizeSettingProvider, size, QStringLiteral("subtitle size setting"));
}

// ---------------------------------------------------------------------------

void ThemePresetRowModel::observe() {
    follow(preset_, themePresetSettingProvider);
    // The presets' labels depend on the desktop, so its arrival has to announce the choices again.
    follow(desktop_, linuxDesktopProvider);
}

// Empty until a value arrives, so no preset is marked as selected before then.
QString ThemePresetRowModel::selected() const { return preset_.hasValue() ? toName(preset_.value()) : QString(); }

QVariantList ThemePresetRowModel::choices() const {
    // The palettes come from the container, so without one there is nothing to list.
    if (!container_) return {};
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    const LinuxDesktop desktop = desktop_.valueOr(LinuxDesktop::other);
    QVariantList out;
    for (ThemePreset preset : theme_preset::availableOn()) {
        // Each entry reads the palette of its own preset, not of the selected one. The palettes
        // are read and not followed; the list is built anew whenever QML asks for it.
        const TavroPalette palette = container_->read(presetPaletteProvider(preset));
        out << QVariantMap{{QStringLiteral("value"), toName(preset)},
                           {QStringLiteral("label"), formatters.themePresetName(preset, desktop)},
                           {QStringLiteral("background"), colour(palette.background)},
                           {QStringLiteral("surface"), colour(palette.surface)},
                           {QStringLiteral("surfaceHigh"), colour(palette.surfaceHigh)},
                           {QStringLiteral("primary"), colour(palette.primary)}};
    }
    return out;
}

void ThemePresetRowModel::choose(const QString& preset) {
    setByName<ThemePreset>(container_, themePresetSettingProvider, preset, QStringLiteral("theme preset setting"));
}

// ---------------------------------------------------------------------------

void GlassMaterialRowModel::observe() {
    follow(material_, glassMaterialSettingProvider);
}

QString GlassMaterialRowModel::selected() const { return material_.hasValue() ? toName(material_.value()) : QString(); }

QVariantList GlassMaterialRowModel::choices() const {
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    QVariantList out;
    // Both materials are listed whatever offered() says, so the view has to consult that before
    // showing the grid.
    for (GlassMaterial material : {GlassMaterial::liquid, GlassMaterial::frosted})
        out << QVariantMap{{QStringLiteral("value"), toName(material)},
                           {QStringLiteral("label"), formatters.glassMaterialName(material)}};
    return out;
}

void GlassMaterialRowModel::choose(const QString& material) {
    setByName<GlassMaterial>(container_, glassMaterialSettingProvider, material, QStringLiteral("glass material setting"));
}

// ---------------------------------------------------------------------------

void LanguageRowModel::observe() {
    follow(chosen_, localeSettingProvider);
}

QString LanguageRowModel::value() const {
    // A setting that has not arrived and one with no locale chosen both come out empty and read as
    // the system default.
    const std::optional<Locale> chosen = chosen_.valueOr(std::nullopt);
    if (!chosen) return currentAppLocalizations()->settingsLanguageSystemDefault();
    return localeDisplayName(*chosen);
}

void LanguageRowModel::pick(QQuickItem* context) {
    if (!container_ || !context) return;
    // The coroutine owns the setting and checks no flag, so unlike in pickQuality() a choice is
    // stored even if this model has gone meanwhile.
    auto run = [](QPointer<QQuickItem> context, std::shared_ptr<LocaleSetting> setting,
                  std::optional<Locale> current) -> QCoro::Task<void> {
        const std::optional<LanguageChoice> choice = co_await showLanguagePicker(context.data(), current);
        if (!choice) co_return;
        std::optional<Locale> next;
        // `next` stays empty for any choice other than a picked language, and setting it empty
        // returns to the system default. A dismissal has already left above, so the two are not
        // confused.
        if (const auto* picked = std::get_if<LanguagePicked>(&*choice)) next = picked->locale;
        co_await setting->set(next);
    };
    spawnGuarded(QStringLiteral("interface language setting"),
                 run(QPointer<QQuickItem>(context), container_->notifier(localeSettingProvider),
                     chosen_.valueOr(std::nullopt)));
}

// ---------------------------------------------------------------------------

void RemoteControlRowsModel::observe() {
    follow(enabled_, remoteControlEnabledProvider);
    follow(summary_, nodeRegistrationSummaryProvider);
}

bool RemoteControlRowsModel::loaded() const { return enabled_.hasValue() && enabled_.value().isData(); }

// loaded() is checked first because there may be no value to take; true stands in while loading
// and after a failed load.
bool RemoteControlRowsModel::on() const { return loaded() ? enabled_.value().value() : true; }

QString RemoteControlRowsModel::status() const {
    // Until a summary arrives the text is that of an idle registration.
    return AppFormatters(*currentAppLocalizations()).registrationStatusText(summary_.valueOr(RegistrationIdle{}));
}

bool RemoteControlRowsModel::registrationFailed() const {
    return summary_.hasValue() && std::holds_alternative<RegistrationFailed>(summary_.value());
}

void RemoteControlRowsModel::setControllable(bool controllable) {
    if (!container_ || !loaded()) return;
    // The task gets the container and not this model, so it can finish after the row has closed.
    spawnGuarded(QStringLiteral("remote-control setting"), storeControllable(*container_, controllable));
}

void RemoteControlRowsModel::retryRegistration() {
    if (container_) container_->notifier(nodeRegistrationsProvider)->retryAll();
}

// ---------------------------------------------------------------------------

void UpdateRowsModel::observe() { follow(state_, updateProvider); }

UpdateCheckRow UpdateRowsModel::row() const {
    // Worked out again for each property that reads it, such as the title and the subtitle, so it
    // should stay cheap and free of side effects. An empty state is used until the first one
    // arrives.
    return updateCheckRow(state_.valueOr({}), *currentAppLocalizations());
}

QString UpdateRowsModel::appName() const {
    // The version is passed as an empty text until the update state is there.
    return aboutAppName(build_channel::current(), state_.hasValue() ? state_.value().currentVersion : QString());
}

void UpdateRowsModel::check() {
    // Uses the same busy value the row shows, so a second press during a check starts nothing.
    if (!container_ || busy()) return;
    auto run = [](std::shared_ptr<UpdateNotifier> updates) -> QCoro::Task<void> { co_await updates->checkForUpdate(); };
    spawnGuarded(QStringLiteral("update check"), run(container_->notifier(updateProvider)));
}

QVariantList LicencesModel::entries() const {
    QVariantList entries;
    // An entry shared by packages "a" and "b" gets the title "a, b". The list is gathered at each
    // call, but the property is constant, so QML is never told of later changes.
    for (const LicenceEntry& entry : collectLicences())
        entries << QVariantMap{{QStringLiteral("title"), entry.packages.join(QStringLiteral(", "))},
                               {QStringLiteral("text"), entry.text}};
    return entries;
}

}  // namespace tavro
