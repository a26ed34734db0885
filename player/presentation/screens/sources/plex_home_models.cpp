/*
 * Drives two linked flows: collecting a four-digit PIN, and switching an account to one of its
 * Plex Home users. A pick sets the sheet busy and either starts the switch directly or arms the
 * PIN entry with a check that performs the same switch. The check leaves its outcome in the
 * sheet's fields, and the entry's finished signal then tells the sheet to read them. Work that
 * suspends holds its own copy of a shared alive flag, which the destructors set to false, and
 * looks at it before touching the object again. State changes are announced through changed, which
 * QML bindings follow.
 */
#include "player/presentation/screens/sources/plex_home_models.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace tavro {

QString plexUserInitial(const QString& title) {
    if (title.isEmpty()) return QStringLiteral("?");
    // Cuts at a grapheme boundary, not after one QChar, so a surrogate pair or a letter with a
    // combining mark stays whole: for a title starting with an emoji stored as two QChars, end is
    // 2 and both are kept. A result of -1 falls back to one QChar.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = finder.toNextBoundary();
    return title.left(end > 0 ? end : 1).toUpper();
}

// ---- PIN entry -------------------------------------------------------------------

PlexPinEntry::PlexPinEntry(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

PlexPinEntry::~PlexPinEntry() {
    *alive_ = false;
}

void PlexPinEntry::begin(QString name, Check check) {
    name_ = std::move(name);
    check_ = std::move(check);
    digits_.clear();
    error_.clear();
    busy_ = false;
    open_ = true;
    Q_EMIT changed();
}

void PlexPinEntry::addDigit(const QString& digit) {
    // Input is dropped while a check runs, when the entry is closed, or once four digits are held,
    // so one entry cannot start a second check.
    if (busy_ || !open_ || digits_.size() >= 4 || digit.size() != 1 || !digit.at(0).isDigit()) return;
    digits_ += digit;
    error_.clear();
    Q_EMIT changed();
    // Three digits just wait; the fourth sets busy_ before the check starts. The digits stay in
    // place during the check, so entered() remains 4 until a rejection clears them.
    if (digits_.size() == 4) {
        busy_ = true;
        Q_EMIT changed();
        spawnGuarded(QStringLiteral("Plex Home PIN"), submit(digits_));
    }
}

void PlexPinEntry::deleteDigit() {
    if (busy_ || digits_.isEmpty()) return;
    digits_.chop(1);
    Q_EMIT changed();
}

// The answer says whether the key belongs to the entry, not whether it changed anything: Backspace
// on an empty entry or a fifth digit still gives true.
bool PlexPinEntry::pressKey(int key, const QString& text) {
    if (key == Qt::Key_Backspace) {
        deleteDigit();
        return true;
    }
    // The keypad's digits send the same keys with the keypad modifier.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Key codes for digits are consecutive, so the offset from Key_0 gives the character:
        // Key_7 is 7 past it and becomes "7".
        addDigit(QString(QChar(u'0' + (key - Qt::Key_0))));
        return true;
    }
    (void)text;
    return false;
}

bool PlexPinEntry::cancel() {
    if (busy_) return false;
    // An entry that is already closed agrees to close without emitting finished a second time.
    if (!open_) return true;
    open_ = false;
    Q_EMIT finished(false);
    return true;
}

QCoro::Task<void> PlexPinEntry::submit(QString pin) {
    // The coroutine keeps its own reference to the flag, so it can still be read after the entry
    // is destroyed.
    const auto alive = alive_;
    std::optional<QString> answer;
    try {
        answer = co_await check_(pin);
    } catch (...) {
        // A check that throws is treated like a rejected PIN: the text is shown, the digits
        // restart and the dialog stays open.
        answer = currentAppLocalizations()->sourcesPinCheckFailed();
    }
    // The flag has to be tested first, because open_ is itself a member of an object that may be
    // gone.
    if (!*alive || !open_) co_return;
    busy_ = false;
    if (!answer) {
        // Closed before finished(true) goes out, so a cancel() triggered by the dialog closing
        // does not also report finished(false).
        open_ = false;
        Q_EMIT changed();
        Q_EMIT finished(true);
        co_return;
    }
    error_ = *answer;
    digits_.clear();
    Q_EMIT changed();
}

// ---- Home sheet -------------------------------------------------------------------

PlexHomeSheetModel::PlexHomeSheetModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
    connect(&pin_, &PlexPinEntry::finished, this, &PlexHomeSheetModel::pinClosed);
}

