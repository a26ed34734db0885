/*
 * Turns the compatibility state into the banner's text, colour, buttons and version rows. The
 * model observes the provider and passes each change on as changed(); its getters keep no copy but
 * work from state() on every call. Observation starts in attach(), reached from the constructor
 * that takes a container or from classBegin() for an object made in QML. dismiss() and update() go
 * the other way, into the notifier, the settings or a signal to the view.
 */
#include "player/presentation/screens/detail/compatibility/compatibility_banner.h"

#include "player/core/update/update_notifier.h"

#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/settings/update/update_view_model.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"

#include <QVariantMap>
#include <QtQml/qqml.h>

namespace tavro {

// The two "required" verdicts have a second wording for when no version is known. Compatible and
// unknown give an empty string. There is no default case, so a compiler with switch warnings on
// points out a verdict added later.
QString compatibilityMessage(const AppLocalizations& texts, const CompatibilityState& state) {
    switch (state.verdict) {
    case CompatibilityVerdict::playerUpdateRecommended: return texts.compatPlayerUpdateRecommended();
    case CompatibilityVerdict::playerUpdateRequired:
        return state.requiredVersion ? texts.compatPlayerUpdateRequired(*state.requiredVersion)
                                     : texts.compatPlayerUpdateRequiredNoVersion();
    case CompatibilityVerdict::serverUpdateRecommended: return texts.compatServerUpdateRecommended();
    case CompatibilityVerdict::serverUpdateRequired:
        return state.requiredVersion ? texts.compatServerUpdateRequired(*state.requiredVersion)
                                     : texts.compatServerUpdateRequiredNoVersion();
    case CompatibilityVerdict::compatible:
    case CompatibilityVerdict::unknown: break;
    }
    return {};
}

// Orange for the two required verdicts and blue for all others, including the unknown that color()
// passes while there is no state.
QColor compatibilityColor(CompatibilityVerdict verdict) {
    const bool required =
        verdict == CompatibilityVerdict::playerUpdateRequired || verdict == CompatibilityVerdict::serverUpdateRequired;
    return QColor::fromRgba(required ? 0xFFE8722C : 0xFF5B9BFF);
}

bool playerIsBehind(CompatibilityVerdict verdict) {
    return verdict == CompatibilityVerdict::playerUpdateRequired ||
           verdict == CompatibilityVerdict::playerUpdateRecommended;
}

// Gives two rows, or three when a required version is known, and only that third one is
// highlighted. A server without a version shows the "unknown" text, so its row is never missing.
QVariantList compatibilityVersionRows(const AppLocalizations& texts, const CompatibilityState& state) {
    const auto row = [](const QString& label, const QString& value, bool highlight) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("highlight"), highlight}};
    };
    QVariantList rows{row(texts.compatDetailsPlayer(), state.playerVersion, false),
                      row(texts.commonServer(), state.serverVersion.value_or(texts.commonUnknown()), false)};
    if (state.requiredVersion) rows << row(texts.compatDetailsRequired(), *state.requiredVersion, true);
    return rows;
}

CompatibilityBannerModel::CompatibilityBannerModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    retranslateOnLocaleChange(this);
    attach();
}

void CompatibilityBannerModel::classBegin() {
    container_ = ProviderScope::of(this);
    attach();
}

void CompatibilityBannerModel::attach() {
    // Without a container nothing is observed and state() stays empty, which the getters take as
    // no banner.
    if (container_) state_.observe(*container_, compatibilityProvider, this, &CompatibilityBannerModel::changed);
}

std::optional<CompatibilityState> CompatibilityBannerModel::state() const {
    // Two layers can be empty: the observer may hold nothing yet, and the value it holds may
    // itself be without a result. Both must be checked before the inner value is read.
    if (!state_.hasValue() || !state_.value().hasValue()) return std::nullopt;
    return state_.value().value();
}

bool CompatibilityBannerModel::shown() const {
    const auto s = state();
    return s && s->showBanner();
}

QColor CompatibilityBannerModel::color() const {
    const auto s = state();
    return compatibilityColor(s ? s->verdict : CompatibilityVerdict::unknown);
}

QString CompatibilityBannerModel::message() const {
    const auto s = state();
    return s ? compatibilityMessage(*currentAppLocalizations(), *s) : QString();
}

bool CompatibilityBannerModel::canUpdate() const {
    const auto s = state();
    return s && playerIsBehind(s->verdict);
}

bool CompatibilityBannerModel::canDismiss() const {
    const auto s = state();
    return s && isDismissible(s->verdict);
}

QString CompatibilityBannerModel::explanation() const {
    const auto texts = currentAppLocalizations();
    // Having no state also ends in the server wording, so this text means something only while the
    // banner is shown.
    return canUpdate() ? texts->compatDetailsPlayerBehind() : texts->compatDetailsServerBehind();
}

QVariantList CompatibilityBannerModel::versionRows() const {
    const auto s = state();
    return s ? compatibilityVersionRows(*currentAppLocalizations(), *s) : QVariantList();
}

void CompatibilityBannerModel::dismiss() {
    // Checked again here and not left to the button, so a call for a verdict that can't be
    // dismissed does nothing.
    if (!container_ || !canDismiss()) return;
    spawnGuarded(QStringLiteral("compatibility dismissal"), container_->notifier(compatibilityProvider)->dismiss());
}

void CompatibilityBannerModel::update() {
    if (!container_) return;
    // A known update is handed to the view through the signal. Otherwise the settings open at the
    // about category, as a guarded task that this call doesn't wait for.
    if (container_->read(updateProvider).availableUpdate) {
        Q_EMIT startUpdateRequested();
        return;
    }
    spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::about));
}

void registerCompatibilityBanner() {
    // The static's initialiser runs once per process, so calling this function again registers
    // nothing twice.
    static const bool registered = [] {
        registerUpdateViews();
        qmlRegisterType<CompatibilityBannerModel>("Tavro.Compatibility", 1, 0, "CompatibilityBannerModel");
        ShellBanners::setBanner(ShellBanners::Slot::compatibility,
                                QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/CompatibilityBanner.qml")));
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
