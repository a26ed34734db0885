/*
 * Turns the state of the backup controller and the relay service into plain values a card can bind
 * to, and turns the card's clicks into engine calls. Getters keep no copy: they read the observed
 * values when called, and one changed() signal tells the view to read them again. Actions check
 * busy_, copy the shared pointers they need and go as coroutines through run(), which sets busy_
 * and reports a failure. Since a coroutine can outlast the card, code that resumes after a wait
 * checks its own copy of alive_ before it touches the model.
 */
#include "player/presentation/screens/backup/backup_section_model.h"

#include "player/presentation/screens/backup/backup_notices.h"

#include "player/core/backup/backup_failure.h"
#include "player/domain/shown_name.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QDateTime>
#include <QTimer>
#include <QQmlEngine>
#include <QVariantMap>

namespace tavro {

// Tests the states one after the other; off and unavailable match none of them and get no line. An
// error gives two lines, the reason and then the last success: quotaFull without an earlier
// success gives the over-the-limit line and "Not backed up yet". The time comes in as nowMs, so a
// success 7,200,000 ms before it reads "Last backed up 2 hours ago" whatever the clock says.
QStringList relayStatusLines(const BackupStatus& status, qint64 nowMs) {
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    if (std::holds_alternative<BackupRemoved>(status)) return {l.backupRemoved()};
    if (const auto* error = std::get_if<BackupError>(&status)) {
        // The relay says why a backup was refused for its size.
        const bool tooLarge = error->kind == BackupRelayError::tooLarge || error->kind == BackupRelayError::quotaFull;
        return {tooLarge ? l.backupErrorTooLarge() : backupErrorLine(l, error->kind),
                backupLastLine(l, error->lastSuccessMs, nowMs)};
    }
    if (std::holds_alternative<BackupUploading>(status)) return {l.backupStatusUploading()};
    if (const auto* idle = std::get_if<BackupIdle>(&status)) return {backupLastLine(l, idle->lastSuccessMs, nowMs)};
    return {};
}

// The constructor for QML: container_ is still null here and attach() runs only at
// componentComplete(), so the getters must give an answer while controller_ and service_ are null.
BackupSectionModel::BackupSectionModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

BackupSectionModel::BackupSectionModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    attach();
}

// The flag goes down first: a coroutine still waiting holds the same shared bool and sees false
// when it resumes. The listeners capture this, so their handles are dropped here, before the
// members they read are destroyed.
BackupSectionModel::~BackupSectionModel() {
    *alive_ = false;
    listening_.clear();
    cloudListening_.clear();
}

// QML calls this before it sets the object's properties and componentComplete() after them, so
// container_ is known by the time attach() reads it.
void BackupSectionModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void BackupSectionModel::componentComplete() {
    attach();
}

// Reads the controller once and follows everything the card shows.
void BackupSectionModel::attach() {
    // A controller already held means attach() has run; a second pass would add every listener
    // twice.
    if (controller_ || !container_) return;
    controller_ = container_->read(backupControllerProvider);
    // The relay service may be null, which is why the getters and actions below test service_
    // apart from controller_.
    service_ = controller_->relay();
    // The value handed over is ignored, as the getters read it afresh; the generic parameter lets
    // one lambda listen to values of different types.
    const auto notify = [this](const auto&) { Q_EMIT changed(); };
    listening_.push_back(controller_->active.listen(notify));
    // The set of cloud engines to listen to depends on the offered stores, so it is rebuilt before
    // the view is told to read the notices again.
    listening_.push_back(controller_->offered.listen([this](const QList<BackupStoreKind>&) {
        followClouds();
        Q_EMIT changed();
    }));
    // Covers the stores already offered at this moment; the listener above handles later changes.
    followClouds();
    listening_.push_back(controller_->hint.listen(notify));
    if (service_) {
        listening_.push_back(service_->status().listen(notify));
        listening_.push_back(service_->joinedNotice.listen(notify));
        listening_.push_back(service_->vaultChoice.listen(notify));
        listening_.push_back(service_->engine().unreadableSlots.listen(notify));
        listening_.push_back(service_->keyMismatch.listen(notify));
        listening_.push_back(service_->unsavedRecoveryKey.listen(notify));
        listening_.push_back(service_->members.listen(notify));
        listening_.push_back(service_->pendingRemovals.listen(notify));
        listening_.push_back(service_->engine().movedSlots.listen(notify));
        listening_.push_back(service_->engine().newerVersionSeen.listen(notify));
        listening_.push_back(service_->engine().pendingAccounts.listen(notify));
        // A choice that becomes pending opens its dialog (one already
        // pending when the card is built waits for Choose).
        listening_.push_back(service_->vaultChoice.listen([this](const std::optional<VaultChoice>& choice) {
            // The zero timer puts the signal off to the next turn of the event loop, after the
            // code that set the choice has returned. By then the choice may be answered, hence the
            // second test. With this as the timer's context, Qt drops the call if the model is
            // destroyed first.
            if (choice) QTimer::singleShot(0, this, [this] {
                if (vaultChoicePending()) Q_EMIT vaultChoiceOffered();
            });
        }));
    }
    // Bindings may have been read before there was a controller, with empty answers; this makes
    // the view read them again.
    Q_EMIT changed();
}