PlexHomeSheetModel::PlexHomeSheetModel(ProviderContainer& container, QString accountId, QObject* parent)
    : QObject(parent), container_(&container), accountId_(std::move(accountId)) {
    connect(&pin_, &PlexPinEntry::finished, this, &PlexHomeSheetModel::pinClosed);
    load();
}

PlexHomeSheetModel::~PlexHomeSheetModel() {
    *alive_ = false;
}

void PlexHomeSheetModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

// QML has assigned the initial properties by now, so accountId is known; classBegin, which runs
// before them, could not start the load.
void PlexHomeSheetModel::componentComplete() {
    load();
}

void PlexHomeSheetModel::setAccountId(const QString& id) {
    if (id == accountId_) return;
    accountId_ = id;
    Q_EMIT changed();
}

// Looks among the current sources first and falls back to the stored account records, so an
// account without a listed source can still be found. The result is a copy, and none if neither
// place knows the id.
std::optional<ProviderAccount> PlexHomeSheetModel::account() const {
    if (!container_) return std::nullopt;
    for (const Source& source : container_->read(sourcesProvider)) {
        if (source.account.id == accountId_) return source.account;
    }
    const auto snapshot = container_->read(sourceRecordsProvider);
    if (snapshot.hasValue()) {
        if (auto record = snapshot.value().recordOf(accountId_)) return record->account();
    }
    return std::nullopt;
}

QString PlexHomeSheetModel::activeProfileId() const {
    const auto found = account();
    return found ? found->activeProfileId : QString();
}

void PlexHomeSheetModel::load() {
    // started_ keeps the load to a single run. With no container or an empty account id nothing
    // starts and the state stays "loading".
    if (started_ || !container_ || accountId_.isEmpty()) return;
    started_ = true;
    spawnGuarded(QStringLiteral("Plex Home users"), fetch(alive_));
}

QCoro::Task<void> PlexHomeSheetModel::fetch(std::shared_ptr<bool> alive) {
    const auto found = account();
    try {
        // An unknown account joins the same catch as a failed refresh, so both end in the "error"
        // state.
        if (!found) throw SourceException(SourceErrorKind::notFound);
        const ProviderAccount which = *found;
        const std::shared_ptr<PlexHomeSwitcher> switcher = co_await container_->future(plexHomeSwitcherProvider);
        std::vector<PlexHomeUser> users = co_await switcher->refreshProfiles(which);
        // Checked before the result is stored, since users_ and load_ belong to the model, which
        // may have been destroyed during the awaits.
        if (!*alive) co_return;
        users_ = std::move(users);
        load_ = Load::done;
    } catch (...) {
        if (!*alive) co_return;
        load_ = Load::failed;
    }
    Q_EMIT changed();
}

QString PlexHomeSheetModel::state() const {
    switch (load_) {
    case Load::loading:
        return QStringLiteral("loading");
    case Load::failed:
        return QStringLiteral("error");
    case Load::done:
        break;
    }
    // A finished load is split here by its result: no users gives "empty", one or more gives
    // "rows".
    return users_.empty() ? QStringLiteral("empty") : QStringLiteral("rows");
}

QVariantList PlexHomeSheetModel::rows() const {
    QVariantList out;
    const QString active = activeProfileId();
    for (const auto& user : users_) {
        out << QVariantMap{{QStringLiteral("id"), user.profileId()},
                           {QStringLiteral("title"), user.title},
                           {QStringLiteral("initial"), plexUserInitial(user.title)},
                           {QStringLiteral("protected"), user.isProtected},
                           {QStringLiteral("selected"), user.profileId() == active}};
    }
    return out;
}

// Everything needed from the model is copied or read before the first suspension; afterwards only
// locals are used, so the switch can run on even if the sheet is destroyed. Keep member access out
// of the lines after the first co_await.
QCoro::Task<SourceId> PlexHomeSheetModel::switchTo(PlexHomeUser user, std::optional<QString> pin) {
    const auto found = account();
    if (!found) throw SourceException(SourceErrorKind::notFound);
    const ProviderAccount which = *found;
    const std::optional<QString> server = serverId_.isEmpty() ? std::nullopt : std::optional<QString>(serverId_);
    const std::shared_ptr<PlexHomeSwitcher> switcher = co_await container_->future(plexHomeSwitcherProvider);
    const SourceId id = co_await switcher->switchTo(which, user, pin, server);
    co_return id;
}

