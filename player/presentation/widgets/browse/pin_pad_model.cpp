/*
 * Collects key presses into an entry and runs an asynchronous check on it. press() ignores keys
 * while busy_ is set, and submit() releases it, stores the answer as the error and empties the
 * entry for the next try.
 */
#include "player/presentation/widgets/browse/pin_pad_model.h"

#include "player/core/sources/lock/pin_store.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QStringList>

namespace tavro {

PinPadModel::PinPadModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// Tells a submit() still waiting on its check that the pad is gone.
PinPadModel::~PinPadModel() {
    *alive_ = false;
}

QString PinPadModel::dots() const {
    if (entered_.isEmpty()) return QStringLiteral(" ");
    QStringList dots;
    for (int i = 0; i < entered_.size(); ++i) dots << QStringLiteral("\u2022");
    return dots.join(u' ');
}

void PinPadModel::press(const QString& key) {
    if (busy_) return;
    if (key.size() == 1 && key[0].isDigit()) {
        // A digit too many changes nothing, so an error on show stays too.
        if (entered_.size() >= maxDigits) return;
        entered_ += key;
        error_.clear();
        Q_EMIT changed();
        return;
    }
    if (key == u"back") {
        if (entered_.isEmpty()) return;
        entered_.chop(1);
        Q_EMIT changed();
        return;
    }
    if (key != u"ok") return;
    // A refused entry keeps its digits, so the user can complete it; a submitted one is emptied.
    if (!PinStore::isValidPin(entered_)) {
        error_ = currentAppLocalizations()->sourcesPinInvalid();
        Q_EMIT changed();
        return;
    }
    // Set before the coroutine starts: a QCoro task runs at once up to its first suspension, so a
    // submitter that never waits has already cleared busy_ when submit() returns.
    busy_ = true;
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("PIN submission"), submit(entered_));
}

void PinPadModel::clear() {
    if (entered_.isEmpty() && error_.isEmpty()) return;
    entered_.clear();
    error_.clear();
    Q_EMIT changed();
}

QCoro::Task<void> PinPadModel::submit(QString pin) {
    // This copy keeps the flag readable after the pad, and alive_ with it, is destroyed.
    auto alive = alive_;
    std::optional<QString> answer;
    try {
        if (submitter_) answer = co_await submitter_(pin);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PinPad] the check failed: ") + QString::fromUtf8(e.what());
        // The exception becomes an error text, so control still reaches the release of busy_
        // below.
        answer = currentAppLocalizations()->sourcesPinCheckFailed();
    }
    if (!*alive) co_return;
    busy_ = false;
    error_ = answer.value_or(QString());
    entered_.clear();
    Q_EMIT changed();
}

}  // namespace tavro