// An active cloud store that is no longer offered counts as not active. When this is true,
// active() holds a value, so notices() and activeCloud() may dereference it without a test of
// their own.
bool BackupSectionModel::cloudActive() const {
    const auto kind = active();
    return kind && *kind != BackupStoreKind::relay && controller_->offered.value().contains(*kind);
}

// An active cloud store hides the relay's trouble: with Drive active this is false even when the
// relay refuses service. Without a relay service object it is false too.
bool BackupSectionModel::relayUnavailable() const {
    if (cloudActive() || !service_) return false;
    return !service_->relayConfigured() || std::holds_alternative<BackupUnavailable>(service_->status().value());
}

// A build without a configured relay gets its own sentence; a refusal by the relay, or no service
// object, gets the general one.
QString BackupSectionModel::relayUnavailableText() const {
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    return service_ && !service_->relayConfigured() ? messages->backupNoRelayService() : messages->backupUnavailable();
}

bool BackupSectionModel::cloudOffered() const {
    if (!controller_) return false;
    for (BackupStoreKind kind : controller_->offered.value())
        if (kind != BackupStoreKind::relay) return true;
    return false;
}

bool BackupSectionModel::relayOn() const { return service_ && service_->enabled(); }

// Gives the stores' names in the order they are offered. With relay and iCloud offered and none
// active the result is "relay", "icloud"; once the relay is unavailable it is "icloud" alone.
QStringList BackupSectionModel::otherStores() const {
    QStringList names;
    if (!controller_) return names;
    for (BackupStoreKind kind : controller_->offered.value()) {
        // active() is an optional: while it is empty it equals no kind, so nothing is left out for
        // being the active store.
        if (kind == active()) continue;
        if (kind == BackupStoreKind::relay && relayUnavailable()) continue;
        names << toName(kind);
    }
    return names;
}

QStringList BackupSectionModel::statusLines() const {
    if (!service_) return {};
    return relayStatusLines(service_->status().value(), QDateTime::currentMSecsSinceEpoch());
}

bool BackupSectionModel::joinedNotice() const { return service_ && service_->joinedNotice.value(); }
// The flag alone is not enough: the notice offers to show the key, so there must be a key text to
// show.
bool BackupSectionModel::unsavedKey() const {
    return service_ && service_->unsavedRecoveryKey.value() && service_->recoveryKeyText();
}
bool BackupSectionModel::keyMismatch() const { return service_ && service_->keyMismatch.value(); }
bool BackupSectionModel::hasKey() const { return service_ && service_->recoveryKeyText(); }

QVariantList BackupSectionModel::members() const {
    QVariantList rows;
    if (!service_) return rows;
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    const AppFormatters formatters(l);
    // One time for the whole list, so the ages in the rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const BackupMemberInfo& member : service_->members.value()) {
        // A stored device name wins. This device without one is titled "This device" and its chip
        // is false; with a stored name the title is that name and the chip is true.
        const QString title = member.deviceName ? shownName(*member.deviceName)
                              : member.isThisDevice ? l.backupThisDevice()
                                                    : l.backupUnknownDevice();
        // A member without an upload time gets the "never" text instead of an age.
        const QString subtitle =
            member.updatedAtMs
                ? l.backupMemberLastUpload(formatters.relativeTime(QDateTime::fromMSecsSinceEpoch(*member.updatedAtMs), now))
                : l.backupStatusNever();
        rows << QVariantMap{{QStringLiteral("slotId"), member.slotId},
                            {QStringLiteral("name"), title},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("thisDevice"), member.isThisDevice},
                            // The chip says "This device" unless the title already does.
                            {QStringLiteral("chip"), member.isThisDevice && title != l.backupThisDevice()}};
    }
    return rows;
}