void PlexHomeSheetModel::pick(const QString& profileId) {
    if (busy_ || !container_) return;
    const auto it = std::find_if(users_.begin(), users_.end(), [&profileId](const PlexHomeUser& u) { return u.profileId() == profileId; });
    if (it == users_.end()) return;
    // Copied out of users_ because the switch outlives this call.
    const PlexHomeUser user = *it;
    busy_ = true;
    Q_EMIT changed();
    if (!user.isProtected) {
        spawnGuarded(QStringLiteral("Plex Home switch"), pickUnprotected(user));
        return;
    }
    picked_ = user;
    // Results of an earlier PIN attempt are cleared, because pinClosed decides between success and
    // failure by what it finds in these two fields.
    pinFailure_ = nullptr;
    pinSwitched_.reset();
    const auto alive = alive_;
    // The lambda forwards its captures as arguments to a static coroutine, whose frame then holds
    // its own copies and does not depend on the lambda staying alive.
    PlexPinEntry::Check check = [this, alive, user](QString pin) { return checkPin(this, alive, user, std::move(pin)); };
    // The entry is reset before the dialog is requested, so the dialog opens on an empty entry
    // with the right name.
    pin_.begin(user.title, check);
    Q_EMIT pinRequested(user.title);
}

QCoro::Task<void> PlexHomeSheetModel::pickUnprotected(PlexHomeUser user) {
    const auto alive = alive_;
    std::exception_ptr failure;
    std::optional<SourceId> id;
    try {
        const std::optional<QString> noPin;
        id = co_await switchTo(user, noPin);
    } catch (...) {
        // Kept rather than reported here, so that the alive check comes before failedWith touches
        // the model.
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (id)
        succeeded(*id);
    else
        failedWith(failure, user);
}

// Turns a switch into the entry's answer. A SourceException becomes text, so the user can try
// another PIN. Any other exception is stored and answered as none, which closes the dialog;
// pinClosed then finds no pinSwitched_ and shows the failure as a toast.
QCoro::Task<std::optional<QString>> PlexHomeSheetModel::checkPin(PlexHomeSheetModel* self, std::shared_ptr<bool> alive,
                                                                   PlexHomeUser user, QString pin) {
    try {
        const std::optional<QString> sent = pin;
        const SourceId id = co_await self->switchTo(user, sent);
        if (*alive) self->pinSwitched_ = id;
    } catch (const SourceException& e) {
        // Shown in the dialog, which stays open for another PIN.
        co_return AppFormatters(*currentAppLocalizations()).sourceError(e);
    } catch (...) {
        if (*alive) self->pinFailure_ = std::current_exception();
    }
    co_return std::nullopt;
}

// Ends a protected pick. Here accepted means that the dialog closed after its check, not that the
// switch worked; pinSwitched_ tells that. A cancelled dialog just frees the sheet for another
// pick.
void PlexHomeSheetModel::pinClosed(bool accepted) {
    const std::optional<PlexHomeUser> user = picked_;
    picked_.reset();
    if (!accepted || !user) {
        busy_ = false;
        Q_EMIT changed();
        return;
    }
    if (pinSwitched_)
        succeeded(*pinSwitched_);
    else
        failedWith(pinFailure_, *user);
}

void PlexHomeSheetModel::succeeded(const SourceId& id) {
    // Every listed source of the account is invalidated, not just the selected one, since the user
    // changed for the whole account. This comes before the new source is selected.
    for (const Source& source : container_->read(sourcesProvider)) {
        if (source.account.id == accountId_) container_->invalidate(mediaSourceProvider(source.id()));
    }
    container_->notifier(selectedSourceIdProvider)->select(id);
    busy_ = false;
    Q_EMIT changed();
    Q_EMIT closeRequested();
    Q_EMIT switched(id.value);
}

void PlexHomeSheetModel::failedWith(std::exception_ptr failure, const PlexHomeUser& user) {
    busy_ = false;
    Q_EMIT changed();
    // The general text is set first because failure may be null, in which case nothing is
    // rethrown. Rethrowing lets the exception type choose the message: a SourceException supplies
    // its own.
    QString text = currentAppLocalizations()->sourcesSwitchUserFailed(user.title);
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const SourceException& e) {
        text = AppFormatters(*currentAppLocalizations()).sourceError(e);
    } catch (...) {
        text = currentAppLocalizations()->sourcesSwitchUserFailed(user.title);
    }
    Q_EMIT toastRequested(text, QStringLiteral("error"));
}

}  // namespace tavro
