/*
 * Turns one pad into a two-step entry, with firstPin_ marking the step: empty for the first PIN,
 * set for the confirmation. The title follows it, hence changed whenever it switches.
 */
#include "player/presentation/widgets/browse/pin_setup_model.h"

#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

PinSetupModel::PinSetupModel(QObject* parent) : QObject(parent), pad_(new PinPadModel(this)) {
    retranslateOnLocaleChange(this);
    pad_->setSubmitter([this](QString pin) -> QCoro::Task<std::optional<QString>> {
        if (!firstPin_) {
            firstPin_ = pin;
            Q_EMIT changed();
            // No error text; the pad then empties itself for the second entry.
            co_return std::nullopt;
        }
        if (*firstPin_ != pin) {
            // After 1234 and then 1243, the next entry counts as a first one again.
            firstPin_.reset();
            Q_EMIT changed();
            co_return currentAppLocalizations()->sourcesPinMismatch();
        }
        // firstPin_ stays set after a match, so reset() has to run before the dialog is used
        // again.
        Q_EMIT chosen(pin);
        co_return std::nullopt;
    });
}

void PinSetupModel::reset() {
    pad_->clear();
    if (!firstPin_) return;
    firstPin_.reset();
    Q_EMIT changed();
}

QString PinSetupModel::title() const {
    const auto texts = currentAppLocalizations();
    return firstPin_ ? texts->sourcesPinSetupConfirmTitle() : texts->sourcesPinSetupTitle();
}

}  // namespace tavro