// Does not refuse a second action itself: callers test busy_ first. The task starts running at the
// call, so busy() is already true when an action such as regenerateKey() returns. The action is
// taken by value because a coroutine lambda reads its captures from the closure object, which must
// live until the lambda ends.
QCoro::Task<bool> BackupSectionModel::run(std::function<QCoro::Task<void>()> action,
                                         std::optional<BackupStoreKind> target) {
    // A copy kept in the coroutine's frame: after the wait below, this may point to a destroyed
    // model, and alive_ could no longer be read through it.
    const auto alive = alive_;
    busy_ = true;
    Q_EMIT changed();
    const QString logPrefix = QStringLiteral("Action failed: ");
    // The failure comes back as a value instead of being thrown, so the lines that clear busy_ are
    // reached after a failed action too.
    const std::exception_ptr failure = (co_await runLogged(action, logPrefix)).failure;
    // With the card gone only locals are used: the result is still right, but busy_ stays
    // untouched and no signal goes out.
    if (!*alive) co_return !failure;
    // Cleared and announced before the toast, so whoever handles the toast finds the card ready
    // for another try.
    busy_ = false;
    Q_EMIT changed();
    if (failure) {
        // The store's own wording needs a cloud target; the relay, or an action without a target,
        // gets the general sentence.
        const QString text = target && *target != BackupStoreKind::relay ? cloudFailureText(*target, failure)
                                                                         : currentAppLocalizations()->backupActionFailed();
        Q_EMIT toastRequested(text, QStringLiteral("error"));
    }
    co_return !failure;
}

// The notices of a cloud store come from its own engine.
void BackupSectionModel::followClouds() {
    // Starting from nothing drops the listeners of a store no longer offered and keeps one that
    // stays from being followed twice.
    cloudListening_.clear();
    const auto notify = [this](const auto&) { Q_EMIT changed(); };
    for (BackupStoreKind kind : controller_->offered.value()) {
        if (kind == BackupStoreKind::relay) continue;
        std::shared_ptr<CloudBackupService> cloud;
        try {
            cloud = controller_->cloud(kind);
        } catch (const std::exception&) {
            // The store is skipped for this pass; the next change of the offered stores runs
            // followClouds() again and tries it anew.
            continue;  // offered before its service was built
        }
        cloudListening_.push_back(cloud->engine().movedSlots.listen(notify));
        cloudListening_.push_back(cloud->engine().newerVersionSeen.listen(notify));
    }
}

// Goes through the names of otherStores(), so the active store and an unavailable relay are left
// out here by the same rules.
QVariantList BackupSectionModel::pickerRows() const {
    QList<BackupStoreKind> kinds;
    for (const QString& name : otherStores())
        if (const auto kind = parseBackupStoreKind(name)) kinds << *kind;
    return storePickerRows(kinds);
}

// The same rows as the picker, given only while a store is active; with none active, choosing is
// the picker's task.
QVariantList BackupSectionModel::moveRows() const { return active() ? pickerRows() : QVariantList(); }

QString BackupSectionModel::activeCloud() const { return cloudActive() ? toName(*active()) : QString(); }

// Fed from the active cloud store, else from the relay (whose vault is never
// dormant while it is the one shown).
QVariantList BackupSectionModel::notices() const {
    if (!controller_) return {};
    const QList<BackupStoreKind> offered = controller_->offered.value();
    if (cloudActive()) {
        // cloudActive() has just shown that the active store has a value and is among the offered
        // ones.
        const auto cloud = controller_->cloud(*active());
        return storeNoticeRows(cloud->engine().movedSlots.value(), cloud->engine().newerVersionSeen.value(),
                               cloud->slotDeviceNames(), offered, service_ && service_->dormant(), !busy_);
    }
    // relayOn() is false without a service, so the lines below may use service_ without testing
    // it.
    if (!relayMode() || !relayOn()) return {};
    return storeNoticeRows(service_->engine().movedSlots.value(), service_->engine().newerVersionSeen.value(),
                           service_->slotDeviceNames(), offered, false, !busy_);
}

QVariantList BackupSectionModel::pending() const {
    if (!service_ || !relayMode() || !relayOn()) return {};
    return pendingBatches_.rows(service_->engine().pendingAccounts.value(), busy_);
}

// An empty map means there is nothing to hint at: no hint, its store already active, or its store
// not offered here. A hint for Drive with the relay active gives "gdrive" and the account. Once
// Drive is active the notice goes away by itself, with no acknowledgement.
QVariantMap BackupSectionModel::hintNotice() const {
    if (!controller_) return {};
    const auto hint = controller_->hint.value();
    if (!hint || hint->store == active() || !controller_->offered.value().contains(hint->store)) return {};
    return {{QStringLiteral("text"), currentAppLocalizations()->backupStoreHint(backupStoreName(hint->store))},
            {QStringLiteral("store"), toName(hint->store)},
            {QStringLiteral("account"), hint->account.value_or(QString())}};
}

