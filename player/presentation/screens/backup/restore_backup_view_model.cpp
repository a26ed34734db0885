/*
 * Drives the restore screen as a small state machine whose state is chosen_, the two previews,
 * failure_ and busy_. The button methods check their preconditions, then spawn a coroutine that
 * awaits the backup engine, stores a preview or a failure and emits changed(). body() and
 * summary() store nothing: they work out what to show from that state on each read, so a change to
 * it has to be followed by changed(). The methods that need the controller do nothing until
 * attach() has run, and coroutines must check that the model still exists before touching it after
 * an await.
 */
#include "player/presentation/screens/backup/restore_backup_view_model.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QPointer>
#include <QTimer>

namespace tavro {

QString toName(RestoreFailure failure) {
    switch (failure) {
    case RestoreFailure::malformed: return QStringLiteral("malformed");
    case RestoreFailure::notFound: return QStringLiteral("notFound");
    case RestoreFailure::unavailable: return QStringLiteral("unavailable");
    case RestoreFailure::iCloudUnavailable: return QStringLiteral("iCloudUnavailable");
    case RestoreFailure::network: return QStringLiteral("network");
    case RestoreFailure::alreadyOn: return QStringLiteral("alreadyOn");
    case RestoreFailure::noRelayService: return QStringLiteral("noRelayService");
    case RestoreFailure::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator lacks a case.
    return QStringLiteral("other");
}

QString restoreFailureText(RestoreFailure failure) {
    // The pointer owns the texts that l refers to, so it has to live until the return.
    const std::unique_ptr<AppLocalizations> messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    switch (failure) {
    case RestoreFailure::malformed: return l.backupRestoreMalformed();
    case RestoreFailure::notFound: return l.backupRestoreNotFound();
    case RestoreFailure::unavailable: return l.backupUnavailable();
    case RestoreFailure::iCloudUnavailable: return l.backupICloudUnavailable();
    case RestoreFailure::network: return l.backupErrorNetwork();
    case RestoreFailure::alreadyOn: return l.backupRestoreAlreadyOn();
    case RestoreFailure::noRelayService: return l.backupNoRelayService();
    case RestoreFailure::other: return l.backupRestoreFailed();
    }
    return l.backupRestoreFailed();
}

// The store matters only for cloudUnavailable and signedOut: with icloud they give
// iCloudUnavailable, with gdrive other. An empty store compares unequal to icloud, so it gives
// other too.
RestoreFailure restoreFailureOf(BackupRelayError kind, std::optional<BackupStoreKind> store) {
    switch (kind) {
    case BackupRelayError::notFound: return RestoreFailure::notFound;
    case BackupRelayError::unavailable: return RestoreFailure::unavailable;
    case BackupRelayError::network: return RestoreFailure::network;
    case BackupRelayError::cloudUnavailable:
    case BackupRelayError::signedOut:
        return store == BackupStoreKind::icloud ? RestoreFailure::iCloudUnavailable : RestoreFailure::other;
    default: return RestoreFailure::other;
    }
}

RestoreSummary RestoreSummary::of(const QList<BackupRecordPtr>& merged, QStringList devices, int unreadable) {
    RestoreSummary summary;
    // Deleted records count here but not below. A deleted account, one watch and one setting give
    // records 3, accounts 0, watches 1 and settings 1, so empty() is false even when each record
    // is a deleted one.
    summary.records = int(merged.size());
    for (const BackupRecordPtr& record : merged) {
        if (record->deleted()) continue;
        if (dynamic_cast<const AccountBackupRecord*>(record.get())) ++summary.accounts;
        if (dynamic_cast<const WatchBackupRecord*>(record.get())) ++summary.watches;
        if (dynamic_cast<const SettingBackupRecord*>(record.get())) ++summary.settings;
    }
    summary.devices = std::move(devices);
    summary.unreadable = unreadable;
    return summary;
}

// container_ stays null here. QML calls classBegin() before it assigns properties and
// componentComplete() after, so attach() sees the store the route named.
RestoreBackupViewModel::RestoreBackupViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

RestoreBackupViewModel::RestoreBackupViewModel(ProviderContainer& container, std::optional<BackupStoreKind> store,
                                               QObject* parent)
    : QObject(parent), container_(&container), store_(store) {
    attach();
}

// Coroutines hold their own copy of the alive_ pointer, so the flag outlives the model and tells
// them to stop. The listeners capture this, so their tokens are dropped while the members still
// exist.
RestoreBackupViewModel::~RestoreBackupViewModel() {
    *alive_ = false;
    listening_.clear();
}

void RestoreBackupViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void RestoreBackupViewModel::componentComplete() {
    attach();
}

// Sends no signal itself; attach() emits changed() once the store is settled.
void RestoreBackupViewModel::setStoreText(const QString& text) {
    if (opened_) return;  // read when the screen opens, never again
    store_ = parseBackupStoreKind(text);
}

// Reads the controller once, follows what decides the body, and schedules
// the search of a cloud store the route names.
void RestoreBackupViewModel::attach() {
    // Without a container opened_ stays false, so a later call can still attach; after one success
    // further calls do nothing.
    if (opened_ || !container_) return;
    opened_ = true;
    controller_ = container_->read(backupControllerProvider);
    const auto notify = [this](const auto&) { Q_EMIT changed(); };
    if (controller_->relay()) listening_.push_back(controller_->relay()->status().listen(notify));
    listening_.push_back(controller_->active.listen(notify));
    listening_.push_back(controller_->offered.listen(notify));
    if (store_ == BackupStoreKind::icloud || store_ == BackupStoreKind::gdrive) {
        const QString kind = toName(*store_);
        // The search waits for the next event loop pass, after the constructor or
        // componentComplete() has returned, which leaves the creator time to install a Google
        // sign-in. With this as context, the call is dropped if the model is destroyed first.
        QTimer::singleShot(0, this, [this, kind] { findCloud(kind); });
    }
    Q_EMIT changed();
}

// The order is fixed, iCloud before Drive, whatever order the controller offers them in.
QList<BackupStoreKind> RestoreBackupViewModel::offeredClouds() const {
    QList<BackupStoreKind> clouds;
    if (!controller_) return clouds;
    for (BackupStoreKind kind : {BackupStoreKind::icloud, BackupStoreKind::gdrive})
        if (controller_->offered.value().contains(kind)) clouds << kind;
    return clouds;
}

QStringList RestoreBackupViewModel::clouds() const {
    QStringList names;
    for (BackupStoreKind kind : offeredClouds()) names << toName(kind);
    return names;
}

// An explicit choice wins. Without one, offered clouds give an empty result, meaning the user must
// pick; with no cloud offered the relay is the only source left.
std::optional<BackupStoreKind> RestoreBackupViewModel::shownSource() const {
    if (chosen_) return chosen_;
    if (!offeredClouds().isEmpty()) return std::nullopt;
    return BackupStoreKind::relay;
}

// The order of the checks decides: a backup that is already on hides even a finished preview. With
// iCloud offered and nothing chosen the body is "stores"; after chooseKey() it is "keyEntry", and
// once a lookup has filled relayPreview_ it is "relayPreview".
QString RestoreBackupViewModel::body() const {
    const bool relayOn = controller_ && controller_->relay() && controller_->relay()->state();
    if (relayOn || (controller_ && controller_->active.value())) return QStringLiteral("alreadyOn");
    const auto shown = shownSource();
    if (!shown) return QStringLiteral("stores");
    if (shown == BackupStoreKind::relay && relayPreview_) return QStringLiteral("relayPreview");
    if (shown == BackupStoreKind::relay || !cloudPreview_) return QStringLiteral("keyEntry");
    return QStringLiteral("cloudPreview");
}

// body() returns a preview's name only while the matching optional is set, and the dereferences
// below depend on that. Any other body gives an empty summary.
RestoreSummary RestoreBackupViewModel::summary() const {
    if (body() == QStringLiteral("relayPreview"))
        return RestoreSummary::of(relayPreview_->merged, relayPreview_->deviceNames(), int(relayPreview_->unreadable.size()));
    if (body() == QStringLiteral("cloudPreview"))
        return RestoreSummary::of(cloudPreview_->records, cloudPreview_->deviceNames(),
                                  int(cloudPreview_->unreadableSlots.size()));
    return {};
}

QString RestoreBackupViewModel::summaryText() const {
    const RestoreSummary s = summary();
    const auto l10n = currentAppLocalizations();
    // A device whose only source was its local folder (which never travels)
    // and that watched nothing backs up its settings alone, or, when it
    // changed none, nothing yet: "0 sources, 0 watch records" says neither.
    const int devices = int(s.devices.size());
    if (s.accounts == 0 && s.watches == 0)
        return s.settings > 0 ? l10n->backupRestoreSummarySettings(devices) : l10n->backupRestoreSummaryNothing(devices);
    // Settings go unmentioned once there is an account or a watch: 1 account, 0 watches and 4
    // settings on 2 devices pass 1, 0 and 2.
    return l10n->backupRestoreSummary(s.accounts, s.watches, devices);
}

QString RestoreBackupViewModel::unreadableText() const {
    const int count = summary().unreadable;
    return count > 0 ? currentAppLocalizations()->backupRestoreUnreadableCount(count) : QString();
}

void RestoreBackupViewModel::setKeyText(const QString& typed) {
    // Keys are written in capitals; the field shows them so as they are typed.
    const QString text = typed.toUpper();
    // Compared after the capitals are applied, so "ab" over a stored "AB" is no edit: no signal is
    // sent and the last failure stays.
    if (text == keyText_) return;
    keyText_ = text;
    failure_.reset();  // every edit clears what the last attempt said
    Q_EMIT changed();
}

void RestoreBackupViewModel::openScanner() {
    if (busy_ || !container_) return;
    // The scanner's callback can come after the model is gone; the guarded pointer is null by
    // then.
    QPointer<RestoreBackupViewModel> self(this);
    scan_.start(*container_, [self](QString raw) {
        if (!self) return;
        // Must come before find(), which reads keyText_. A scanned code is thus checked just like
        // a typed key.
        self->setKeyText(raw);
        self->find();
    });
}

void RestoreBackupViewModel::closeScanner() { scan_.stop(); }

void RestoreBackupViewModel::chooseKey() {
    chosen_ = BackupStoreKind::relay;
    failure_.reset();
    Q_EMIT changed();
}

// Raising generation_ makes a running cloud search drop its result. That search then leaves busy_
// alone too, so it is cleared here. The typed key is kept.
void RestoreBackupViewModel::back() {
    ++generation_;
    busy_ = false;
    relayPreview_.reset();
    cloudPreview_.reset();
    failure_.reset();
    chosen_.reset();
    Q_EMIT changed();
}

// Goes back if there is a page to pop, otherwise to the start; each navigation function may be
// unset and is tested before the call.
void RestoreBackupViewModel::leave() {
    if (!container_) return;
    const SourcesNavigation navigation = container_->read(sourcesNavigationProvider);
    if (navigation.canPop && navigation.canPop()) navigation.pop();
    else if (navigation.go) navigation.go(QStringLiteral("/"));
}

// A null relay passes the first check, so a well-formed key still reaches lookUp(), which reports
// it as unavailable.
void RestoreBackupViewModel::find() {
    if (busy_ || !controller_) return;
    // A recovery key is looked up at the relay service; without one it is
    // said at once, whatever was typed.
    if (const auto relay = controller_->relay(); relay && !relay->relayConfigured()) {
        failure_ = RestoreFailure::noRelayService;
        Q_EMIT changed();
        return;
    }
    try {
        // Only tests the format; the result is dropped and lookUp() gets the text. Running it
        // before busy_ is set means a malformed key fails without a busy state.
        RecoveryKey::parse(keyText_);
    } catch (const BackupFormatError&) {
        failure_ = RestoreFailure::malformed;
        Q_EMIT changed();
        return;
    } catch (const std::exception& e) {
        // Anything else the parser throws is shown, never let out of the button.
        backupLog(QStringLiteral("Restore preview failed: ") + backupFailureName(e));
        failure_ = RestoreFailure::other;
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    failure_.reset();
    Q_EMIT changed();
    // The text is passed by value, so the coroutine keeps the key it started with even if the
    // field is edited meanwhile.
    spawnGuarded(QStringLiteral("restore lookup"), lookUp(keyText_));
}

QCoro::Task<void> RestoreBackupViewModel::lookUp(QString text) {
    const auto alive = alive_;
    const std::shared_ptr<BackupSyncService> relay = controller_->relay();
    std::optional<RestorePreview> preview;
    std::optional<RestoreFailure> failure;
    try {
        // Thrown inside the try so that a missing service takes the same path to a failure as an
        // engine error.
        if (!relay) throw BackupRelayException(BackupRelayError::unavailable);
        preview = co_await relay->previewRestore(text);
    } catch (const BackupRelayException& e) {
        failure = restoreFailureOf(e.kind(), std::nullopt);
    } catch (const std::exception& e) {
        backupLog(QStringLiteral("Restore preview failed: ") + backupFailureName(e));
        failure = RestoreFailure::other;
    }
    // The model may have been destroyed during the await. Up to here only locals are used; members
    // may be touched only after this check.
    if (!*alive) co_return;
    if (preview) relayPreview_ = std::move(preview);
    if (failure) failure_ = failure;
    busy_ = false;
    Q_EMIT changed();
}

void RestoreBackupViewModel::setGoogleSignInRunner(GoogleSignInRunner* runner) {
    if (googleRunner_ == runner) return;
    googleRunner_ = runner;
    if (runner) {
        // The function holds a guarded pointer, which turns null if the view deletes its runner
        // before a search uses it.
        setGoogleSignIn([runner = QPointer<GoogleSignInRunner>(runner)] {
            return GoogleSignInRunner::signInAndWait(runner, false);
        });
    } else {
        // With no sign-in function a Drive search counts as not signed in and ends without a
        // failure text.
        setGoogleSignIn({});
    }
    Q_EMIT googleSignInChanged();
}

// Unknown names are ignored, and so is the relay, which is searched by key through find().
void RestoreBackupViewModel::findCloud(const QString& kind) {
    const auto parsed = parseBackupStoreKind(kind);
    if (busy_ || !controller_ || !parsed || *parsed == BackupStoreKind::relay) return;
    // Raised before the coroutine starts, so the search captures its own number. From 0 it
    // captures 1; back() then makes it 2 and the search no longer counts as current.
    ++generation_;
    busy_ = true;
    failure_.reset();
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("restore cloud search"), searchCloud(*parsed));
}

QCoro::Task<void> RestoreBackupViewModel::searchCloud(BackupStoreKind kind) {
    const auto alive = alive_;
    const int generation = generation_;
    // alive is tested first, so generation_ is not read from a destroyed model. The test is
    // repeated after each await, since either can change while suspended.
    const auto current = [this, alive, generation] { return *alive && generation_ == generation; };
    const std::shared_ptr<BackupController> controller = controller_;
    std::optional<RestoreFailure> failure;
    try {
        if (kind == BackupStoreKind::gdrive) {
            const bool signedIn = googleSignIn_ ? co_await googleSignIn_() : false;
            if (!signedIn) {
                // The sign-in told the user what went wrong.
                if (current()) {
                    busy_ = false;
                    Q_EMIT changed();
                }
                co_return;
            }
        }
        if (!current()) co_return;
        co_await controller->ready();
        if (!current()) co_return;
        CloudRestorePreview preview = co_await controller->cloud(kind)->previewRestore();
        if (!current()) co_return;
        // Set together with the preview and with no await between, so the body goes straight to
        // "cloudPreview".
        chosen_ = kind;
        cloudPreview_ = std::move(preview);
    } catch (const BackupRelayException& e) {
        failure = restoreFailureOf(e.kind(), kind);
    } catch (const std::exception& e) {
        backupLog(QStringLiteral("Cloud restore preview failed: ") + backupFailureName(e));
        failure = RestoreFailure::other;
    }
    // An outdated search leaves busy_ and failure_ untouched, as they may already belong to a
    // newer one.
    if (!current()) co_return;
    if (failure) failure_ = failure;
    busy_ = false;
    Q_EMIT changed();
}

// QCoro tasks start running at once, so commit() sets busy_ before its first suspension and a
// second press returns here.
void RestoreBackupViewModel::restore() {
    if (busy_ || !controller_) return;
    spawnGuarded(QStringLiteral("restore"), commit());
}

QCoro::Task<void> RestoreBackupViewModel::commit() {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    // Copied before the awaits, so the final navigation needs nothing from the model.
    const SourcesNavigation navigation = container->read(sourcesNavigationProvider);
    const std::shared_ptr<BackupController> controller = controller_;
    // Fixed at the start, so the store that is restored and the one used to word an error are the
    // same.
    const std::optional<BackupStoreKind> shown = shownSource();
    busy_ = true;
    failure_.reset();
    Q_EMIT changed();
    std::optional<RestoreFailure> failure;
    bool done = false;
    try {
        if (shown == BackupStoreKind::relay && relayPreview_) {
            co_await controller->relay()->commitRestore(*relayPreview_);
            done = true;
        } else if (shown && cloudPreview_) {
            co_await controller->cloud(*shown)->commitRestore(*cloudPreview_);
            done = true;
        }
    } catch (const BackupAlreadyOnException&) {
        failure = RestoreFailure::alreadyOn;
    } catch (const BackupRelayException& e) {
        failure = restoreFailureOf(e.kind(), shown);
    } catch (const std::exception& e) {
        backupLog(QStringLiteral("Restore failed: ") + backupFailureName(e));
        failure = RestoreFailure::other;
    }
    // Nothing of the model may be used before this check, since the merge can outlast the screen.
    if (!*alive) co_return;
    busy_ = false;
    if (failure) failure_ = failure;
    Q_EMIT changed();
    // done stays false after an exception or when no preview was held; the screen then stays open.
    if (!done) co_return;
    // A handler may destroy the model, so only the local navigation is used afterwards.
    Q_EMIT restored();
    if (navigation.go) navigation.go(QStringLiteral("/"));
}

}  // namespace tavro