void BackupSectionModel::acknowledgeHint() {
    if (controller_) controller_->acknowledgeHint();
}

QVariantList BackupSectionModel::pendingRemovals() const {
    QVariantList rows;
    if (!service_ || !relayMode() || !relayOn()) return rows;
    const auto l = currentAppLocalizations();
    for (const PendingMemberRemoval& removal : service_->pendingRemovals.value()) {
        const QString name = removal.deviceName ? shownName(*removal.deviceName) : l->backupUnknownDevice();
        rows << QVariantMap{{QStringLiteral("slotId"), removal.slotId},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("text"), l->backupPendingRemoval(name)}};
    }
    return rows;
}

bool BackupSectionModel::vaultChoicePending() const { return service_ && service_->vaultChoice.value().has_value(); }

void BackupSectionModel::setGoogleSignInRunner(GoogleSignInRunner* runner) {
    // Setting the same runner again must not emit the signal or replace a sign-in function already
    // in place.
    if (googleRunner_ == runner) return;
    googleRunner_ = runner;
    if (runner) {
        // The lambda holds its own QPointer, which turns null when the runner is destroyed, and
        // does not capture the model.
        setGoogleSignIn([runner = QPointer<GoogleSignInRunner>(runner)](QString expectedAccount) {
            return GoogleSignInRunner::signInAndWait(runner, false, expectedAccount);
        });
    } else {
        setGoogleSignIn({});
    }
    Q_EMIT googleSignInChanged();
}

// Drive needs a Google account signed in (the expected one, when given)
// before the engine is asked; a refused or cancelled sign-in ends here
// without a word (the sign-in told the user what went wrong).
QCoro::Task<void> BackupSectionModel::signInThenRun(BackupStoreKind target, QString expectedAccount,
                                                   std::function<QCoro::Task<void>()> action) {
    const auto alive = alive_;
    if (target == BackupStoreKind::gdrive) {
        // A copy, so that setting another runner during the sign-in does not destroy the function
        // being awaited.
        const GoogleSignIn signIn = googleSignIn_;
        if (!signIn) co_return;
        const bool signedIn = co_await signIn(expectedAccount);
        // run() is a member and reads alive_ through this, so it must not be called once the model
        // is gone, even after a successful sign-in.
        if (!signedIn || !*alive) co_return;
    }
    co_await run(std::move(action), target);
}

// The order of the tests decides the route. "gdrive" with the relay active passes them all, signs
// in and calls switchTo. The same store with none active becomes a pick, where deleteOld has no
// old backup to apply to. An unknown name, or an action under way, ends the call with nothing
// done.
void BackupSectionModel::switchStore(const QString& store, bool deleteOld, const QString& expectedAccount) {
    const auto kind = parseBackupStoreKind(store);
    if (busy_ || !controller_ || !kind) return;
    // Nothing to switch from: the store is simply chosen.
    if (!active()) {
        pick(store, expectedAccount);
        return;
    }
    if (*kind == BackupStoreKind::relay && service_ && !service_->dormant() && !service_->enabled()) {
        // A relay without a vault needs a new key first.
        Q_EMIT enableRequested();
        return;
    }
    // The action holds the controller by shared pointer and does not use the model, so a switch
    // that has begun can finish after the card is closed.
    const auto controller = controller_;
    const BackupStoreKind target = *kind;
    const std::function<QCoro::Task<void>()> action = [controller, target, deleteOld]() -> QCoro::Task<void> {
        co_await controller->switchTo(target, deleteOld);
    };
    spawnGuarded(QStringLiteral("backup switch"), signInThenRun(target, expectedAccount, action));
}

// Runs outside run(): busy_ does not change, and the failure is logged and toasted here. The log
// line is written even when the card is gone; the toast needs the model and so tests alive first.
void BackupSectionModel::resolveVaultChoice(bool useGroups) {
    if (!service_) return;
    const auto service = service_;
    const auto alive = alive_;
    spawnGuarded(QStringLiteral("vault choice"), [this, service, alive, useGroups]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await service->resolveVaultChoice(useGroups);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        backupLog(QStringLiteral("Vault choice failed: ") + backupFailureName(failure));
        if (*alive) Q_EMIT toastRequested(currentAppLocalizations()->backupActionFailed(), QStringLiteral("error"));
    });
}

void BackupSectionModel::addPending(const QString& device) { handlePending(device, true); }

void BackupSectionModel::dismissPending(const QString& device) { handlePending(device, false); }

void BackupSectionModel::handlePending(const QString& device, bool add) {
    if (!service_ || busy_) return;
    // The callbacks capture this, so alive_ goes along with them.
    pendingBatches_.startFor(service_, device, add, alive_, [this] { Q_EMIT changed(); }, [this] {
        Q_EMIT toastRequested(currentAppLocalizations()->backupActionFailed(), QStringLiteral("error"));
    });
}

void BackupSectionModel::turnOff() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup off"), run([service]() -> QCoro::Task<void> { co_await service->disable(); }));
}

void BackupSectionModel::pick(const QString& store, const QString& expectedAccount) {
    const auto kind = parseBackupStoreKind(store);
    if (busy_ || !controller_ || !kind) return;
    const auto controller = controller_;
    if (*kind == BackupStoreKind::relay) {
        // A dormant vault has its key already and is resumed by switchTo without one. Otherwise
        // the view must open the sheet from enableSheet(), which passes the new key to switchTo.
        if (!service_ || !service_->dormant()) {
            Q_EMIT enableRequested();
            return;
        }
        spawnGuarded(QStringLiteral("backup resume"), run([controller]() -> QCoro::Task<void> {
            co_await controller->switchTo(BackupStoreKind::relay, false);
        }));
        return;
    }
    const BackupStoreKind target = *kind;
    // The target travels with the action for two reasons: it decides whether a Google sign-in
    // comes first, and it words a failure for that store.
    spawnGuarded(QStringLiteral("backup cloud on"),
                 signInThenRun(target, expectedAccount, [controller, target]() -> QCoro::Task<void> {
                     co_await controller->enableCloud(target);
                 }));
}

void BackupSectionModel::deleteBackup() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup delete"),
                 run([service]() -> QCoro::Task<void> { co_await service->deleteBackup(); }));
}

void BackupSectionModel::acknowledgeJoined() {
    if (service_) service_->acknowledgeJoinedNotice();
}

// Shared by the two actions that end with a new key, regenerating it and removing a member.
QCoro::Task<void> BackupSectionModel::replaceKey(std::function<QCoro::Task<RecoveryKey>()> action) {
    const auto alive = alive_;
    std::optional<RecoveryKey> key;
    // Capturing by reference works because run() is awaited right here: key and action live in
    // this frame until it is done.
    const bool done = co_await run([&]() -> QCoro::Task<void> { key = co_await action(); });
    if (!*alive || !done || !key) co_return;
    // run() has cleared busy_ by now, so the view shows the new key over a card that is idle
    // again.
    Q_EMIT keyReplaced(key->display());
}

void BackupSectionModel::regenerateKey() {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup new key"),
                 replaceKey([service]() -> QCoro::Task<RecoveryKey> { co_return co_await service->regenerateRecoveryKey(); }));
}

void BackupSectionModel::removeMember(const QString& slotId) {
    if (busy_ || !service_) return;
    const auto service = service_;
    spawnGuarded(QStringLiteral("backup member removal"),
                 replaceKey([service, slotId]() -> QCoro::Task<RecoveryKey> { co_return co_await service->removeMember(slotId); }));
}

void BackupSectionModel::acknowledgeNewKey() {
    if (!service_) return;
    spawnGuarded(QStringLiteral("backup key acknowledged"), service_->acknowledgeNewRecoveryKey());
}

RecoveryKeySheetModel* BackupSectionModel::enableSheet() {
    if (!service_) return nullptr;
    // The sheet can outlive the card, so it holds the controller weakly. If the controller is gone
    // when the key is confirmed, the throw below tells the sheet that nothing was turned on; a
    // plain return would look like success.
    const std::weak_ptr<BackupController> controller = controller_;
    auto* sheet = new RecoveryKeySheetModel(service_, [controller](RecoveryKey key) -> QCoro::Task<void> {
        const auto held = controller.lock();
        if (!held) throw std::logic_error("no backup controller");
        co_await held->switchTo(BackupStoreKind::relay, false, key);
    });
    // The sheet has no parent, so its owner is stated: the QML engine collects it when no script
    // refers to it. A C++ caller with no engine around must delete it.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

RecoveryKeySheetModel* BackupSectionModel::keySheet(const QString& display, bool replaced) {
    // A given display text wins and needs no service: the key from keyReplaced comes this way. An
    // empty one asks for the current key, and with no service or no key there is no sheet.
    const std::optional<QString> text =
        !display.isEmpty() ? std::optional<QString>(display) : service_ ? service_->recoveryKeyText() : std::nullopt;
    if (!text) return nullptr;
    auto* sheet = new RecoveryKeySheetModel(*text, replaced);
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

}  // namespace tavro
